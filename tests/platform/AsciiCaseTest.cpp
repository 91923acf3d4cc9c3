#include "platform/AsciiCase.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Every byte value once, in order: the only change is 'A'..'Z' (0x41..0x5a) to 0x61..0x7a,
// so '@' (0x40) and '[' (0x5b) on either side of the range stay, as do 0x80..0xff.
std::string everyByte() {
  std::string bytes;
  for (int b = 0; b < 256; ++b) {
    bytes.push_back(static_cast<char>(b));
  }
  return bytes;
}

std::string everyByteLowered() {
  std::string bytes = everyByte();
  for (int b = 'A'; b <= 'Z'; ++b) {
    bytes[b] = static_cast<char>(b + 0x20);
  }
  return bytes;
}

TEST(AsciiCaseTest, LowersOnlyAsciiCapitalsAndKeepsEveryOtherByte) {
  EXPECT_EQ(platform::asciiLower(everyByte()), everyByteLowered());
  std::string inPlace = everyByte();
  platform::asciiLowerInPlace(inPlace);
  EXPECT_EQ(inPlace, everyByteLowered());
  // A UTF-8 capital (U+00C9) is not an ASCII capital: its two bytes stay.
  EXPECT_EQ(platform::asciiLower("SEP\xC3\x89.CNF.XML"), "sep\xC3\x89.cnf.xml");
  EXPECT_EQ(platform::asciiLower(""), "");
}

}  // namespace
