// Base of every message between runtime processes, its per-class type object (registered by
// name during static initialisation, giving the class its signal id) and the trace tag every
// signal carries. A signal object is used by one thread at a time: its sender until it is
// queued, then the dispatching thread. The type table is written only during static
// initialisation and read afterwards.
#pragma once

#include <list>
#include <map>
#include <sstream>
#include <string>

#include "runtime/SdlProcessId.h"
#include "runtime/SdlTypes.h"

class SdlDumpDataBuffer;
class SdlIdGenerator;
class SdlSignalType;

// Groups every signal caused by one initial event; tag id 0 means no tag.
struct SdlSignalTagBase {
  SdlSignalTagBase_TagId tagId = 0;
  SdlProcessId pid;
  char userInfo1[31] = {};
  char userInfo2[31] = {};
};
struct SdlSignalTag : SdlSignalTagBase {};

class SdlSignal {
 public:
  // Length of the marshalled header image.
  static constexpr int kHeaderImageSize = 140;

  explicit SdlSignal(const SdlSignalType& type);
  SdlSignal(const SdlSignal&) = default;
  SdlSignal& operator=(const SdlSignal&) = default;
  virtual ~SdlSignal() = default;

  virtual SdlSignal* createCopy() const = 0;
  virtual unsigned traceFlag();
  virtual void dumpData(std::ostringstream& out);
  virtual void dumpData(SdlDumpDataBuffer& line);
  virtual int dataSize();
  virtual void insert(std::ostringstream& out);
  virtual void extract(std::istringstream& in);

  // Rebuilds the addresses of a received signal in this node's numbering (see SdlStream).
  static void resolve(SdlSignal* signal, const char* destinationName, const char* senderName);

  // Field encoders of the marshalled image (fixed widths, host byte order).
  static void insert(std::ostringstream& out, bool value);
  static void insert(std::ostringstream& out, char value);
  static void insert(std::ostringstream& out, unsigned char value);
  static void insert(std::ostringstream& out, short value);
  static void insert(std::ostringstream& out, unsigned short value);
  static void insert(std::ostringstream& out, int value);
  static void insert(std::ostringstream& out, unsigned int value);
  static void insert(std::ostringstream& out, long value);
  static void insert(std::ostringstream& out, unsigned long value);
  static void insert(std::ostringstream& out, const char* bytes, int length);
  static void insert(std::ostringstream& out, const std::string& value);
  static void insert(std::ostringstream& out, const SdlProcessId& value);
  static void insert(std::ostringstream& out, const std::map<std::string, std::string>& value);
  static void extract(std::istringstream& in, bool& value);
  static void extract(std::istringstream& in, char& value);
  static void extract(std::istringstream& in, unsigned char& value);
  static void extract(std::istringstream& in, short& value);
  static void extract(std::istringstream& in, unsigned short& value);
  static void extract(std::istringstream& in, int& value);
  static void extract(std::istringstream& in, unsigned int& value);
  static void extract(std::istringstream& in, char* bytes, int length);
  static void extract(std::istringstream& in, std::string& value);
  static void extract(std::istringstream& in, SdlProcessId& value);
  static void extract(std::istringstream& in, std::map<std::string, std::string>& value);

  SdlSignalName mSignalName;
  SdlSignalId mSignalId;
  std::uint32_t mLinkInstance = 0;
  std::int32_t beginOfStream = 0;
  SdlSignalTag mSdlSignalTag;
  SdlProcessId mSenderPid;
  SdlProcessId mDestinationPid;
  SignalPriority mPriority = kNormalPriority;
  std::int32_t endOfStream = 0;
};

class SdlSignalType {
 public:
  enum SignalType { StandardEvent = 0, TimerEvent = 1 };

  // Registers the class under `name` (a static text) and takes its id; a second type under a
  // name already taken gets id 0 and is never built by name.
  SdlSignalType(const char* name, SignalType kind);
  SdlSignalType(const SdlSignalType&) = delete;
  SdlSignalType& operator=(const SdlSignalType&) = delete;
  virtual ~SdlSignalType() = default;

  // A new default-built signal of the type's class; the caller owns it.
  virtual SdlSignal* create() = 0;

  static SdlSignal* create(const char* name);
  static const char* getSignalName(SdlSignalId id);
  static SdlSignalId getSignalId(const char* name);
  static void getSdlSignalTypes(std::list<SdlSignalType*>& types);
  static void createStatics();

  SdlSignalName sdlSignalName;
  SdlSignalId id = 0;
  SignalType signalType;

  static SdlIdGenerator* sdlSignalIds;
  static std::map<std::string, SdlSignalType*>* signalTypes;
};

// The type class of signal class S: create() builds a default S.
template <class S>
class SdlSignalTypeOf : public SdlSignalType {
 public:
  explicit SdlSignalTypeOf(const char* name, SignalType kind = StandardEvent)
      : SdlSignalType(name, kind) {}
  SdlSignal* create() override { return new S(); }
};
