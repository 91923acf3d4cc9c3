// Free helpers shared across the service: membership and prefix tests over small constant
// tables, comma-separated lists for SQL texts, number and hexadecimal text, the on-disk path of
// a requested file and the checks, reads and writes of such files, the signed variant of a
// name, the decryption of stored credentials and the brace form of an identifier. Used by the
// parameter set-up, the requested-name analysis, the TFTP and HTTP serving areas and the
// builders. Stateless and re-entrant: any thread.
#pragma once

#include <sys/types.h>

#include <string>

class FileDescriptor;

// The shared empty string of the builders.
extern const std::string constEmptyStr;

// Longest hexadecimal credential text decryptCredentials accepts.
inline constexpr unsigned MaxPassLength = 257;

// Capacity that GetName's output buffer must have.
inline constexpr unsigned kGetNameBufferSize = 522;

bool isValueInArray(int value, const int* theArray, unsigned size);
bool isValueInArray(const char* value, const char** theArray, unsigned size);
bool isValueInArrayIgnoreCase(const char* value, const char** theArray, unsigned size);
// True when value begins with one of the entries (an empty entry matches every value).
bool isValuePrefixInArray(const char* value, const char** theArray, unsigned size);
bool isValuePrefixInArrayIgnoreCase(const char* value, const char** theArray, unsigned size);

// 'a','b' with quotes, a,b without; no entries gives '' (quoted) or "" (unquoted).
std::string buildCsvFromArray(const std::string* theArray, unsigned size, bool addQuote);
std::string buildCsvFromArray(const int* theArray, unsigned size);

std::string stringFromLong(long i);

// Lower-case hexadecimal of up to hex_len / 2 bytes (hex_len rounded down to even), NUL at
// hex[hex_len]: the buffer holds hex_len + 1 bytes. Returns hex_len (as reduced), 0 for a
// null buffer.
unsigned bin_to_hex(const unsigned char* bin, unsigned bin_len, char* hex, unsigned hex_len);

// "<TFTP folder>/<requestName>" into szOut (kGetNameBufferSize bytes), cut to fit. A name that
// fails isSafeRequestedName gives an empty path, which no file check accepts.
char* GetName(char* szOut, const char* requestName);

// Opens a file of a serving folder (the TFTP folder, the folder of files fetched from other
// clusters) so that no component of the path can lead out of that folder: "..", an absolute
// symbolic link or a symbolic link to a folder elsewhere fails with EXDEV/ELOOP, and a symbolic
// link as the last component is never followed. Paths outside the serving folders are opened
// with O_NOFOLLOW only. Returns the descriptor, or -1 with errno set.
int openServingFile(const char* path, int flags, mode_t mode = 0);

// 0 readable; 1 not found or another access error; 2 access denied; errno + 100 when the open
// fails (a symbolic link as the last component is refused with ELOOP + 100). With `opened`, a
// readable file is handed over opened (non-blocking, so that a FIFO in its place cannot hang the
// caller) instead of closed.
int validateAccess(char* filepath, FileDescriptor* opened = nullptr);

// Zeroes `length` bytes of filebuf and reads up to `length` bytes of the file into it; true also
// for a shorter file. A symbolic link is not followed.
bool WriteToBuffer(const char* filename, long length, unsigned char* filebuf);

// Creates or truncates the file and writes the buffer; false for length 0, an empty name, an
// open failure (a symbolic link is not followed) or a short write (the partial file stays).
bool WriteToFile(const char* filename, long length, const unsigned char* filebuf);

// Appends ".sgn" and returns true, unless the name already ends with ".sgn" (false, unchanged).
bool handleUnSigned(std::string& fileName);

// Stored hexadecimal credential to clear text (newly allocated, NUL-terminated; the caller
// frees it with free, also after a failure when a pointer was stored). The credential never
// reaches a trace.
bool decryptCredentials(const unsigned char* hex_pass, unsigned char** decrypted_pass);

// "{" + id + "}".
std::string toMSString(const std::string& id);
