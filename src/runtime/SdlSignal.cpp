/*
 * Gives every signal its fixed-width wire header and the typed insert and extract helpers that
 * signal classes use for their own fields. It also keeps the global registry of signal types. Each
 * SdlSignalType registers by name and gets an id from a shared generator, and create looks a type
 * up by name to build a new signal. extract reads fields in exactly the order insert writes them,
 * so the two must change together. resolve re-sets the sender and destination ids after a signal
 * has been read.
 */
#include "runtime/SdlSignal.h"

#include <cstring>

#include "runtime/SdlDumpDataBuffer.h"
#include "runtime/SdlIdGenerator.h"
#include "runtime/SdlService.h"
#include "runtime/SdlSystemLog.h"
#include "runtime/SdlWire.h"

// Both registries are created on first use by createStatics, so types defined in any order during
// static initialisation can register.
SdlIdGenerator* SdlSignalType::sdlSignalIds = nullptr;
std::map<std::string, SdlSignalType*>* SdlSignalType::signalTypes = nullptr;

SdlSignal::SdlSignal(const SdlSignalType& type)
    : mSignalName(type.sdlSignalName), mSignalId(type.id) {}

// The base class reports traceDefault, which passesTraceFilter tests against the selected trace
// types.
unsigned SdlSignal::traceFlag() { return SdlSystemLog::traceDefault; }

void SdlSignal::dumpData(std::ostringstream&) {}

// The buffer form reuses whatever a subclass writes in the stream form; the base class writes
// nothing.
void SdlSignal::dumpData(SdlDumpDataBuffer& line) {
  std::ostringstream text;
  dumpData(text);
  line.addData(text.str());
}

// A signal without payload counts only the header image written by insert.
int SdlSignal::dataSize() { return kHeaderImageSize; }

// The header image: 4 zero, tag id, tag pid (20), user texts (31 + 31), 2 padding, sender (20),
// destination (20), priority, 4 zero = 140 bytes. Written field by field so that the image has
// the same widths on every platform.
void SdlSignal::insert(std::ostringstream& out) {
  sdl_wire::put<std::int32_t>(out, 0);
  sdl_wire::put<std::uint32_t>(out, mSdlSignalTag.tagId);
  insert(out, mSdlSignalTag.pid);
  out.write(mSdlSignalTag.userInfo1, sizeof mSdlSignalTag.userInfo1);
  out.write(mSdlSignalTag.userInfo2, sizeof mSdlSignalTag.userInfo2);
  // The fields so far take 4 + 4 + 20 + 31 + 31 = 90 bytes, and two padding bytes bring the sender
  // to offset 92.
  out.write("\0\0", 2);
  insert(out, mSenderPid);
  insert(out, mDestinationPid);
  sdl_wire::put<std::int32_t>(out, mPriority);
  sdl_wire::put<std::int32_t>(out, 0);
}

void SdlSignal::extract(std::istringstream& in) {
  // The leading and trailing words are stored in beginOfStream and endOfStream rather than
  // skipped.
  sdl_wire::get<std::int32_t>(in, beginOfStream);
  sdl_wire::get<std::uint32_t>(in, mSdlSignalTag.tagId);
  extract(in, mSdlSignalTag.pid);
  extract(in, mSdlSignalTag.userInfo1, sizeof mSdlSignalTag.userInfo1);
  extract(in, mSdlSignalTag.userInfo2, sizeof mSdlSignalTag.userInfo2);
  // Texts from outside always end inside their arrays.
  mSdlSignalTag.userInfo1[sizeof mSdlSignalTag.userInfo1 - 1] = '\0';
  mSdlSignalTag.userInfo2[sizeof mSdlSignalTag.userInfo2 - 1] = '\0';
  char padding[2];
  extract(in, padding, 2);
  extract(in, mSenderPid);
  extract(in, mDestinationPid);
  std::int32_t priority = mPriority;
  // Read through a 32-bit integer, so the wire width stays 4 bytes whatever the size of
  // SignalPriority.
  sdl_wire::get<std::int32_t>(in, priority);
  mPriority = static_cast<SignalPriority>(priority);
  sdl_wire::get<std::int32_t>(in, endOfStream);
}

