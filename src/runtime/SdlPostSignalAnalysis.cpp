/*
 * Both hooks answer false, so no analysis runs and no alarm is raised; the out-parameters are left
 * untouched.
 */
#include "runtime/SdlPostSignalAnalysis.h"

bool will_post_signal_analysis() { return false; }

bool post_signal_analysis(void*, const std::string&, const std::string&, const std::string&,
                          const std::string&, std::string&, std::string&, std::string&,
                          std::string&) {
  return false;
}
