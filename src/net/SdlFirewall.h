// Opens a listener's port in the platform firewall: moves the port tag to the port and enables
// it through the port-preference client, without waiting for the service's verdict. Called by
// listener processes on the network service's queue-reader thread, which it holds at most
// IpPrefsMod::kServiceWait for a service that does not take the connection; no shared state.
#pragma once

#include <string>

class SdlFirewall {
 public:
  // 0 on success; -1 with the client's error text when the service cannot be reached or does not
  // take the connection in time ("connect() failed ...: Connection timed out").
  static int openPort(const char* tag, int port, std::string& errorText);
};
