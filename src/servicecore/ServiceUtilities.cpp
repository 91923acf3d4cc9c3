// The file helpers open through openServingFile (docs/design.md §7): a symbolic link planted in a
// serving folder is never followed out of it by a read or a write. Credentials are traced only by
// their length.
#include "servicecore/ServiceUtilities.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <strings.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "platform/FileDescriptor.h"
#include "platform/PlatformPath.h"
#include "platform/crypto/VXMEncryption.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/RequestedNameValidator.h"

// A namespace-scope object, so a function returning it by reference hands out a string that
// outlives the call.
const std::string constEmptyStr;

namespace {

// Serving roots, each mapped through platform::platformPath before use; a path below either is
// opened with openat2 confined to that root.
constexpr const char* kTftpFolder = "/usr/local/vx/tftp";
constexpr const char* kRemoteFolder = "/common/log/remote";
constexpr SDI_SystemBitType kServeError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;
constexpr SDI_SystemBitType kServeDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kBuildError = SDI_TFTP_BUILD | SDI_LEVEL_ERROR;
constexpr SDI_SystemBitType kBuildDetail = SDI_TFTP_BUILD | SDI_LEVEL_DETAILED;

// Shared loop of the string table tests: a null value or table gives false, and null entries are
// skipped rather than compared.
template <class Match>
bool anyEntry(const char* value, const char** theArray, unsigned size, Match match) {
  if (value == nullptr || theArray == nullptr) {
    return false;
  }
  for (unsigned i = 0; i < size; ++i) {
    if (theArray[i] != nullptr && match(value, theArray[i])) {
      return true;
    }
  }
  return false;
}

// The separator goes only between entries, none before the first or after the last; size 0 gives
// an empty string.
template <class Format>
std::string join(unsigned size, const char* separator, Format format) {
  std::string out;
  for (unsigned i = 0; i < size; ++i) {
    if (i > 0) {
      out += separator;
    }
    out += format(i);
  }
  return out;
}

}  // namespace

// Linear scan; a null table gives false whatever size says.
bool isValueInArray(int value, const int* theArray, unsigned size) {
  if (theArray == nullptr) {
    return false;
  }
  for (unsigned i = 0; i < size; ++i) {
    if (theArray[i] == value) {
      return true;
    }
  }
  return false;
}

bool isValueInArray(const char* value, const char** theArray, unsigned size) {
  return anyEntry(value, theArray, size,
                  [](const char* v, const char* e) { return std::strcmp(v, e) == 0; });
}

bool isValueInArrayIgnoreCase(const char* value, const char** theArray, unsigned size) {
  return anyEntry(value, theArray, size,
                  [](const char* v, const char* e) { return ::strcasecmp(v, e) == 0; });
}

// strncmp compares only the entry's length, so "abc" matches entry "ab" but "a" does not; an empty
// entry compares zero bytes and matches.
bool isValuePrefixInArray(const char* value, const char** theArray, unsigned size) {
  return anyEntry(value, theArray, size, [](const char* v, const char* e) {
    return std::strncmp(v, e, std::strlen(e)) == 0;
  });
}

bool isValuePrefixInArrayIgnoreCase(const char* value, const char** theArray, unsigned size) {
  return anyEntry(value, theArray, size, [](const char* v, const char* e) {
    return ::strncasecmp(v, e, std::strlen(e)) == 0;
  });
}

// A null table is treated as empty, so the quoted form gives just the two outer quotes.
std::string buildCsvFromArray(const std::string* theArray, unsigned size, bool addQuote) {
  if (theArray == nullptr) {
    size = 0;
  }
  // With quoting, "','" goes between entries and the outer quotes are added after, e.g. {a, b}
  // gives 'a','b'.
  const std::string joined =
      join(size, addQuote ? "','" : ",", [&](unsigned i) { return theArray[i]; });
  return addQuote ? "'" + joined + "'" : joined;
}

std::string buildCsvFromArray(const int* theArray, unsigned size) {
  if (theArray == nullptr) {
    size = 0;
  }
  return join(size, ",", [&](unsigned i) { return std::to_string(theArray[i]); });
}

std::string stringFromLong(long i) { return std::to_string(i); }

// Example: bin {0xab, 0x01}, hex_len 5 is cut to 4, n is 2, output "ab01" with NUL at hex[4],
// return 4.
unsigned bin_to_hex(const unsigned char* bin, unsigned bin_len, char* hex, unsigned hex_len) {
  static constexpr char kDigits[] = "0123456789abcdef";
  if (hex == nullptr || bin == nullptr) {
    return 0;
  }
  hex_len -= hex_len % 2;
  // 2ULL widens the product so a large bin_len cannot wrap below hex_len; a short output buffer
  // limits n to hex_len / 2 whole bytes.
  const unsigned n = 2ULL * bin_len <= hex_len ? bin_len : hex_len / 2;
  for (unsigned i = 0; i < n; ++i) {
    hex[2 * i] = kDigits[bin[i] >> 4];
    hex[2 * i + 1] = kDigits[bin[i] & 0x0f];
  }
  hex[hex_len] = '\0';
  return hex_len;
}

