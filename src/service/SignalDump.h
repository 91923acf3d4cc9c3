// Trace-text pieces of the service signals' dumps, appended to the runtime's bounded dump
// buffer: numbers in decimal, or in hexadecimal without leading zeros when the buffer is in
// hexadecimal mode; flags as "T" or "F". Used by the catalog's dumpData; one thread at a time.
#pragma once

#include <string>

class SdlDumpDataBuffer;
class SdlProcessId;

namespace signal_dump {

void text(SdlDumpDataBuffer& line, const std::string& value);
void number(SdlDumpDataBuffer& line, unsigned long value);
void signedNumber(SdlDumpDataBuffer& line, long value);
void flag(SdlDumpDataBuffer& line, bool value);
// The four numbers of a process id separated by ":", application id first.
void pidNumbers(SdlDumpDataBuffer& line, const SdlProcessId& pid);

}  // namespace signal_dump
