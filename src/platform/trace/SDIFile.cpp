// Rotating trace files: stamping, numbering, size limit and pruning, all under the file
// object's lock; written from every tracing thread.
#include "platform/trace/SDIFile.h"

#include <fcntl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>
#include <vector>

#include "platform/trace/fastGettimeofday.h"

namespace {

// Widths of the blank room a caller leaves at the start of a line for the stamp.
constexpr int kTraceReserved = 14;      // "HH:MM:SS.mmm |"
constexpr int kCallTraceReserved = 24;  // "YYYY/MM/DD HH:MM:SS.mmm|"
constexpr const char* kSuffix = ".txt";
constexpr int kNumberDigits = 8;

// Other characters become '_', and an empty or dots-only name becomes "trace": "a/b" gives "a_b",
// and ".." cannot climb out of the folder.
std::string safeBaseName(const std::string& name) {
  std::string result = name.empty() ? "trace" : name;
  for (char& c : result) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (!std::isalnum(u) && c != '_' && c != '-' && c != '.') {
      c = '_';
    }
  }
  if (result.find_first_not_of('.') == std::string::npos) {
    result = "trace";
  }
  return result;
}

bool isBlank(const char* text, int count) {
  return std::all_of(text, text + count, [](char c) { return c == ' '; });
}

// "TID[%08lx]" with the kernel thread id, or nothing on the main thread.
std::size_t threadPrefix(char* out, std::size_t size) {
  // The main thread's kernel id equals the process id, which is how it is told apart.
  const pid_t tid = ::gettid();
  if (tid == ::getpid()) {
    return 0;
  }
  const int n = std::snprintf(out, size, "TID[%08lx]", static_cast<unsigned long>(tid));
  // snprintf returns the length it wanted, so the count is capped at what actually fit.
  return n < 0 ? 0 : std::min(static_cast<std::size_t>(n), size - 1);
}

}  // namespace

SDIFile::SDIFile(std::string folder, const std::string& baseName, unsigned numFiles,
                 std::uint64_t maxFileBytes)
    : SDI(baseName.c_str(), 0),
      m_folder(std::move(folder)),
      m_baseName(safeBaseName(baseName)),
      m_numFiles(std::max(numFiles, 1u)),
      m_maxFileBytes(maxFileBytes) {}

SDIFile::~SDIFile() { closeAllFiles(); }

std::string SDIFile::pathOf(std::uint64_t number) const {
  char digits[32];
  // Number 42 with base "app" gives "<folder>/app00000042.txt".
  std::snprintf(digits, sizeof digits, "%0*llu", kNumberDigits,
                static_cast<unsigned long long>(number));
  return m_folder + "/" + m_baseName + digits + kSuffix;
}

bool SDIFile::open() {
  std::scoped_lock guard(m_lock);
  // A closed object never reopens, and a second open on an open object just succeeds.
  if (m_closed) {
    return false;
  }
  if (m_fd >= 0) {
    return true;
  }
  std::error_code error;
  // Errors land in `error` instead of throwing; an unreadable folder simply yields no numbers.
  std::filesystem::create_directories(m_folder, error);
  std::vector<std::uint64_t> found;
  for (const auto& entry : std::filesystem::directory_iterator(m_folder, error)) {
    const std::string name = entry.path().filename().string();
    const std::size_t expected = m_baseName.size() + kNumberDigits + std::strlen(kSuffix);
    // Only base plus 8 digits plus ".txt" counts: with base "app", "app00000007.txt" (15
    // characters) yields 7.
    if (name.size() != expected || name.compare(0, m_baseName.size(), m_baseName) != 0 ||
        !name.ends_with(kSuffix)) {
      continue;
    }
    const std::string digits = name.substr(m_baseName.size(), kNumberDigits);
    if (std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      found.push_back(std::stoull(digits));
    }
  }
  std::sort(found.begin(), found.end());
  m_numbers.assign(found.begin(), found.end());
  return openNextLocked();
}

bool SDIFile::openNextLocked() {
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  // The next number is the highest plus one: with files 3 and 7 present, file 8 is opened
  // (truncated if it exists).
  const std::uint64_t next = m_numbers.empty() ? 1 : m_numbers.back() + 1;
  m_fd = ::open(pathOf(next).c_str(),
                O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_NOFOLLOW | O_CLOEXEC, 0640);
  if (m_fd < 0) {
    return false;
  }
  m_size = 0;
  m_numbers.push_back(next);
  // With numFiles 2 and numbers {3,7,8}, file 3 is unlinked, leaving 7 and 8.
  while (m_numbers.size() > numFiles()) {
    ::unlink(pathOf(m_numbers.front()).c_str());
    m_numbers.pop_front();
  }
  return true;
}

