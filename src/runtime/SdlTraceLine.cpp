// The fixed layout of a signal-trace line: positions 0-13 number and sub number, 14-25 the time
// of day, 27 "|", then the 9-character type column and "|", then the body (after the five
// padded columns of a signal head). The front part is written last, by the log.
#include "runtime/SdlTraceLine.h"

#include <algorithm>
#include <cstring>

#include "platform/trace/FastSprintfBuf.h"
#include "platform/trace/fastGettimeofday.h"
#include "runtime/SdlProcessId.h"
#include "runtime/SdlSignal.h"

// The base class is built first, so mSize already holds size when mOrigSize copies it. mOrigBuffer
// and mOrigSize let each new line and each injection rewind to the slot's start.
SdlTraceLine::SdlTraceLine(trace_line_t& traceLine, int size)
    : SdlDumpDataBuffer(traceLine.buf, size),
      mOrigBuffer(traceLine.buf),
      mOrigSize(mSize),
      mTraceLine(traceLine) {}

void SdlTraceLine::beginTraceLineDefinition(bool _prettyPrint, const char* _traceType,
                                            LineType _type) {
  // Each definition rewinds to the slot's start, so the same slot can be filled again for a new
  // line.
  mPrettyPrint = _prettyPrint;
  mLineType = _type;
  mBuffer = mOrigBuffer;
  mSize = mOrigSize;
  mCount = 0;
  mHex = false;
  // A slot no longer than the front part gets no type column; update takes the whole room.
  if (mSize <= kTypeBarPos) {
    update(mSize);
    return;
  }
  // Positions 0-26 are left for the number and time the log injects when it queues the line.
  update(kTypeBarPos);
  addData('|');
  addData(_traceType);
  addData('|');
}

// Pretty printing puts a blank before each bar.
void SdlTraceLine::separator() { addData(mPrettyPrint ? " |" : "|"); }

void SdlTraceLine::padTo(unsigned written, unsigned width) {
  // Pads only when pretty printing, and longer text is not cut. Example: a 20-character signal
  // name in the 38-wide column gets 18 blanks.
  if (mPrettyPrint && written < width) {
    putBlanks(width - written);
  }
}

void SdlTraceLine::beginTraceLineDefinition(bool _prettyPrint, const char* _traceType,
                                            const char* _sigName, const char* _stateName,
                                            const SdlProcessId& _sourcePid,
                                            const SdlProcessId& _destPid,
                                            const SdlSignalTagBase& _sdlSignalTag, LineType _type) {
  beginTraceLineDefinition(_prettyPrint, _traceType, _type);
  // Writes the signal name (38 wide) and the state name (30 wide). A null name is written as
  // empty, so its column is still padded.
  for (auto [name, width] :
       {std::pair{_sigName, kSignalNameWidth}, std::pair{_stateName, kStateNameWidth}}) {
    unsigned before = mCount;
    addData(name != nullptr ? name : "");
    padTo(mCount - before, width);
    separator();
  }
  formatPID(_sourcePid);
  separator();
  formatPID(_destPid);
  separator();
  formatTag(_sdlSignalTag);
  separator();
}

void SdlTraceLine::formatPID(const SdlProcessId& pid) {
  unsigned before = mCount;
  // A null process id leaves the column blank, padded to 32.
  if (!pid.isNull()) {
    const unsigned long node = pid.mSdlNodeId;
    const unsigned long app = pid.mSdlAppId;
    // Process number 0 has no instance. A named one prints as name(node,app,*,*), an unnamed one
    // as UnknownProcessNumber(node,app,0,0).
    if (pid.mSdlProcessNumber == 0) {
      addData(pid.mSdlProcessName != nullptr ? pid.mSdlProcessName->c_str()
                                             : "UnknownProcessNumber");
      addData('(');
      addData(node);
      addData(',');
      addData(app);
      addData(pid.mSdlProcessName != nullptr ? ",*,*)" : ",0,0)");
    } else {
      // Example: node 1, app 2, number 5 and instance 3 print as name(1,2,5,3).
      addData(pid.processName());
      addData('(');
      addData(node);
      addData(',');
      addData(app);
      addData(',');
      addData(static_cast<unsigned long>(pid.mSdlProcessNumber));
      addData(',');
      addData(static_cast<unsigned long>(pid.mSdlProcessInstance));
      addData(')');
    }
  }
  padTo(mCount - before, kPidWidth);
}

