// Until the legacy writers are in place no legacy file is built: a request for one gets "not
// found", a build inserts nothing.
#include "cnfbuild/TFTPListLegacy.h"

void TFTPListLegacy::GetCnf(TFTPList&, unsigned char* const&, long* length, CNF_BUILD_TYPE,
                            std::string& name) {
  *length = 0;
  name.clear();
}

void TFTPListLegacy::GetCnfMinime(TFTPList&, unsigned char* const&, long* length,
                                  std::string& name) {
  *length = 0;
  name.clear();
}

void TFTPListLegacy::GetDefaultSipCnf(unsigned char* const&, long* length, int) { *length = 0; }

void TFTPListLegacy::RefreshPoolServers() {}

void TFTPListLegacy::ClearGroupMaps() {}

void TFTPListLegacy::ListEnds() {}
