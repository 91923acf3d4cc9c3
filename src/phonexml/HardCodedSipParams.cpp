// The SIP line builder's view of the hard-coded SIP parameter set.
#include "phonexml/HardCodedSipParams.h"

// TODO(doc32): read the set from the hard-coded parameter cache once it lands; until then the
// set counts as not available and the lines carry no "proxy", "port" or "callWaiting".
bool hardCodedSipParam(const char* /*name*/, std::string& /*value*/) { return false; }
