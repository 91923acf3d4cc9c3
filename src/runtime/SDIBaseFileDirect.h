// A trace object of the application-trace library that formats its lines itself and writes
// them straight to the library's file object, which the trace control hands it through add().
// A replaced or removed file object is closed at once and deleted ten replacements later, so a
// thread still writing through it never touches freed memory. Any thread may trace.
#pragma once

#include <atomic>

#include "platform/trace/SDIBase.h"
#include "platform/trace/fastGettimeofday.h"

class SDIFile;

class SDIBaseFileDirect : public SDIBase {
 public:
  static constexpr unsigned kDelayedDeleteSlots = 10;

  SDIBaseFileDirect();
  SDIBaseFileDirect(const char* name, SDI_SystemBitType initialTraceLevel);
  ~SDIBaseFileDirect() override;

  // SDIBase
  int tracef(int mask, const char* format, ...) override __attribute__((format(printf, 3, 4)));
  int tracef(SDI_SystemBitType mask, const char* format, ...) override
      __attribute__((format(printf, 3, 4)));
  int trace(SDI_SystemBitType mask, const char* text) override;
  int trace(int mask, const char* text) override;
  int traceArgs(SDI_SystemBitType mask, const char* format, va_list args) override
      __attribute__((format(printf, 3, 0)));
  int genLog(const char* text) override;
  int genLogf(const char* format, ...) override __attribute__((format(printf, 2, 3)));
  int traceLayer(const char* tag, const char* address, const char* device, int userMask, int level,
                 const char* text) override;
  int traceLayer(const char* tag, const char* address, const char* device, SDI_SystemBitType mask,
                 const char* text) override;
  int mapTrace(const char* tag, const char* device, const char* mapName,
               const char* mapValue) override;
  int traceString(const char* tag, const char* address, const char* device, int mask,
                  const char* text) override;
  using SDIBase::traceFunction;
  SDI* add(SDI* sdi) override;
  SDI* remove(SDI* sdi) override;
  bool supportsDirectOutput() const override { return true; }
  int write_stampedTagedContent(const char* content, int length, bool doFlush) override;

 protected:
  // The file object lines go to; null until the trace control adds one.
  SDIFile* file() const { return mpSdiFile.load(std::memory_order_acquire); }
  int vtracefDirect(SDI_SystemBitType mask, const char* format, va_list args)
      __attribute__((format(printf, 3, 0)));
  int layerDirect(const char* tag, const char* address, const char* device,
                  SDI_SystemBitType userMask, SDI_SystemBitType level, const char* text);

 private:
  void delayedDelete(SDIFile* file);

  unsigned mDelayedDeleteIdx = 0;                        // guarded by deleteCriticalSection
  SDIFile* mDelayedDeleteArr[kDelayedDeleteSlots] = {};  // owned; guarded by the same
  std::atomic<SDIFile*> mpSdiFile{nullptr};              // listed (owned by the composite)
  fastGettimeofday mGettime{true};                       // used under the file's lock
};
