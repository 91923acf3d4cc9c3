// The two port-preference requests before a listen.
#include "net/SdlFirewall.h"

#include "net/IpPrefsMod.h"

// Changes the tag's port, then enables it; an IpPrefsModException from either call becomes -1 with
// its text.
int SdlFirewall::openPort(const char* tag, int port, std::string& errorText) {
  try {
    ipprefs_mod::IpPrefsMod client;
    client.changePort(tag, port, true);
    client.enablePort(tag, true);
    return 0;
  } catch (const ipprefs_mod::IpPrefsModException& e) {
    errorText = e.text();
    return -1;
  }
}
