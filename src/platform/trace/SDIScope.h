// The scope tracer: one object per traced function writes "Entering <name>" when made and
// "Leaving <name>" when it goes out of scope, at SDI_LEVEL_ENTRY_EXIT with the caller's
// component bits, through trace instance 0. When that level is off it costs two mask checks.
// Lives on the stack of one thread.
#pragma once

#include "platform/trace/SDIMasks.h"

class SDIScope {
 public:
  // `name` must outlive the scope (a literal or __func__).
  SDIScope(const char* name, SDI_SystemBitType componentBits);
  ~SDIScope();

  SDIScope(const SDIScope&) = delete;
  SDIScope& operator=(const SDIScope&) = delete;

 private:
  void write(const char* verb) const;

  // Constant after construction.
  const char* const m_name;
  const SDI_SystemBitType m_mask;
};
