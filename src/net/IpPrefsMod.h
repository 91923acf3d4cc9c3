// Client of the platform's port-preference (firewall) service: one UNIX stream connection,
// one framed text request per operation ("enable,name\n" after its 4-byte host-order length),
// optionally waiting for the one-line answer. Used by the listener's firewall step and by the
// service's start-up; one object per calling thread. Every wait on the service is bounded by
// kServiceWait.
#pragma once

#include <chrono>
#include <stdexcept>
#include <string>

namespace ipprefs_mod {

class IpPrefsModException : public std::runtime_error {
 public:
  explicit IpPrefsModException(const std::string& text) : std::runtime_error(text) {}
  std::string text() const { return what(); }
};

class IpPrefsMod {
 public:
  // The longest the client waits for the service to take its connection, a blocking send to go
  // out or an answer to come; past it the step fails with the system's text for ETIMEDOUT.
  // The service is local and answers in milliseconds; three seconds leave room for a host
  // under load, and bound how long a service that hangs holds the caller (during a listen, the
  // network service's own thread, which every socket waits behind).
  static constexpr std::chrono::seconds kServiceWait{3};

  // Each connects at once; IpPrefsModException when it cannot.
  IpPrefsMod();
  explicit IpPrefsMod(const char* defaultPortName);
  ~IpPrefsMod();
  IpPrefsMod(const IpPrefsMod&) = delete;
  IpPrefsMod& operator=(const IpPrefsMod&) = delete;

  // `noWait` true sends without blocking and reads no answer.
  bool enablePort(const char* name, bool noWait);
  bool enablePort(bool noWait);
  bool disablePort(const char* name, bool noWait);
  bool disablePort(bool noWait);
  bool changePort(const char* name, const char* port, bool noWait);
  bool changePort(const char* port, bool noWait);
  bool changePort(const char* name, int port, bool noWait);
  bool changePort(int port, bool noWait);
  bool deletePort(const char* name);
  bool deletePort();
  bool addPort(const char* name, const char* port, const char* third, bool flag1, bool flag2,
               const char* f6, const char* f7, const char* f8, const char* f9);

  // The service's socket: platformPath("/tmp/ipprefs.socket").
  static std::string serverPath();

 private:
  int client_conn(const std::string& serverPath);
  bool send_request(const std::string& request, bool noWait);

  int m_connection = -1;
  std::string m_defaultPortName;
};

}  // namespace ipprefs_mod
