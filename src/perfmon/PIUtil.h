// Small helpers of the counter library: the calling thread's errno, the 8-bit trace helpers that
// the lower layers (shared-memory files, locks, slots, crash check) use, the kernel thread id,
// the string helpers that turn wide names into 8-bit object names, and the mapping of those
// names onto the platform root. Stateless; safe from any thread.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace perfmon {

int get_last_errorno();
int* set_last_errorno(int n);
void print_error(const char* text);
void debug_error(const char* text);
void debug_trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void debug_significant(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::size_t get_strerror(int n, char* buffer, std::size_t length);
pid_t serv_utils_gettid();

wchar_t* name_copyW(wchar_t* target, const wchar_t* source, std::size_t length);
// Narrows through the default locale; a character without an 8-bit form becomes '@'.
std::string do_cast(const std::wstring& wide);
// Widens each byte through the default locale.
std::wstring do_cast(const std::string& narrow);
// Compares wide characters without regard to case.
bool equalsNoCase(const std::wstring& a, const std::wstring& b);
// Drops every U+0020, wherever it stands; other white space stays.
std::wstring normalizeString(const std::wstring& text);

// The POSIX shared-memory name used for an object of the store ("/Category_..._MDB").
// Shared-memory names are not paths, so platformPath() cannot map them; with QTFTP_ROOT set they
// get a tag of the root and a '.' in front, e.g. "/root-0123456789abcdef.Category_..._MDB", so
// that each root (each checkout's run/root, each test run) has a store of its own. The tag is
// the root folder's name (at most 32 characters; others than letters, digits, '-' and '_' as
// '_'), '-' and 16 hex digits of a hash of the root's canonical absolute path: two roots with the
// same folder name get different names, two spellings of one root (relative, through a link)
// the same. Unset, the name is unchanged.
std::string shmObjectName(const std::string& name);

// A file path of the store ("/dev/shm/...", "/usr/local/vx/conf/..."): absolute paths go
// through platform::platformPath(), relative ones stay.
std::string storeFilePath(const std::string& path);

}  // namespace perfmon
