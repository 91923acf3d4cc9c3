// The process's common-criteria switch.
// An atomic flag: any thread may read or set it.
#include "platform/tls/CommonCriteriaMode.h"

#include <atomic>

namespace {

std::atomic<bool> g_ccMode{false};

}  // namespace

int FIPS_cc_mode() { return g_ccMode ? 1 : 0; }

void setCommonCriteriaMode(bool on) { g_ccMode = on; }
