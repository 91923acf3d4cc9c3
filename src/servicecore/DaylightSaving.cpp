// The stand-in time-zone facts (nothing read) and the installed ones.
#include "servicecore/DaylightSaving.h"

#include "servicecore/InstalledService.h"

namespace {

class NothingRead : public DaylightSaving {
 public:
  TimeZoneFiles current() override { return {}; }
};

InstalledService<DaylightSaving>& installed() {
  static InstalledService<DaylightSaving> facts(std::make_unique<NothingRead>());
  return facts;
}

}  // namespace

DaylightSaving& daylightSaving() { return installed().get(); }

void installDaylightSaving(DaylightSavingPtr facts) { installed().install(std::move(facts)); }
