// One field list per signal class. A class whose image carries a payload names the fields of
// that payload once, in image order, in a member template `template <class F> void fields(F& f)`
// calling `f(a, b, ...)`; SdlFieldWriter walks the list to write the image and SdlFieldReader
// walks the same list to read one back, so the two directions cannot drift apart. A class may
// add `void afterRead()` for checks that only a received image needs. Widths are those of
// SdlSignal's field encoders. Used on the thread that owns the signal.
#pragma once

#include <sstream>
#include <string>
#include <type_traits>
#include <utility>

#include "runtime/SdlDataBuffer.h"
#include "runtime/SdlSignal.h"
#include "runtime/SdlWire.h"

// A filler of T's width: written as zeros, skipped on read.
template <class T>
struct SdlPad {};

// A field that never leaves the node: written as its empty value, read into the field.
template <class T>
struct SdlLocal {
  T& field;
};
template <class T>
SdlLocal<T> sdlLocal(T& field) {
  return {field};
}

// A field that travels with the fixed width W whatever its own type.
template <class W, class T>
struct SdlAs {
  T& field;
};
template <class W, class T>
SdlAs<W, T> sdlAs(T& field) {
  return {field};
}

// A std::string that travels in a SdlStringBuffer's image (its length counts the NUL).
struct SdlAsText {
  std::string& field;
};

// A flag in a 4-byte word: its first byte is 1 or 0, the others 0; only the first is read.
struct SdlFlagWord {
  bool& field;
};

// --- encoders of each field kind; other areas add their own beside their types

template <class T>
requires requires(std::ostringstream& out, const T& value) { SdlSignal::insert(out, value); }
void sdlPut(std::ostringstream& out, const T& value) { SdlSignal::insert(out, value); }
template <class T>
requires requires(std::istringstream& in, T& value) { SdlSignal::extract(in, value); }
void sdlGet(std::istringstream& in, T& value) { SdlSignal::extract(in, value); }

inline void sdlPut(std::ostringstream& out, const SdlDataBuffer& buffer) { buffer.insert(out); }
inline void sdlGet(std::istringstream& in, SdlDataBuffer& buffer) { buffer.extract(in); }

template <class T>
void sdlPut(std::ostringstream& out, SdlPad<T>) {
  sdl_wire::put<T>(out, T{});
}
template <class T>
void sdlGet(std::istringstream& in, SdlPad<T>) {
  T skipped{};
  sdl_wire::get<T>(in, skipped);
}

template <class T>
void sdlPut(std::ostringstream& out, SdlLocal<T>) {
  sdlPut(out, T{});
}
template <class T>
void sdlGet(std::istringstream& in, SdlLocal<T> local) {
  sdlGet(in, local.field);
}

template <class W, class T>
void sdlPut(std::ostringstream& out, SdlAs<W, T> as) {
  sdl_wire::put<W>(out, as.field);
}
template <class W, class T>
void sdlGet(std::istringstream& in, SdlAs<W, T> as) {
  sdl_wire::get<W>(in, as.field);
}

inline void sdlPut(std::ostringstream& out, SdlAsText text) {
  SdlStringBuffer(text.field.c_str()).insert(out);
}
inline void sdlGet(std::istringstream& in, SdlAsText text) {
  SdlStringBuffer buffer;
  buffer.extract(in);
  text.field = buffer.text();
}

inline void sdlPut(std::ostringstream& out, SdlFlagWord flag) {
  const char word[4] = {static_cast<char>(flag.field ? 1 : 0), 0, 0, 0};
  out.write(word, sizeof word);
}
inline void sdlGet(std::istringstream& in, SdlFlagWord flag) {
  char word[4] = {};
  in.read(word, sizeof word);
  flag.field = word[0] != 0;
}

// --- the two walkers: one writes the fields to an image, the other reads them back

template <class Stream>
class SdlFieldWalker {
 public:
  explicit SdlFieldWalker(Stream& stream) : m_stream(stream) {}
  template <class... F>
  void operator()(F&&... fields) {
    (visit(fields), ...);
  }

 private:
  template <class T>
  void visit(T& field) {
    if constexpr (requires { field.fields(*this); }) {
      field.fields(*this);
    } else if constexpr (std::is_same_v<Stream, std::ostringstream>) {
      sdlPut(m_stream, field);
    } else {
      sdlGet(m_stream, field);
    }
  }

  Stream& m_stream;
};
using SdlFieldWriter = SdlFieldWalker<std::ostringstream>;
using SdlFieldReader = SdlFieldWalker<std::istringstream>;

// Does S state a field list?
template <class S>
concept SdlHasFields = requires(S& signal, SdlFieldWriter& writer) {
  signal.fields(writer);
};

// The whole image of a signal: the common header, then its field list.
template <class S>
void sdlWriteImage(S& signal, std::ostringstream& out) {
  signal.SdlSignal::insert(out);
  if constexpr (SdlHasFields<S>) {
    SdlFieldWriter writer(out);
    signal.fields(writer);
  }
}

template <class S>
void sdlReadImage(S& signal, std::istringstream& in) {
  signal.SdlSignal::extract(in);
  if constexpr (SdlHasFields<S>) {
    SdlFieldReader reader(in);
    signal.fields(reader);
  }
  if constexpr (requires { signal.afterRead(); }) {
    signal.afterRead();
  }
}