namespace {

// The serving folder `path` lies in, and the rest of the path below it; false outside them.
bool splitServingPath(const char* path, std::string& folder, const char*& rest) {
  // Roots are tried in order; a '/' must follow the root directly, so a sibling such as the root
  // name with "X" appended is not taken as inside.
  for (const char* root : {kTftpFolder, kRemoteFolder}) {
    folder = platform::platformPath(root);
    const std::size_t n = folder.size();
    if (std::strncmp(path, folder.c_str(), n) == 0 && path[n] == '/') {
      rest = path + n;
      // Repeated slashes are skipped so rest is relative, as RESOLVE_BENEATH refuses an absolute
      // path; the root alone leaves rest empty and returns false.
      while (*rest == '/') {
        ++rest;
      }
      return *rest != '\0';
    }
  }
  return false;
}

}  // namespace

// Outside the roots only the last component is guarded, by O_NOFOLLOW; inside, the root is opened
// as an O_PATH handle and the rest is resolved beneath it.
int openServingFile(const char* path, int flags, mode_t mode) {
  std::string folder;
  const char* rest = nullptr;
  if (!splitServingPath(path, folder, rest)) {
    return ::open(path, flags | O_NOFOLLOW | O_CLOEXEC, mode);
  }
  const int dir = ::open(folder.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) {
    return -1;
  }
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
  // openat2 rejects a nonzero mode without O_CREAT or O_TMPFILE, hence the mode is passed only
  // with O_CREAT.
  how.mode = (flags & O_CREAT) != 0 ? mode : 0;
  // RESOLVE_BENEATH fails any resolution that would leave dir, whether through "..", an absolute
  // link or an outward symbolic link; RESOLVE_NO_MAGICLINKS refuses /proc-style magic links.
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  // Called through syscall because the C library may have no wrapper; sizeof how tells the kernel
  // which version of the structure is passed.
  const long fd = ::syscall(SYS_openat2, dir, rest, &how, sizeof how);
  // errno is saved across close so the caller sees the openat2 error, not close's.
  const int error = errno;
  ::close(dir);
  errno = error;
  return static_cast<int>(fd);
}

// szOut must hold kGetNameBufferSize bytes; snprintf cuts a longer path, e.g. from a 600-byte
// name, and still NUL-terminates.
char* GetName(char* szOut, const char* requestName) {
  tracef(kServeDetail, "Entering GetName()");
  // Null is tested first because isSafeRequestedName takes a string_view, which cannot be built
  // from a null pointer.
  if (requestName == nullptr || !isSafeRequestedName(requestName)) {
    // docs/design.md §7: a refused name builds no path. The name itself is not traced: it may hold
    // control characters.
    szOut[0] = '\0';
    tracef(kServeError, "GetName() - requested name refused");
    return szOut;
  }
  const std::string folder = platform::platformPath(kTftpFolder);
  std::snprintf(szOut, kGetNameBufferSize, "%s/%s", folder.c_str(), requestName);
  tracef(kServeDetail, "Path [%s] ", szOut);
  tracef(kServeDetail, "Exiting GetName()");
  return szOut;
}

int validateAccess(char* filepath, FileDescriptor* opened) {
  if (::access(filepath, R_OK) != 0) {
    const int error = errno;
    if (error == ENOENT) {
      tracef(kServeError, "validateAccess() - file[%s] error - File Name or Path not found",
             filepath);
      return 1;
    }
    if (error == EACCES) {
      tracef(kServeError, "validateAccess() - file[%s] error - Access denied", filepath);
      return 2;
    }
    // Any other access error, e.g. ENOTDIR, is reported like a missing file.
    tracef(kServeError, "validateAccess() - file[%s] error[%d] - default error", filepath, error);
    return 1;
  }
  FileDescriptor fd(
      openServingFile(filepath, opened != nullptr ? O_RDONLY | O_NONBLOCK : O_RDONLY));
  if (fd.get() < 0) {
    const int error = errno;
    tracef(kServeError, "validateAccess() - file[%s] error[%d] - open failed", filepath, error);
    // Open errors are offset by 100 to stay apart from codes 1 and 2, e.g. ELOOP (40) gives 140.
    return error + 100;
  }
  // Moved out only on success, so *opened is untouched on every error return.
  if (opened != nullptr) {
    *opened = std::move(fd);
  }
  return 0;
}

