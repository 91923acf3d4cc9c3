// Asks the platform whether IPv6 is enabled (its settings script's exit status) and finds a
// host's IPv6 address. Called by the service module at start-up; any thread, no shared state.
#pragma once

#include <string>

// Exit status of "show_ipv6_settings.sh -i"; 0 means IPv6 is enabled, -1 that it did not start.
int isPlatformIPv6Enable(std::string& output);
// Runs the command (words split at blanks, no shell), appends its output, returns its exit
// status (0 when a signal ended it, -1 when it could not be started).
int executeCmd(const char* cmd, std::string& output);
// 0 with the numeric IPv6 address of `hostName` in `serverIPv6Address` (at most `len` bytes),
// else the look-up's or the formatting's error code.
int getMyIPv6Address(char* hostName, char* serverIPv6Address, int len);
