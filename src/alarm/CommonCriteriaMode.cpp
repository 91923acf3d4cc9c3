// The process's common-criteria switch.
#include "alarm/CommonCriteriaMode.h"

#include <atomic>

namespace {

std::atomic<bool> g_ccMode{false};

}  // namespace

int FIPS_cc_mode() { return g_ccMode ? 1 : 0; }

void setCommonCriteriaMode(bool on) { g_ccMode = on; }