bool WriteToBuffer(const char* filename, long length, unsigned char* filebuf) {
  tracef(kServeDetail, "%s", "WriteToBuffer");
  // Non-positive lengths are refused before memset, whose size_t cast would turn a negative long
  // into a huge count.
  if (filename == nullptr || length <= 0 || filebuf == nullptr) {
    // The buffer is traced by address: its bytes are not a text.
    tracef(kServeError, "WriteToBuffer(), File[%s], length[%ld], filebuf[%p] - Invalid Argument",
           filename != nullptr ? filename : "(null)", length, static_cast<void*>(filebuf));
    return false;
  }
  if (filename[0] == '\0') {
    tracef(kServeError, "WriteToBuffer() - Filename is NULL, Exiting from WriteToBuffer");
    return false;
  }
  const int fd = openServingFile(filename, O_RDONLY);
  if (fd < 0) {
    tracef(kServeError, "WriteToBuffer() - Error Opening file [%s]", filename);
    return false;
  }
  // Zeroed first so that bytes beyond the end of a short file read as 0.
  std::memset(filebuf, 0, static_cast<std::size_t>(length));
  long total = 0;
  // read may return fewer bytes than asked; the loop goes on until length is reached, end of file
  // (0), or an error other than EINTR.
  while (total < length) {
    const ssize_t n = ::read(fd, filebuf + total, static_cast<std::size_t>(length - total));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    total += n;
  }
  ::close(fd);
  tracef(kServeDetail, "Bytes Read = %ld", total);
  tracef(kServeDetail, "WriteToBuffer() - Contents of size [%ld] written to buffer successfully",
         total);
  return true;
}

bool WriteToFile(const char* filename, long length, const unsigned char* filebuf) {
  tracef(kServeDetail, "WriteToFile() - Begins");
  if (length <= 0 || filebuf == nullptr) {
    tracef(kServeError, "WriteToFile(), File[%s], Len[%ld], File is of zero length, skipped.",
           filename != nullptr ? filename : "(null)", length);
    return false;
  }
  if (filename == nullptr || filename[0] == '\0') {
    tracef(kServeError, "WriteToFile() - Filename is NULL, skipped.");
    return false;
  }
  // 0666 is further reduced by the process umask; O_TRUNC empties an existing file before the
  // write.
  const int fd = openServingFile(filename, O_RDWR | O_CREAT | O_TRUNC, 0666);
  if (fd < 0) {
    tracef(kServeError, "WriteToFile() - Error Opening file.");
    return false;
  }
  long written = 0;
  // Loops over partial writes; EINTR retries, and a zero or failed write stops with written below
  // length.
  while (written < length) {
    const ssize_t n = ::write(fd, filebuf + written, static_cast<std::size_t>(length - written));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      break;
    }
    written += n;
  }
  // close is checked because a write error can first surface there; either failure returns false.
  const bool closed = ::close(fd) == 0;
  if (written != length || !closed) {
    tracef(kServeError, "WriteToFile() - File[%s], Len[%ld] Error After writing(%ld) Bytes.",
           filename, length, written);
    return false;
  }
  tracef(kServeDetail, "WriteToFile() - Contents written to file successfully");
  return true;
}

// Suffix test on the last four characters, e.g. "a.cnf" becomes "a.cnf.sgn" while "a.sgn" stays as
// it is.
bool handleUnSigned(std::string& fileName) {
  static constexpr std::string_view kSigned = ".sgn";
  if (fileName.size() >= kSigned.size() &&
      fileName.compare(fileName.size() - kSigned.size(), kSigned.size(), kSigned) == 0) {
    return false;
  }
  tracef(kServeDetail, "[%s] file not found. Checking [%s.sgn] to strip from", fileName.c_str(),
         fileName.c_str());
  fileName += kSigned;
  return true;
}

// *decrypted_pass is cleared before any other check, so a failure before decryption leaves null
// for the caller.
bool decryptCredentials(const unsigned char* hex_pass, unsigned char** decrypted_pass) {
  if (decrypted_pass == nullptr) {
    return false;
  }
  *decrypted_pass = nullptr;
  const std::size_t hexLength =
      hex_pass != nullptr ? std::strlen(reinterpret_cast<const char*>(hex_pass)) : 0;
  // The length bound is checked before hexToPassword fills the fixed MaxPassLength buffer.
  if (hexLength > MaxPassLength) {
    tracef(kBuildError, "decryptCredentials(), hex password length too long");
    return false;
  }
  // Zero-filled stack buffer; neither its bytes nor the clear text reach a trace, only hexLength
  // and count do.
  unsigned char buffer[MaxPassLength] = {};
  VXMEncryption crypto;
  const int count = crypto.hexToPassword(hex_pass, buffer);
  // docs/design.md §7: the stored credential is traced masked, by its length only.
  tracef(kBuildDetail, "decryptCredentials(), hex password[<%zu hex chars>], len[%d]", hexLength,
         count);
  const bool ok = crypto.DecryptText(buffer, count, decrypted_pass);
  if (!ok) {
    tracef(kBuildError, "decryptCredentials(), decrypt Failed hex password[<%zu hex chars>]",
           hexLength);
  }
  return ok;
}

std::string toMSString(const std::string& id) { return "{" + id + "}"; }
