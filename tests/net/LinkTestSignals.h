// The signals the link tests exchange between two runtime nodes: LinkPing (a text, echoed back
// with " back") and LinkOther (a type the receiving node does not admit over the link).
#pragma once

#include <sstream>
#include <string>

#include "runtime/SdlSignal.h"

namespace net_test {

template <class S>
class TextSignal : public SdlSignal {
 public:
  TextSignal() : SdlSignal(S::myType) {}
  SdlSignal* createCopy() const override { return new S(static_cast<const S&>(*this)); }
  int dataSize() override { return 0; }
  void insert(std::ostringstream& out) override {
    SdlSignal::insert(out);
    SdlSignal::insert(out, text);
  }
  void extract(std::istringstream& in) override {
    SdlSignal::extract(in);
    SdlSignal::extract(in, text);
  }
  using SdlSignal::extract;
  using SdlSignal::insert;
  std::string text;
};

class LinkPing : public TextSignal<LinkPing> {
 public:
  inline static SdlSignalTypeOf<LinkPing> myType{"LinkPing"};
};

class LinkOther : public TextSignal<LinkOther> {
 public:
  inline static SdlSignalTypeOf<LinkOther> myType{"LinkOther"};
};

}  // namespace net_test
