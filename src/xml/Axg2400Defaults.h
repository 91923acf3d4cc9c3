// The analog gateway's start-up data: its default profile fragments with the regional settings
// (one text) and the details of each of its MGCP ports. Loaded once at start-up before any build
// and read by the unit-file builds; the copies are handed out under a lock.
#pragma once

#include <map>
#include <mutex>
#include <string>

struct axg2400PortDetails {
  int mgcpPort = 0;
  int tcpPort = 0;
  // true: a line-side port to the public network; false: a user-side port for an analog phone.
  bool isPstnConnection = false;
};

class Axg2400Defaults {
 public:
  using PortDetailsMap = std::map<int, axg2400PortDetails>;

  static std::string defaultTags();
  static PortDetailsMap portDetails();
  // Start-up: replaces both.
  static void set(std::string defaultTags, PortDetailsMap portDetails);

 private:
  static std::mutex m_lock;
  static std::string m_DefaultTags;             // guarded by m_lock
  static PortDetailsMap axg2400PortDetailsMap;  // guarded by m_lock
};
