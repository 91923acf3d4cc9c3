// The load information elements.
#include "phonexml/CXMLLoadInformation.h"

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "xml/CXMLStatic.h"

void CXMLLoadInformation::BuildFromInfo(const std::string& load, int model, int proto,
                                        bool bSeamlessUpgrade) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLLoadInformation::BuildFromInfo()");
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "CXMLLoadInformation::BuildFromInfo()- bSeamlessUpgrade value is %d",
         bSeamlessUpgrade ? 1 : 0);
  std::string active;
  // The active default is always fetched, even when the device has its own load, because the
  // seamless branch compares against it.
  CXMLStatic::XMLDefaultsCache.GetLoadInformationFromIMDB(model, proto, active, true);
  // An empty device load falls back to the active default.
  PutChild("loadInformation", load.empty() ? active : load);
  if (!bSeamlessUpgrade) {
    return;
  }
  std::string inactive;
  // With no own load, the inactive default is used. If the own load differs from a non-empty
  // active default, the active default becomes inactive. Otherwise inactive stays empty. E.g. load
  // A with active B gives inactive B; load B with active B gives empty.
  if (load.empty()) {
    CXMLStatic::XMLDefaultsCache.GetLoadInformationFromIMDB(model, proto, inactive, false);
  } else if (!active.empty() && active != load) {
    // The device runs its own load: the default one is what it may switch to.
    inactive = active;
  }
  // In seamless mode the element is written even when empty.
  PutChild("inactiveLoadInformation", inactive);
}
