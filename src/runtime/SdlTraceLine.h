// One line of the signal-trace file while it is built: a dump-data buffer bound for life to one
// line-buffer slot of the signal-trace log, which knows the line's fixed front part (number,
// time, type column) and the signal head's five columns. The taker fills it on its own thread;
// the log injects the number and time under its mutex when it queues the line.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "runtime/SdlDumpDataBuffer.h"

class SdlProcessId;
class fastGettimeofday;
struct SdlSignalTagBase;

enum trace_line_disposition_t : std::int32_t {
  tld_junk = 0,
  tld_printed = 1,
  tld_to_be_printed = 2,
  tld_app_stop = 3,
};

// One slot of the log's line-buffer area: a 12-byte header, then the text.
struct trace_line_t {
  std::uint64_t uid;
  trace_line_disposition_t disposition;
  char buf[1];
};
static_assert(offsetof(trace_line_t, buf) == 12);

class SdlTraceLine : public SdlDumpDataBuffer {
 public:
  enum LineType { NORMAL = 0, FILE_HEAD = 1, FILE_HEAD_WITH_CLEAN_REQ = 2 };

  static constexpr unsigned kHeaderBytes = 12;
  static constexpr unsigned kSignalNameWidth = 38;
  static constexpr unsigned kStateNameWidth = 30;
  static constexpr unsigned kPidWidth = 32;
  static constexpr unsigned kTagWidth = 40;
  // Positions of the front part.
  static constexpr unsigned kTimePos = 14;
  static constexpr unsigned kTypeBarPos = 27;

  // `size`: the slot size less its 12-byte header.
  SdlTraceLine(trace_line_t& traceLine, int size);

  LineType lineType() const { return mLineType; }
  char* getStartOfBuffer() const { return mOrigBuffer; }
  trace_line_t& slot() { return mTraceLine; }

  void beginTraceLineDefinition(bool _prettyPrint, const char* _traceType, LineType _type);
  void beginTraceLineDefinition(bool _prettyPrint, const char* _traceType, const char* _sigName,
                                const char* _stateName, const SdlProcessId& _sourcePid,
                                const SdlProcessId& _destPid, const SdlSignalTagBase& _sdlSignalTag,
                                LineType _type);

  void formatPID(const SdlProcessId& _sdlProcessId);
  void formatTag(const SdlSignalTagBase& sdlSignalTag);
  void formatAlarmEventInfo(const char* vAlarmClass, const char* vAlarmName, const char* vSeverity,
                            const char* vAlarmMessage);
  void formatPrintf(const char* _string, va_list _vaList) __attribute__((format(printf, 2, 0)));
  void formatPrintf(const char* _string, ...) __attribute__((format(printf, 2, 3)));

  void injectLineCount(unsigned long& _eventualNewLineCount, unsigned long& _subLineCount);
  void injectTimeStamp(fastGettimeofday& _timeOfDay);

  // The log ends a line through these.
  void endLine() { terminateLine(true); }
  void terminate(bool addNewLine) { terminateLine(addNewLine); }

 private:
  void separator();
  void padTo(unsigned written, unsigned width);

  bool mPrettyPrint = true;
  char* mOrigBuffer;
  unsigned mOrigSize;
  LineType mLineType = NORMAL;
  trace_line_t& mTraceLine;
};
