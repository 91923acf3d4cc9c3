#include "service/DSTInfo.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <mutex>

#include "platform/PlatformPath.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"

namespace {

constexpr const char* kVersionFile = "/usr/local/vx/tftp/tzupdater.ver";
constexpr std::size_t kMaxLine = 255;

// Builders read while the monitor thread replaces: the reading is swapped under a lock.
std::mutex gLock;
DSTInfo gCurrent;  // guarded by gLock

// The first line of the file without its line feed; false when it cannot be opened. O_NONBLOCK:
// a FIFO put at the name would hold the reader (the folder's monitor, or the start) in the open
// until a writer came; read without one, it gives no line.
bool firstLine(const std::string& path, std::string& line) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  FILE* file = ::fdopen(fd, "r");
  if (file == nullptr) {
    ::close(fd);
    return false;
  }
  char buffer[kMaxLine + 1] = {};
  if (std::fgets(buffer, sizeof buffer, file) != nullptr) {
    line = buffer;
  }
  std::fclose(file);
  return true;
}

}  // namespace

void DSTInfo::read() {
  SDIScope scope("CServiceModule::getDSTInfo()", SDI_TFTP_SYSTEM);
  const std::string path = platform::platformPath(kVersionFile);
  DSTInfo reading;
  std::string line;
  if (!firstLine(path, line)) {
    tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_ERROR, "Unable to open [%s]. No time zone data available",
           path.c_str());
  } else {
    // Only a line feed is cut: a last line without one keeps its last character.
    if (!line.empty() && line.back() == '\n') {
      line.pop_back();
    }
    if (line.empty()) {
      tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_ERROR, "TZ version file [%s] is invalid", path.c_str());
    } else {
      reading.m_sTzolsonVersion = line;
      reading.m_sTzupdater = "tzupdater.jar";
      reading.m_sTzupdaterLodown = "tzdatacsv.csv";
      tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_DETAILED,
             "TZ data m_sTzolsonVersion[%s] m_sTzupdater[%s] m_sTzupdaterLodown[%s]",
             reading.m_sTzolsonVersion.c_str(), reading.m_sTzupdater.c_str(),
             reading.m_sTzupdaterLodown.c_str());
    }
  }
  std::scoped_lock guard(gLock);
  gCurrent = std::move(reading);
}

DSTInfo DSTInfo::current() {
  std::scoped_lock guard(gLock);
  return gCurrent;
}