void SdlSignal::resolve(SdlSignal* signal, const char* destinationName, const char* senderName) {
  SdlProcessId& d = signal->mDestinationPid;
  // A destination with a number is re-set from its numbers. One without a number is set from
  // destinationName, with number 0.
  if (d.mSdlProcessNumber != 0) {
    d.setProcessId(d.mSdlNodeId, d.mSdlAppId, d.mSdlProcessNumber, d.mSdlProcessInstance);
  } else {
    d.setProcessId(d.mSdlNodeId, d.mSdlAppId, destinationName, 0, d.mSdlProcessInstance);
  }
  SdlProcessId& s = signal->mSenderPid;
  // A sender from this application is re-set by its numbers. One from another application gets
  // senderName as well.
  if (s.mSdlAppId == SdlService::myAppId) {
    s.setProcessId(s.mSdlNodeId, s.mSdlAppId, s.mSdlProcessNumber, s.mSdlProcessInstance);
  } else {
    s.setProcessId(s.mSdlNodeId, s.mSdlAppId, senderName, s.mSdlProcessNumber,
                   s.mSdlProcessInstance);
  }
  // The tag's name slot arrived with the sender's meaningless value: keep the numbers only.
  SdlProcessId& t = signal->mSdlSignalTag.pid;
  t.mSdlProcessName = nullptr;
}

// A bool travels as one byte, and extract maps any non-zero byte to true.
void SdlSignal::insert(std::ostringstream& out, bool v) { sdl_wire::put<std::uint8_t>(out, v); }
void SdlSignal::insert(std::ostringstream& out, char v) { sdl_wire::put<char>(out, v); }
void SdlSignal::insert(std::ostringstream& out, unsigned char v) {
  sdl_wire::put<unsigned char>(out, v);
}
void SdlSignal::insert(std::ostringstream& out, short v) { sdl_wire::put<std::int16_t>(out, v); }
void SdlSignal::insert(std::ostringstream& out, unsigned short v) {
  sdl_wire::put<std::uint16_t>(out, v);
}
void SdlSignal::insert(std::ostringstream& out, int v) { sdl_wire::put<std::int32_t>(out, v); }
void SdlSignal::insert(std::ostringstream& out, unsigned int v) {
  sdl_wire::put<std::uint32_t>(out, v);
}
// long travels as the 4 bytes it had on the 32-bit image.
void SdlSignal::insert(std::ostringstream& out, long v) { sdl_wire::put<std::int32_t>(out, v); }
void SdlSignal::insert(std::ostringstream& out, unsigned long v) {
  sdl_wire::put<std::uint32_t>(out, v);
}
// Raw bytes carry no length prefix, so the reader must know the count. A zero or negative length
// writes nothing.
void SdlSignal::insert(std::ostringstream& out, const char* bytes, int length) {
  if (length > 0) {
    out.write(bytes, length);
  }
}
void SdlSignal::insert(std::ostringstream& out, const std::string& v) {
  sdl_wire::putString(out, v);
}
// 20 bytes: a 4-byte zero slot where the 32-bit image held the name reference, then the numbers.
void SdlSignal::insert(std::ostringstream& out, const SdlProcessId& v) {
  sdl_wire::put<std::uint32_t>(out, 0);
  sdl_wire::put<std::uint32_t>(out, v.mSdlNodeId);
  sdl_wire::put<std::uint32_t>(out, v.mSdlAppId);
  sdl_wire::put<std::uint32_t>(out, v.mSdlProcessNumber);
  sdl_wire::put<std::uint32_t>(out, v.mSdlProcessInstance);
}
void SdlSignal::insert(std::ostringstream& out, const std::map<std::string, std::string>& v) {
  // Written as a 32-bit count, then each key and value string in the map's sorted order.
  sdl_wire::put<std::uint32_t>(out, v.size());
  for (const auto& [key, value] : v) {
    sdl_wire::putString(out, key);
    sdl_wire::putString(out, value);
  }
}