int SDIFile::writeLocked(const char* prefix, std::size_t prefixLength, const char* body,
                         std::size_t bodyLength) {
  const std::uint64_t total = prefixLength + bodyLength;
  // Rotation happens only when the file is non-empty, so a line larger than the limit still goes
  // into a fresh file. A failed rotation drops the line.
  if (m_size > 0 && m_size + total > maxFileBytes() && !openNextLocked()) {
    return 0;
  }
  iovec parts[2] = {{const_cast<char*>(prefix), prefixLength},
                    {const_cast<char*>(body), bodyLength}};
  // Prefix and body go in one writev call, so with O_APPEND they land together.
  const ssize_t written = ::writev(m_fd, parts, 2);
  if (written <= 0) {
    return 0;
  }
  m_size += static_cast<std::uint64_t>(written);
  return static_cast<int>(written);
}

int SDIFile::writeStamped(const char* buffer, int length, fastGettimeofday& timeSource,
                          bool withDate, int reserved) {
  if (buffer == nullptr || length <= 0) {
    return 0;
  }
  std::scoped_lock guard(m_lock);
  if (m_closed || m_fd < 0) {
    return 0;
  }
  char prefix[64];
  std::size_t used = threadPrefix(prefix, sizeof prefix);
  timeSource.update_timeofday();
  const char* date = timeSource.getTimestamp_YYYYMD(false);
  const char* time = timeSource.getTimestamp_HMSmS(false);
  // The dated form is "date time|". The plain form adds the date only when showDate is set, and
  // ends with " |".
  const int n = withDate ? std::snprintf(prefix + used, sizeof prefix - used, "%s %s|", date, time)
                         : std::snprintf(prefix + used, sizeof prefix - used, "%s%s%s |",
                                         showDate() ? date : "", showDate() ? " " : "", time);
  used += n < 0 ? 0 : std::min(static_cast<std::size_t>(n), sizeof prefix - used - 1);
  // Blank room of `reserved` characters is dropped and the stamp takes its place; a line without
  // that room keeps all its text after the stamp.
  const int skip = length >= reserved && isBlank(buffer, reserved) ? reserved : 0;
  return writeLocked(prefix, used, buffer + skip, static_cast<std::size_t>(length - skip));
}

int SDIFile::prefabricated_trace(const char* buffer, int length, fastGettimeofday& timeSource) {
  return writeStamped(buffer, length, timeSource, false, kTraceReserved);
}

int SDIFile::prefabricated_CT_trace(const char* buffer, int length, fastGettimeofday& timeSource) {
  return writeStamped(buffer, length, timeSource, true, kCallTraceReserved);
}

int SDIFile::write_stampedTagedContent(const char* content, int length,
                                       fastGettimeofday& timeSource, bool doFlush) {
  (void)doFlush;
  if (content == nullptr || length <= 0) {
    return 0;
  }
  std::scoped_lock guard(m_lock);
  if (m_closed || m_fd < 0) {
    return 0;
  }
  timeSource.update_timeofday();
  return writeLocked("", 0, content, static_cast<std::size_t>(length));
}

void SDIFile::closeAllFiles() {
  std::scoped_lock guard(m_lock);
  // Set under the lock, so every write that starts afterwards is dropped and open returns false.
  m_closed = true;
  if (m_fd >= 0) {
    ::close(m_fd);
    m_fd = -1;
  }
}

void SDIFile::setNumFiles(unsigned numFiles) {
  m_numFiles.store(std::max(numFiles, 1u), std::memory_order_relaxed);
}

void SDIFile::setMaxFileBytes(std::uint64_t maxFileBytes) {
  m_maxFileBytes.store(maxFileBytes, std::memory_order_relaxed);
}

std::string SDIFile::currentPath() const {
  std::scoped_lock guard(m_lock);
  // The result is empty before open, after closeAllFiles, or after a failed rotation.
  return m_fd < 0 || m_numbers.empty() ? std::string() : pathOf(m_numbers.back());
}
