// The SIP line builder's view of the hard-coded SIP parameter set.
#include "phonexml/HardCodedSipParams.h"

#include "xml/HardCodeCache.h"

namespace {

constexpr int kAnyModel = 0;
constexpr int kProtocolSip = 11;

}  // namespace

bool hardCodedSipParam(const char* name, std::string& value) {
  const HardCodeCache* set = HardCodeCache::instance(kAnyModel, kProtocolSip);
  if (set == nullptr) {
    return false;
  }
  value = set->getParam(name);
  return true;
}
