// Signal and process classes the runtime tests exchange. Ping carries a value and a payload of
// every marshalled field type; Tick is a timer.
#pragma once

#include <map>
#include <sstream>
#include <string>

#include "runtime/SdlDataBuffer.h"
#include "runtime/SdlSignal.h"
#include "runtime/SdlTimer.h"

namespace runtime_test {

// Ping's extract() reads fields back in the order insert() writes them, each after the base part.
// A field added to one list must go in the same place in the other.
class Ping : public SdlSignal {
 public:
  Ping() : SdlSignal(myType) {}
  explicit Ping(int v) : SdlSignal(myType), value(v) {}
  SdlSignal* createCopy() const override { return new Ping(*this); }
  // The using declarations below keep the base overloads of insert and extract visible, since
  // these overrides would otherwise hide them.
  void insert(std::ostringstream& out) override {
    SdlSignal::insert(out);
    SdlSignal::insert(out, value);
    SdlSignal::insert(out, flag);
    SdlSignal::insert(out, letter);
    SdlSignal::insert(out, small);
    SdlSignal::insert(out, big);
    SdlSignal::insert(out, text);
    SdlSignal::insert(out, owner);
    SdlSignal::insert(out, table);
    bytes.insert(out);
    name.insert(out);
  }
  void extract(std::istringstream& in) override {
    SdlSignal::extract(in);
    SdlSignal::extract(in, value);
    SdlSignal::extract(in, flag);
    SdlSignal::extract(in, letter);
    SdlSignal::extract(in, small);
    SdlSignal::extract(in, big);
    SdlSignal::extract(in, text);
    SdlSignal::extract(in, owner);
    SdlSignal::extract(in, table);
    bytes.extract(in);
    name.extract(in);
  }
  using SdlSignal::extract;
  using SdlSignal::insert;

  // Defaults give every field a known value when only the value constructor runs.
  int value = 0;
  bool flag = false;
  char letter = 0;
  unsigned short small = 0;
  unsigned int big = 0;
  std::string text;
  SdlProcessId owner;
  std::map<std::string, std::string> table;
  SdlDataBuffer bytes;
  SdlStringBuffer name;

  inline static SdlSignalTypeOf<Ping> myType{"Ping"};
};

// A signal with a plain payload, for the traffic tests.
template <int N>
class Note : public SdlSignal {
 public:
  Note() : SdlSignal(myType) {}
  explicit Note(int v) : SdlSignal(myType), value(v) {}
  SdlSignal* createCopy() const override { return new Note(*this); }
  int value = 0;
  // Not set by the constructors. Counter files each Data under sender % 4, and Timed uses it as
  // the timer's milliseconds.
  int sender = 0;
  // kNames is indexed by N, so N must stay within 0–4. Data through Throw use each of the five.
  static constexpr const char* kNames[] = {"Note0", "Note1", "Note2", "Note3", "Note4"};
  inline static SdlSignalTypeOf<Note> myType{kNames[N]};
};
using Data = Note<0>;
using Go = Note<1>;
using Stop = Note<2>;
using Unknown = Note<3>;
using Throw = Note<4>;

class Tick : public SdlTimer {
 public:
  Tick() : SdlTimer(myType) {}
  // The key becomes the timer parameter, which Timed reads back with getTimerParm() and which
  // Go(key) matches to stop the timer.
  explicit Tick(std::uint32_t key) : SdlTimer(myType) { setTimerParm(key); }
  SdlSignal* createCopy() const override { return new Tick(*this); }
  // Registered with SdlSignalType::TimerEvent, unlike the other signal types here.
  inline static SdlSignalTypeOf<Tick> myType{"Tick", SdlSignalType::TimerEvent};
};

}  // namespace runtime_test