void SdlTraceLine::formatTag(const SdlSignalTagBase& tag) {
  unsigned before = mCount;
  // Tag id 0 leaves the column blank. Otherwise the tag prints as
  // node,app,number,instance.tag^info2^info1.
  if (tag.tagId != 0) {
    addData(static_cast<unsigned long>(tag.pid.mSdlNodeId));
    addData(',');
    addData(static_cast<unsigned long>(tag.pid.mSdlAppId));
    addData(',');
    addData(static_cast<unsigned long>(tag.pid.mSdlProcessNumber));
    addData(',');
    addData(static_cast<unsigned long>(tag.pid.mSdlProcessInstance));
    addData('.');
    addData(static_cast<unsigned long>(tag.tagId));
    // The user texts may come off the wire without their NUL: never read past them.
    for (const auto* text : {&tag.userInfo2, &tag.userInfo1}) {
      addData('^');
      const int length = static_cast<int>(strnlen(*text, sizeof *text));
      // An empty user text is written as *, so two ^ separators never stand side by side.
      addData(length > 0 ? *text : "*", length);
    }
  }
  padTo(mCount - before, kTagWidth);
}

void SdlTraceLine::formatAlarmEventInfo(const char* vAlarmClass, const char* vAlarmName,
                                        const char* vSeverity, const char* vAlarmMessage) {
  addData("AlarmClass: ");
  addData(vAlarmClass);
  addData(", AlarmName: ");
  addData(vAlarmName);
  addData(", AlarmSeverity: ");
  addData(vSeverity);
  addData(", AlarmMessage: ");
  addData(vAlarmMessage);
}

void SdlTraceLine::formatPrintf(const char* _string, va_list _vaList) {
  if (_string == nullptr || mSize == 0) {
    return;
  }
  // The formatter's NUL lands at most on the byte kept free after the room.
  FastSprintfBuf buf(mBuffer, mSize + 1);
  int n = FAST_vsnprintf(buf, _string, _vaList);
  // A negative result counts as nothing written, and a truncated one as mSize, the most that fit.
  // Example: 300 characters wanted with 200 of room counts 200.
  update(std::min(static_cast<unsigned>(std::max(n, 0)), mSize));
}

void SdlTraceLine::formatPrintf(const char* _string, ...) {
  va_list args;
  va_start(args, _string);
  formatPrintf(_string, args);
  va_end(args);
}

void SdlTraceLine::injectLineCount(unsigned long& _eventualNewLineCount,
                                   unsigned long& _subLineCount) {
  // Saves the write position, so the body written so far is kept while the front part is written.
  char* const buffer = mBuffer;
  const unsigned size = mSize;
  const unsigned count = mCount;
  // Line numbers past eight digits wrap to 0, and sub numbers past three digits likewise. This
  // keeps the field at 8 + 1 + 3 + 2 = 14 characters, ending just before the time at position 14.
  if (_eventualNewLineCount > 99999999UL) {
    _eventualNewLineCount = 0;
  }
  if (_subLineCount > 999UL) {
    _subLineCount = 0;
  }
  mHex = false;
  mBuffer = mOrigBuffer;
  mSize = mOrigSize;
  mCount = 0;
  addData(_eventualNewLineCount, 8);
  addData('.');
  addData(_subLineCount, 3);
  addData(" |");
  mBuffer = buffer;
  mSize = size;
  mCount = count;
}

void SdlTraceLine::injectTimeStamp(fastGettimeofday& _timeOfDay) {
  mHex = false;
  // A slot smaller than 15 bytes has no room for the time at position 14.
  if (mOrigSize < 15) {
    return;
  }
  const char* stamp = _timeOfDay.getTimestamp_HMSmS(false);
  // Copies at most 12 characters, positions 14-25, without a NUL, so the text after it stays
  // intact.
  std::memcpy(mOrigBuffer + kTimePos, stamp,
              std::min<size_t>({12, std::strlen(stamp), mOrigSize - kTimePos}));
}
