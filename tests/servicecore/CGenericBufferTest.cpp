// The text sink of the builders in its two modes: bounded over a caller's buffer (with the
// "FIELD_TOO_LONG" refusal) and growing over its own storage.
#include "servicecore/CGenericBuffer.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace {

// Returns the `const char*` that `body` throws, or "" when it throws nothing; an exception of any
// other type leaves this function and fails the test.
std::string thrownText(const std::function<void()>& body) {
  try {
    body();
  } catch (const char* text) {
    return text;
  }
  return "";
}

TEST(CGenericBufferTest, FixedBufferTakesUpToItsCapacityLessTheNul) {
  unsigned char storage[10];
  std::memset(storage, '#', sizeof storage);
  // A capacity of 10 keeps 9 characters and the NUL: "abcd" plus "efghi" makes 9 and fits, and "j"
  // would make 10 and is refused.
  CGenericBuffer buffer(storage, 10);
  EXPECT_EQ(buffer.length(), 0);
  EXPECT_EQ(storage[0], '#');  // construction writes nothing
  buffer.append("abcd");
  buffer.append("efghi");
  EXPECT_EQ(buffer.length(), 9);
  EXPECT_STREQ(reinterpret_cast<const char*>(buffer.getContent()), "abcdefghi");
  EXPECT_EQ(thrownText([&] { buffer.append("j"); }), "FIELD_TOO_LONG");
  EXPECT_EQ(buffer.length(), 9);
  // The refused append changes neither the length nor the caller's storage, and the buffer still
  // points at that storage.
  EXPECT_STREQ(reinterpret_cast<const char*>(storage), "abcdefghi");
  EXPECT_EQ(buffer.getPtr(), storage);
}

TEST(CGenericBufferTest, FixedBufferRefusesATextThatWouldFillTheNulSlot) {
  unsigned char storage[4] = {'#', '#', '#', '#'};
  CGenericBuffer buffer(storage, 4);
  // "abcd" is 4 characters in a capacity of 4, leaving no room for the NUL, so it is refused
  // whole: nothing is copied, not even a prefix.
  EXPECT_EQ(thrownText([&] { buffer.append("abcd"); }), "FIELD_TOO_LONG");
  EXPECT_EQ(buffer.length(), 0);
  EXPECT_EQ(storage[0], '#');
}

TEST(CGenericBufferTest, OwnStorageGrowsWithoutLimit) {
  // With no storage of its own to fill, the buffer allocates; the length-5 comparison checks that
  // the NUL follows "abcd".
  CGenericBuffer buffer(nullptr, 0);
  buffer.append("ab");
  buffer.append("cd");
  EXPECT_EQ(buffer.length(), 4);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(buffer.getContent()), 5),
            std::string("abcd\0", 5));
  const std::string big(100000, 'z');
  buffer.append(big.c_str());
  // 4 + 100000 = 100004: the growing mode takes a large text without the FIELD_TOO_LONG refusal.
  EXPECT_EQ(buffer.length(), 100004);
}

TEST(CGenericBufferTest, NullAndEmptyTextsKeepTheContent) {
  unsigned char storage[8];
  CGenericBuffer fixed(storage, 8);
  CGenericBuffer own(nullptr, 16);
  // The same appends run in both modes; neither a null nor an empty text changes the length or the
  // content.
  for (CGenericBuffer* buffer : {&fixed, &own}) {
    buffer->append("xy");
    buffer->append(nullptr);
    buffer->append("");
    EXPECT_EQ(buffer->length(), 2);
    EXPECT_STREQ(reinterpret_cast<const char*>(buffer->getContent()), "xy");
  }
}

TEST(CGenericBufferTest, NegativeSizeThrowsInBothModes) {
  unsigned char storage[4];
  const std::string expected = "CGenericBuffer::CGenericBuffer(), throwing Exception, size < 0";
  // A size of -1 throws this same text whether or not storage is given.
  EXPECT_EQ(thrownText([&] { CGenericBuffer b(storage, -1); }), expected);
  EXPECT_EQ(thrownText([&] { CGenericBuffer b(nullptr, -1); }), expected);
}

TEST(CGenericBufferTest, SetContentReplacesAndStaysInsideAFixedBuffer) {
  unsigned char text[] = "replacement";
  CGenericBuffer own(nullptr, 0);
  own.append("old");
  // The own-storage buffer drops "old" and takes all 11 characters; the fixed one of capacity 6
  // keeps the first 5, "repla", plus the NUL, and does not throw.
  own.setContent(text, 0);
  EXPECT_EQ(own.length(), 11);
  EXPECT_STREQ(reinterpret_cast<const char*>(own.getContent()), "replacement");

  unsigned char storage[6];
  CGenericBuffer fixed(storage, 6);
  fixed.setContent(text, 0);
  EXPECT_EQ(fixed.length(), 5);
  EXPECT_STREQ(reinterpret_cast<const char*>(storage), "repla");
}

}  // namespace
