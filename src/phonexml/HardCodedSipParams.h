// The hard-coded SIP parameters that every SIP line carries ("proxy", "port", "callWaiting"):
// the set for all SIP models but the two legacy ones, asked with model 0 and protocol 11.
// Any thread.
#pragma once

#include <string>

// The value of `name` in that set; false when the set is not available.
bool hardCodedSipParam(const char* name, std::string& value);
