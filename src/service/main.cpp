// Entry point of qtftpd. The service module (start-up, threads, serving) is not built yet; until
// it is, the daemon says so and ends, so that scripts and CI can already build and run it.
#include <cstdio>

#include "platform/PlatformPath.h"

int main() {
  const std::string root = platform::platformRoot();
  std::fprintf(stderr, "qtftpd: the service module is not built yet; nothing is served (root %s)\n",
               root.empty() ? "/" : root.c_str());
  return 1;
}
