/*
 * Writes and reads the framed form of a signal. insert writes an opening byte, three
 * length-prefixed names and the signal's own image, then a closing byte. extract reads those parts
 * back in the same order, builds the signal by its type name and lets SdlSignal::resolve map the
 * two names onto local addresses. The plain field encoders pass straight to sdl_wire. When extract
 * fails, the out-pointer is left unchanged; an unknown type is also reported to the system log.
 */
#include "runtime/SdlStream.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "runtime/SdlService.h"
#include "runtime/SdlSignal.h"
#include "runtime/SdlSystemLog.h"
#include "runtime/SdlWire.h"

namespace {

// A null name is written as a zero length with no bytes. getName accepts that for the destination
// and sender names but rejects it for the type name.
void putName(std::ostringstream& out, const char* name) {
  std::uint32_t n = name != nullptr ? static_cast<std::uint32_t>(std::strlen(name)) : 0;
  sdl_wire::put<std::uint32_t>(out, n);
  if (n > 0) {
    out.write(name, n);
  }
}

// Reads a length and that many bytes into a 256-byte buffer; false when the length is over
// the limit, or zero where a name is required, or the stream runs short.
bool getName(std::istringstream& in, char (&buffer)[256], bool required) {
  std::uint32_t n = 0;
  buffer[0] = '\0';
  if (!in.read(reinterpret_cast<char*>(&n), sizeof n)) {
    return false;
  }
  // kMaxNameLength is 254, so even the longest name plus its terminator at buffer[n] fits in the
  // 256 bytes.
  if (n > SdlStream::kMaxNameLength || (required && n == 0)) {
    return false;
  }
  if (n > 0 && !in.read(buffer, n)) {
    return false;
  }
  buffer[n] = '\0';
  return true;
}

}  // namespace

void SdlStream::insert(std::ostringstream& out, const SdlSignal* signal) {
  out.put('(');
  putName(out, signal->mSignalName);
  const SdlProcessId& d = signal->mDestinationPid;
  putName(out, d.mSdlProcessName != nullptr ? d.mSdlProcessName->c_str() : nullptr);
  // The sender's name is sent only when the destination belongs to another application. For a
  // local destination a zero length goes out, and the receiver gets an empty sender name.
  putName(out, d.mSdlAppId != SdlService::myAppId ? signal->mSenderPid.processName() : nullptr);
  const_cast<SdlSignal*>(signal)->insert(out);
  out.put(')');
}

void SdlStream::extract(std::istringstream& in, SdlSignal** signal) {
  char bracket;
  in.get(bracket);
  char typeName[256];
  char destinationName[256];
  char senderName[256];
  // The names are read in the order insert wrote them: type, destination, sender.
  if (!getName(in, typeName, true) || !getName(in, destinationName, false) ||
      !getName(in, senderName, false)) {
    return;
  }
  SdlSignal* s = SdlSignalType::create(typeName);
  if (s == nullptr) {
    errorTrace("Signal not supported by this node. SignalName: %s", typeName);
    return;
  }
  s->extract(in);
  in.get(bracket);
  SdlSignal::resolve(s, destinationName, senderName);
  *signal = s;
}

void SdlStream::errorTrace(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (SdlService::sdlSystemLog != nullptr) {
    SdlService::sdlSystemLog->sdlErrorTrace(text, nullptr, nullptr);
  }
}

void SdlStream::insert(std::ostringstream& out, std::uint32_t value) {
  sdl_wire::put<std::uint32_t>(out, value);
}
void SdlStream::insert(std::ostringstream& out, const std::string& value) {
  sdl_wire::putString(out, value);
}
void SdlStream::extract(std::istringstream& in, std::uint32_t& value) {
  sdl_wire::get<std::uint32_t>(in, value);
}
void SdlStream::extract(std::istringstream& in, std::string& value) {
  sdl_wire::getString(in, value);
}
