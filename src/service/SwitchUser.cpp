// The account switch: each step's failure text is fixed, since operators search for it; only
// the supplementary-group steps may fail without ending the start.
#include "service/SwitchUser.h"

#include <grp.h>
#include <pwd.h>
#include <sys/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <ace/Mutex.h>
#include <ace/Singleton.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/AsciiCase.h"
#include "runtime/SDILogEvent.h"

namespace {

// Applied below as both the soft and the hard pending-signal limit.
constexpr rlim_t kPendingSignals = 10240;
// Size of the buffer handed to getgroups; if the process holds more groups than this, getgroups
// fails, the failure is reported and setgroups is skipped.
constexpr int kMaxGroups = 65536;

// Before the trace exists, failures go to syslog and standard error.
void report(const char* format, ...) __attribute__((format(printf, 1, 2)));
// Text beyond 999 characters is cut off, and the same text goes to both outputs.
void report(const char* format, ...) {
  char text[1000];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  ACE_Singleton<SDILogEvent, ACE_Mutex>::instance()->LogEvent(SDILog_Error, "%s", text);
  LogEvent("%s", text);
}

bool keepNetworkCapabilities() {
  // Frees the capability state on every return path. cap_init starts from an empty set, so
  // cap_set_proc leaves only the two wanted capabilities.
  std::unique_ptr<_cap_struct, decltype(&cap_free)> caps(cap_init(), &cap_free);
  if (caps == nullptr) {
    report("*** cap_init() failed error(%d)", errno);
    return false;
  }
  const cap_value_t wanted[] = {CAP_NET_BIND_SERVICE, CAP_NET_ADMIN};
  for (cap_flag_t set : {CAP_EFFECTIVE, CAP_PERMITTED, CAP_INHERITABLE}) {
    // The count 2 matches the two entries of wanted.
    if (cap_set_flag(caps.get(), set, 2, wanted, CAP_SET) != 0) {
      report("*** cap_set_flag() failed error(%d)", errno);
      return false;
    }
  }
  if (cap_set_proc(caps.get()) != 0) {
    report("*** cap_set_proc() failed error(%d)", errno);
    return false;
  }
  return true;
}

// Reported, never fatal: the service runs without its supplementary groups.
void setSupplementaryGroups(const passwd& user) {
  if (initgroups(user.pw_name, user.pw_gid) != 0) {
    report("ERROR: failed to initgroups[%s]", std::strerror(errno));
  }
  // Reads back the list that initgroups installed and sets it again explicitly.
  std::vector<gid_t> groups(kMaxGroups);
  const int count = getgroups(kMaxGroups, groups.data());
  if (count < 0) {
    report("ERROR: failed to get supplementary group list[%s]", std::strerror(errno));
    return;
  }
  if (setgroups(static_cast<size_t>(count), groups.data()) != 0) {
    report("ERROR: failed to set supplementary group list[%s]", std::strerror(errno));
  }
}

}  // namespace

bool raiseOpenFilesLimit() {
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) {
    return false;
  }
  // Already at the hard limit: nothing to change, so no setrlimit call.
  if (limit.rlim_cur == limit.rlim_max) {
    return true;
  }
  limit.rlim_cur = limit.rlim_max;
  return setrlimit(RLIMIT_NOFILE, &limit) == 0;
}

bool SwitchUser(const char* userName) {
  // Set while still root, because raising a hard limit needs privilege.
  const rlimit limit{kPendingSignals, kPendingSignals};
  if (setrlimit(RLIMIT_SIGPENDING, &limit) != 0) {
    report("ERROR: setrlimit() failed, errno(%d)", errno);
    return false;
  }
  // The service runs on with the limit it was given; ServiceMain traces the limit in force.
  if (!raiseOpenFilesLimit()) {
    report("ERROR: setrlimit(RLIMIT_NOFILE) failed, errno(%d)", errno);
  }
  // Without this, the setuid from root below would clear the permitted capabilities that
  // keepNetworkCapabilities then selects from.
  if (prctl(PR_SET_KEEPCAPS, 1) != 0) {
    report("ERROR: prctl() failed error[%d]", errno);
    return false;
  }
  const passwd* found = getpwnam(userName);
  if (found == nullptr) {
    report("ERROR: *** user[%s] not found", userName);
    return false;
  }
  const passwd user = *found;
  setSupplementaryGroups(user);
  // Must come before setuid: once the user is no longer root, changing the group would be refused.
  if (setgid(user.pw_gid) != 0) {
    report("ERROR: *** setgid(%d) failed error(%d)", static_cast<int>(user.pw_gid), errno);
    return false;
  }
  if (setuid(user.pw_uid) != 0) {
    report("ERROR: *** setuid(%d) failed error(%d)", static_cast<int>(user.pw_uid), errno);
    return false;
  }
  // Changing the user id clears the dumpable flag, so it is set again here to allow core dumps.
  if (prctl(PR_SET_DUMPABLE, 1) != 0) {
    report("ERROR: prctl(PR_SET_DUMPABLE) failed error[%d]", errno);
    return false;
  }
  return keepNetworkCapabilities();
}

// Returns the number of characters written, including the newline, or a negative value if writing
// fails.
int LogEvent(const char* format, ...) {
  char text[1000];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return std::fprintf(stderr, "%s\n", text);
}

// The lowered copy is written back over the same characters; the existing terminator stays where
// it is.
void str_lwr(char* text) {
  const std::string lowered = platform::asciiLower(text);
  lowered.copy(text, lowered.size());
}
