// Error, trace and string helpers of the counter library (see PIUtil.h).
#include "perfmon/PIUtil.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cwctype>
#include <filesystem>
#include <locale>

#include "perfmon/PITrace.h"
#include "platform/PlatformPath.h"

namespace perfmon {

namespace {

constexpr std::size_t kHelperTextChars = 1024;

// The text is cut to 1023 bytes and handed over through "%s", so a '%' in the finished text is not
// read as a conversion again. PI_TRACE still applies its own level and sink checks.
void traceFormatted(int level, const char* format, va_list args) {
  char text[kHelperTextChars];
  std::vsnprintf(text, sizeof text, format, args);
  PI_TRACE(level, "%s", text);
}

// Bounds the readable part of a root's tag: the names of the store's objects must stay within
// the system's 255 characters whatever the root is called.
constexpr std::size_t kRootNameChars = 32;

// 64-bit FNV-1a: fixed by its definition, so every process and build names a root alike.
std::uint64_t fnv1a(const std::string& text) {
  // These are the FNV-1a 64-bit offset basis and prime.
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 0x100000001b3ULL;
  }
  return hash;
}

// The tag of a root: its folder name made safe and short, and the hash of its canonical path,
// which tells apart roots of the same folder name (each checkout's "run/root").
std::string rootTag(const std::string& root) {
  std::error_code failed;
  // weakly_canonical resolves links for the part of the path that exists. On failure the fallback
  // only makes the path absolute and normalises it lexically, which resolves no links.
  std::filesystem::path canonical = std::filesystem::weakly_canonical(root, failed);
  if (failed) {
    canonical = std::filesystem::absolute(root, failed).lexically_normal();
  }
  std::string path = canonical.string();
  // Trailing slashes are stripped, except for a lone "/", so the last component is the folder
  // name. Example: "/a/run/root/" becomes "/a/run/root", whose tag part is "root".
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  // With no '/', find_last_of gives npos, and npos + 1 wraps to 0, so the whole path is taken. For
  // "/" the tag is empty, giving "-<hash>". The cut to 32 bytes and the replacement work byte by
  // byte, so a multibyte UTF-8 character becomes several '_'.
  std::string tag = path.substr(path.find_last_of('/') + 1).substr(0, kRootNameChars);
  for (char& c : tag) {
    const bool plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                       c == '-' || c == '_';
    if (!plain) {
      c = '_';
    }
  }
  char hash[17];
  // The trimmed path is hashed, and the hash is printed as exactly 16 zero-padded hex digits; 17
  // bytes hold them and the NUL.
  std::snprintf(hash, sizeof hash, "%016llx", static_cast<unsigned long long>(fnv1a(path)));
  return tag + "-" + hash;
}

}  // namespace

int get_last_errorno() { return errno; }

// Returns the address of the calling thread's errno.
int* set_last_errorno(int n) {
  errno = n;
  return &errno;
}

void print_error(const char* text) { std::perror(text); }

void debug_error(const char* text) {
  // errno is saved and restored because formatting and tracing may change it, and callers may
  // still read it afterwards.
  const int saved = errno;
  char message[256];
  get_strerror(saved, message, sizeof message);
  PI_TRACE(PI_TRACE_LEVEL_ERROR, "%s : errno = %d; strerr = %s", text, saved, message);
  errno = saved;
}

void debug_trace(const char* format, ...) {
  // Checking here avoids formatting at all when detailed tracing is off.
  if (!CPITraceBase::instance().detailedTrace()) {
    return;
  }
  va_list args;
  va_start(args, format);
  traceFormatted(PI_TRACE_LEVEL_DETAILED, format, args);
  va_end(args);
}

void debug_significant(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // This is traced at ERROR level, so the detailed switch never holds it back.
  traceFormatted(PI_TRACE_LEVEL_ERROR, format, args);
  va_end(args);
}

std::size_t get_strerror(int n, char* buffer, std::size_t length) {
  if (buffer != nullptr && length > 0) {
    std::snprintf(buffer, length, "%s", std::strerror(n));
  }
  // Returns the length passed in, not the number of characters written.
  return length;
}

pid_t serv_utils_gettid() { return static_cast<pid_t>(::syscall(SYS_gettid)); }

// At most length − 1 characters are copied and the rest of the target is filled with NUL. Example:
// length 4 with "abcdef" gives "abc\0". A null source gives all NULs, and length 0 writes nothing.
wchar_t* name_copyW(wchar_t* target, const wchar_t* source, std::size_t length) {
  if (length == 0) {
    return target;
  }
  std::size_t i = 0;
  for (; source != nullptr && i + 1 < length && source[i] != L'\0'; ++i) {
    target[i] = source[i];
  }
  for (; i < length; ++i) {
    target[i] = L'\0';
  }
  return target;
}

std::string do_cast(const std::wstring& wide) {
  // Characters are converted one by one through the global locale's facet, so the result always
  // has the input's length.
  const auto& facet = std::use_facet<std::ctype<wchar_t>>(std::locale());
  std::string narrow(wide.size(), '\0');
  for (std::size_t i = 0; i < wide.size(); ++i) {
    narrow[i] = facet.narrow(wide[i], '@');
  }
  return narrow;
}

std::wstring do_cast(const std::string& narrow) {
  const auto& facet = std::use_facet<std::ctype<wchar_t>>(std::locale());
  std::wstring wide(narrow.size(), L'\0');
  for (std::size_t i = 0; i < narrow.size(); ++i) {
    wide[i] = facet.widen(narrow[i]);
  }
  return wide;
}

bool equalsNoCase(const std::wstring& a, const std::wstring& b) {
  if (a.size() != b.size()) {
    return false;
  }
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Each character is folded with towlower under the current C locale.
    if (std::towlower(static_cast<wint_t>(a[i])) != std::towlower(static_cast<wint_t>(b[i]))) {
      return false;
    }
  }
  return true;
}

std::wstring normalizeString(const std::wstring& text) {
  std::wstring out;
  out.reserve(text.size());
  for (wchar_t c : text) {
    if (c != L' ') {
      out.push_back(c);
    }
  }
  return out;
}

std::string shmObjectName(const std::string& name) {
  const std::string root = platform::platformRoot();
  // With no root, the name is returned as given, with or without its leading '/'.
  if (root.empty()) {
    return name;
  }
  // The leading '/' is dropped first, so "/Cat_MDB" and "Cat_MDB" both become "/<tag>.Cat_MDB".
  const std::string bare = (!name.empty() && name[0] == '/') ? name.substr(1) : name;
  return "/" + rootTag(root) + "." + bare;
}

std::string storeFilePath(const std::string& path) { return platform::platformPath(path); }

}  // namespace perfmon
