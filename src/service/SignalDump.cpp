/*
 * Formats single trace values (text, unsigned and signed numbers, flags, process ids) and appends
 * them to a dump buffer. The buffer's mHex switch picks hexadecimal or decimal for every number,
 * and pidNumbers builds on number so each id part follows the same mode.
 */
#include "service/SignalDump.h"

#include <cstdint>
#include <cstdio>

#include "runtime/SdlDumpDataBuffer.h"
#include "runtime/SdlProcessId.h"

namespace signal_dump {

void text(SdlDumpDataBuffer& line, const std::string& value) { line.addData(value); }

void number(SdlDumpDataBuffer& line, unsigned long value) {
  // Room for the longest 64-bit value in decimal (20 digits) plus the terminator.
  char digits[24];
  std::snprintf(digits, sizeof digits, line.mHex ? "%lx" : "%lu", value);
  line.addData(digits);
}

void signedNumber(SdlDumpDataBuffer& line, long value) {
  char digits[24];
  // For example, -1 is written as "ffffffff" in hexadecimal mode and as "-1" in decimal.
  if (line.mHex) {
    // Every signed payload field is 32 bits wide: shown as its 32-bit pattern.
    std::snprintf(digits, sizeof digits, "%lx",
                  static_cast<unsigned long>(static_cast<std::uint32_t>(value)));
  } else {
    std::snprintf(digits, sizeof digits, "%ld", value);
  }
  line.addData(digits);
}

void flag(SdlDumpDataBuffer& line, bool value) { line.addData(value ? "T" : "F"); }

void pidNumbers(SdlDumpDataBuffer& line, const SdlProcessId& pid) {
  number(line, pid.mSdlAppId);
  line.addData(":");
  number(line, pid.mSdlNodeId);
  line.addData(":");
  number(line, pid.mSdlProcessNumber);
  line.addData(":");
  number(line, pid.mSdlProcessInstance);
}

}  // namespace signal_dump
