// The process entry's helpers: the switch from root to the service account "qtftp" keeping only
// the network capabilities, the standard-error line writer and in-place lower-casing. Called by
// main on the first thread before any other thread runs (LogEvent and str_lwr from any thread).
#pragma once

// The account the service runs as.
inline constexpr const char* kServiceAccount = "qtftp";

// Raises the soft open-files limit to the hard one: the usual soft limit of a shell (1024) is
// soon used up by idle HTTP connections. false (errno set) when it cannot be raised.
bool raiseOpenFilesLimit();

// Raises the pending-signal limit and the open-files limit (a failure of the latter is reported
// and the start goes on), changes groups and user to the service account and keeps
// CAP_NET_BIND_SERVICE and CAP_NET_ADMIN in the effective, permitted and inheritable sets.
// false on the first fatal failure (reported to syslog and standard error).
bool SwitchUser(const char* userName = kServiceAccount);

// One line (at most 999 characters of text) and a newline to standard error.
int LogEvent(const char* format, ...) __attribute__((format(printf, 1, 2)));

void str_lwr(char* text);
