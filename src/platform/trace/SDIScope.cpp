// Entry and exit lines of a traced function through trace instance 0; checks the level before
// formatting anything. Runs on the caller's thread.
#include "platform/trace/SDIScope.h"

#include "platform/trace/SDIGOFSingleton.h"

SDIScope::SDIScope(const char* name, SDI_SystemBitType componentBits)
    : m_name(name == nullptr ? "" : name),
      m_mask(SDI::userMaskPart(componentBits) | SDI_LEVEL_ENTRY_EXIT) {
  write("Entering");
}

SDIScope::~SDIScope() { write("Leaving"); }

void SDIScope::write(const char* verb) const {
  SDIBase* trace = SDIGOFSingleton<SDIBase>::instance(SDI_CIID_APP);
  if (trace->willTraceFunction(nullptr, m_mask)) {
    trace->tracef(m_mask, "%s %s", verb, m_name);
  }
}