void SdlSignal::extract(std::istringstream& in, bool& v) {
  std::uint8_t b = v;
  sdl_wire::get<std::uint8_t>(in, b);
  v = b != 0;
}
void SdlSignal::extract(std::istringstream& in, char& v) { sdl_wire::get<char>(in, v); }
void SdlSignal::extract(std::istringstream& in, unsigned char& v) {
  sdl_wire::get<unsigned char>(in, v);
}
void SdlSignal::extract(std::istringstream& in, short& v) { sdl_wire::get<std::int16_t>(in, v); }
void SdlSignal::extract(std::istringstream& in, unsigned short& v) {
  sdl_wire::get<std::uint16_t>(in, v);
}
void SdlSignal::extract(std::istringstream& in, int& v) { sdl_wire::get<std::int32_t>(in, v); }
void SdlSignal::extract(std::istringstream& in, unsigned int& v) {
  sdl_wire::get<std::uint32_t>(in, v);
}
// A zero or negative length reads nothing and leaves bytes unchanged.
void SdlSignal::extract(std::istringstream& in, char* bytes, int length) {
  if (length > 0) {
    in.read(bytes, length);
  }
}
void SdlSignal::extract(std::istringstream& in, std::string& v) { sdl_wire::getString(in, v); }
void SdlSignal::extract(std::istringstream& in, SdlProcessId& v) {
  std::uint32_t slot = 0;
  sdl_wire::get<std::uint32_t>(in, slot);
  // The 4-byte name slot is read and discarded, and the name is cleared, because it cannot refer
  // to anything in this process.
  v.mSdlProcessName = nullptr;
  sdl_wire::get<std::uint32_t>(in, v.mSdlNodeId);
  sdl_wire::get<std::uint32_t>(in, v.mSdlAppId);
  sdl_wire::get<std::uint32_t>(in, v.mSdlProcessNumber);
  sdl_wire::get<std::uint32_t>(in, v.mSdlProcessInstance);
}
void SdlSignal::extract(std::istringstream& in, std::map<std::string, std::string>& v) {
  // The map is emptied first, so a failed read never mixes new entries with old ones.
  v.clear();
  std::uint32_t count = 0;
  sdl_wire::get<std::uint32_t>(in, count);
  // Each entry takes at least its two 4-byte lengths: a larger count cannot be genuine.
  if (static_cast<std::streamsize>(count) > sdl_wire::remaining(in) / 8) {
    in.setstate(std::ios::failbit);
    return;
  }
  // The loop also stops once the stream fails. A repeated key keeps its last value.
  for (std::uint32_t i = 0; i < count && in; ++i) {
    std::string key;
    std::string value;
    sdl_wire::getString(in, key);
    sdl_wire::getString(in, value);
    v[key] = value;
  }
}

SdlSignalType::SdlSignalType(const char* name, SignalType kind)
    : sdlSignalName(name), signalType(kind) {
  createStatics();
  SdlSignalType*& entry = (*signalTypes)[name];
  // A second type with a name that is already registered gets id 0 and leaves the first type in
  // the table.
  if (entry != nullptr) {
    id = 0;
    return;
  }
  // The id comes from the same generator that getSignalId and getSignalName query.
  id = sdlSignalIds->idForName(name);
  entry = this;
}

void SdlSignalType::createStatics() {
  // Types register during static initialisation, before any runtime thread exists.
  if (sdlSignalIds == nullptr) {
    sdlSignalIds = new SdlIdGenerator(500);
  }
  if (signalTypes == nullptr) {
    signalTypes = new std::map<std::string, SdlSignalType*>;
  }
}

SdlSignal* SdlSignalType::create(const char* name) {
  createStatics();
  // An unknown name, or a slot holding null, gives null. Otherwise the registered type builds a
  // new signal.
  auto it = signalTypes->find(name != nullptr ? name : "");
  if (it == signalTypes->end() || it->second == nullptr) {
    return nullptr;
  }
  return it->second->create();
}

const char* SdlSignalType::getSignalName(SdlSignalId id) {
  createStatics();
  return sdlSignalIds->nameForId(id);
}

SdlSignalId SdlSignalType::getSignalId(const char* name) {
  createStatics();
  return sdlSignalIds->idForName(name);
}

void SdlSignalType::getSdlSignalTypes(std::list<SdlSignalType*>& types) {
  createStatics();
  // An empty registry clears types. Otherwise, entries already in types are kept and each type is
  // pushed to the front, so the added types appear in reverse name order.
  if (signalTypes->empty()) {
    types.clear();
    return;
  }
  for (const auto& [name, type] : *signalTypes) {
    if (type != nullptr) {
      types.push_front(type);
    }
  }
}
