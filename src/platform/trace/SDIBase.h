// The trace object: what application code traces through (SDIGOFSingleton<SDIBase>::instance),
// a composite whose file entry (SDIFile) receives the lines the settings admit. The runtime's
// trace glue derives from it and overrides the tracing operations. Any thread may trace; the
// settings and the entry list guard themselves, and the time source below is only used under
// the file's lock (a composite lists at most one file object).
#pragma once

#include <cstdarg>

#include "platform/trace/SDIComposite.h"
#include "platform/trace/fastGettimeofday.h"

class SDIFile;

class SDIBase : public SDIComposite {
 public:
  // Room for one line; longer texts are cut (bigTrace splits them into several lines).
  static constexpr int kLineBufferSize = 5000;

  // `level` holds the initial level bits, and user categories (all of them when it has none).
  SDIBase(const char* name, SDI_SystemBitType level);
  ~SDIBase() override;

  // Formatted line: 14 blanks (room for the file's stamp), the text, "|*^*^*" when the include
  // suffix is on, a line end. Written when the settings and the file's settings admit `mask`.
  // Results: the bytes written, 0 when nothing was written (also for a null format).
  virtual int tracef(int mask, const char* format, ...) __attribute__((format(printf, 3, 4)));
  virtual int tracef(SDI_SystemBitType mask, const char* format, ...)
      __attribute__((format(printf, 3, 4)));
  virtual int trace(SDI_SystemBitType mask, const char* text);
  virtual int trace(int mask, const char* text);
  // The free tracef's entry: the same line as tracef(mask, format, ...). This class formats the
  // text and hands it to tracef through "%s", so a derived object that overrides only tracef
  // still sees every line; objects that format lines themselves override this to format once.
  virtual int traceArgs(SDI_SystemBitType mask, const char* format, va_list args)
      __attribute__((format(printf, 3, 0)));
  // General log line (24 blanks of room for a dated stamp, the text, a line end), written while
  // enabled whatever the masks.
  virtual int genLog(const char* text);
  virtual int genLogf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // A text longer than one line, written as consecutive lines.
  virtual int bigTrace(SDI_SystemBitType mask, const char* text);

  // Function entry ("Entering <name>") and exit ("Leaving <name>") lines as layer lines.
  virtual int traceFunction(const char* functionName, SDI_SystemBitType mask, bool entering);
  virtual int traceFunction(const char* tag, const char* functionName, SDI_SystemBitType mask,
                            bool entering);
  virtual int traceFunction(const char* tag, const char* address, const char* device,
                            const char* functionName, SDI_SystemBitType mask, bool entering);

  // Layer line of a device: 14 blanks, the text, and with the include suffix
  // "|<tag>^<address>^<device>" (a star for each one missing or empty), a line end.
  // `level` holds level bits (not shifted).
  virtual int traceLayer(const char* tag, const char* address, const char* device, int userMask,
                         int level, const char* text);
  virtual int traceLayer(const char* tag, const char* address, const char* device,
                         SDI_SystemBitType mask, const char* text);
  // As bigTrace, as layer lines (the last argument is text, not a format).
  virtual int bigTracef(const char* tag, const char* address, const char* device,
                        SDI_SystemBitType mask, const char* text);
  // A name/value line "<MN::name><MV::value>|tag^*^device" at the detailed level.
  virtual int mapTrace(const char* tag, const char* device, const char* mapName,
                       const char* mapValue);
  virtual int traceString(const char* tag, const char* address, const char* device, int mask,
                          const char* text);

  // A file object replaces the listed one, which is closed and deleted at once (tracing through
  // this class only reaches a file under the list lock, so nobody still writes to it). Other
  // sinks are listed as by SDIComposite::add.
  SDI* add(SDI* sdi) override;
  // A listed file object is closed and deleted; the result is then null. Others are handed back.
  SDI* remove(SDI* sdi) override;

  // Whether lines go straight to a file without this class formatting them (the glue: true).
  virtual bool supportsDirectOutput() const { return false; }
  // Content with its own stamp and tag, to the file while enabled.
  virtual int write_stampedTagedContent(const char* content, int length, bool doFlush);

  // Whether a line is to be written: the settings' willTrace, and willTraceLayer with no device
  // for the two-mask form (`level` not shifted). The tag does not filter.
  virtual bool willTraceFunction(const char* tag, SDI_SystemBitType mask) const;
  virtual bool willTraceFunction(const char* tag, SDI_SystemBitType userMask,
                                 SDI_SystemBitType level) const;

 protected:
  int vtracef(SDI_SystemBitType mask, const char* format, va_list args)
      __attribute__((format(printf, 3, 0)));
  int writeLayerLine(const char* tag, const char* address, const char* device,
                     SDI_SystemBitType userMask, SDI_SystemBitType level, const char* text);

 private:
  enum class LineKind { kTrace, kGeneral };
  // Hands a line to the listed file when `admit(file)` says so.
  template <class Admit>
  int writeToFile(const char* line, int length, LineKind kind, Admit&& admit);

  fastGettimeofday m_gettime{true};  // used only under the listed file's lock
};
