// The counter library's daily, size-bounded trace file (see FileTrace.h).
#include "perfmon/FileTrace.h"

#include <fcntl.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdlib>
#include <cwchar>
#include <iostream>

#include "perfmon/PIUtil.h"

namespace perfmon {

namespace {

constexpr std::size_t kLineChars = 1024;

std::string tempFolder() {
  // The platform's temporary folder: TMPDIR when set, else /tmp under the platform root.
  const char* env = std::getenv("TMPDIR");
  std::string dir = (env != nullptr && *env != '\0') ? std::string(env) : storeFilePath("/tmp");
  return dir;
}

// The temporary folder is world-writable and the name is predictable: never follow a planted
// link, never open someone else's special file.
std::FILE* openForAppend(const std::string& path, int extraFlags) {
  const int fd = ::open(path.c_str(),
                        O_WRONLY | O_CREAT | O_APPEND | O_NOFOLLOW | O_CLOEXEC | extraFlags, 0644);
  if (fd < 0) {
    return nullptr;
  }
  std::FILE* file = ::fdopen(fd, "a");
  if (file == nullptr) {
    ::close(fd);
    return nullptr;
  }
  // A line at a time: the process ends with _exit, which would drop a buffered tail, and a
  // reader of the file sees each line as it is traced.
  std::setvbuf(file, nullptr, _IOLBF, 0);
  return file;
}

struct Now {
  std::tm local{};
  long micros = 0;
};

Now readNow() {
  Now now;
  timeval tv{};
  ::gettimeofday(&tv, nullptr);
  const time_t seconds = tv.tv_sec;
  ::localtime_r(&seconds, &now.local);
  now.micros = tv.tv_usec;
  return now;
}

bool sameDay(const std::tm& a, const std::tm& b) {
  return a.tm_year == b.tm_year && a.tm_mon == b.tm_mon && a.tm_mday == b.tm_mday;
}

}  // namespace

FileTrace& FileTrace::instance() {
  // Created once even when several threads trace first at the same time; kept until exit.
  static FileTrace* trace = new FileTrace();
  return *trace;
}

FileTrace::FileTrace() {
  const std::string dir = tempFolder();
  if (dir.empty()) {
    m_sTraceFilePrefix = "./PIFileTrace";
  } else {
    m_sTraceFilePrefix = dir + (dir.back() == '/' ? "" : "/") + "PIFileTrace";
  }
}

std::string FileTrace::currentPath() {
  std::scoped_lock lock(m_xWriteMutex);
  return m_pTraceFile != nullptr ? m_sTraceFilePath : std::string();
}

bool FileTrace::OpenTraceFile(const std::tm& now) {
  char suffix[96];
  std::snprintf(suffix, sizeof suffix, "_%04ld-%02ld-%02ld.%02ld.%02ld.%02ld_%05lu.txt",
                static_cast<long>(now.tm_year + 1900), static_cast<long>(now.tm_mon + 1),
                static_cast<long>(now.tm_mday), static_cast<long>(now.tm_hour),
                static_cast<long>(now.tm_min), static_cast<long>(now.tm_sec),
                static_cast<unsigned long>(::getpid()));
  m_sTraceFilePath = m_sTraceFilePrefix + suffix;
  m_pTraceFile = openForAppend(m_sTraceFilePath, 0);
  m_nWrittenBytes = 0;
  if (m_pTraceFile != nullptr) {
    m_tvLastTime = now;
    std::fseek(m_pTraceFile, 0, SEEK_END);
    m_nWrittenBytes = static_cast<unsigned long>(std::ftell(m_pTraceFile));
  }
  return m_pTraceFile != nullptr;
}

void FileTrace::closeFile() {
  if (m_pTraceFile != nullptr) {
    std::fclose(m_pTraceFile);
    m_pTraceFile = nullptr;
  }
}

bool FileTrace::PrepareTraceFile(const std::tm& now, std::size_t lineBytes) {
  if (m_bFirstTime && m_pTraceFile == nullptr) {
    m_bFirstTime = false;
    OpenTraceFile(now);
  } else if (m_pTraceFile != nullptr && !sameDay(now, m_tvLastTime)) {
    closeFile();
    OpenTraceFile(now);
  } else if (m_pTraceFile != nullptr && m_nWrittenBytes + lineBytes > kMaxFileBytes) {
    // Bound the file: keep the previous full file as ".old" and start this one afresh.
    closeFile();
    const std::string old = m_sTraceFilePath + ".old";
    std::rename(m_sTraceFilePath.c_str(), old.c_str());
    const std::tm opened = m_tvLastTime;
    const std::string path = m_sTraceFilePath;
    m_pTraceFile = openForAppend(path, O_TRUNC);
    m_nWrittenBytes = 0;
    m_tvLastTime = opened;
  }
  return m_pTraceFile != nullptr;
}

void FileTrace::WriteTrace(const unsigned long& nLevel, const wchar_t* strMsg) {
  if (nLevel > m_nTraceLevel) {
    return;
  }
  try {
    std::scoped_lock lock(m_xWriteMutex);
    const Now now = readNow();
    wchar_t line[kLineChars];
    std::swprintf(line, kLineChars, L"%02ld:%02ld:%02ld.%03ld: %ls",
                  static_cast<long>(now.local.tm_hour), static_cast<long>(now.local.tm_min),
                  static_cast<long>(now.local.tm_sec), now.micros,
                  strMsg != nullptr ? strMsg : L"");
    line[kLineChars - 1] = L'\0';
    // Narrowed through the C library like the wide stream would; the file stays byte oriented.
    char bytes[kLineChars * 4];
    std::mbstate_t state{};
    const wchar_t* source = line;
    std::size_t n = std::wcsrtombs(bytes, &source, sizeof bytes - 1, &state);
    if (n == static_cast<std::size_t>(-1)) {
      n = do_cast(std::wstring(line)).copy(bytes, sizeof bytes - 1);
    }
    bytes[n] = '\0';
    if (PrepareTraceFile(now.local, n + 1)) {
      std::fprintf(m_pTraceFile, "%s\n", bytes);
      m_nWrittenBytes += static_cast<unsigned long>(n + 1);
    }
  } catch (...) {
    std::cout << "{FATAL ERROR} FileTrace::WriteTrace(wchar_t*)  " << std::endl;
  }
}

void FileTrace::WriteTrace(unsigned long nLevel, const char* strMsg) {
  if (nLevel > m_nTraceLevel) {
    return;
  }
  try {
    std::scoped_lock lock(m_xWriteMutex);
    const Now now = readNow();
    char line[kLineChars];
    const int n = std::snprintf(
        line, kLineChars, "%02ld:%02ld:%02ld_%03ld: %s", static_cast<long>(now.local.tm_hour),
        static_cast<long>(now.local.tm_min), static_cast<long>(now.local.tm_sec), now.micros,
        strMsg != nullptr ? strMsg : "");
    const std::size_t len = n < 0 ? 0 : std::min<std::size_t>(n, kLineChars - 1);
    if (PrepareTraceFile(now.local, len + 1)) {
      std::fprintf(m_pTraceFile, "%s\n", line);
      m_nWrittenBytes += static_cast<unsigned long>(len + 1);
    }
  } catch (...) {
    std::cout << "{FATAL ERROR} FileTrace::WriteTrace(char*)  " << std::endl;
  }
}

}  // namespace perfmon
