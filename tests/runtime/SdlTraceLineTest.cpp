// The dump-data buffer's bounded appends and the trace line's fixed layout: number, time, type
// column, padded signal-head columns, process-id and tag texts.
#include "runtime/SdlTraceLine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include "platform/trace/fastGettimeofday.h"
#include "runtime/SdlDumpDataBuffer.h"
#include "runtime/SdlProcessId.h"
#include "runtime/SdlSignal.h"

namespace {

// A dump-data buffer with a given room (capacity = room + 1 for the NUL).
struct Buffer : SdlDumpDataBuffer {
  // The base gets the storage pointer and a capacity of room + 1. The storage is filled with 'x',
  // so any byte the buffer never writes is visible in text().
  explicit Buffer(int room) : SdlDumpDataBuffer(storage(room), room + 1) {}
  static char* storage(int room) {
    // A function-local static keeps every allocation alive for the whole run, so a Buffer's
    // storage outlives the Buffer. When the outer vector grows, it moves the inner vectors, and
    // their data pointers stay the same.
    static std::vector<std::vector<char>> keep;
    keep.emplace_back(static_cast<size_t>(room) + 1, 'x');
    return keep.back().data();
  }
  // Reads mCount bytes from mHead, so embedded NULs and a counted NUL are kept, unlike c_str().
  std::string text() const { return std::string(mHead, mCount); }
  using SdlDumpDataBuffer::terminateLine;
};

// Appends `value` as a T, the type setting the hex width (the 64-bit forms take no width).
template <class T>
void addAs(Buffer& b, long long value, int min) {
  // The 64-bit overloads take no width argument, so the call is chosen at compile time.
  if constexpr (std::is_same_v<T, long long> || std::is_same_v<T, unsigned long long>) {
    b.addData(static_cast<T>(value));
  } else {
    b.addData(static_cast<T>(value), min);
  }
}

// In decimal, min is the whole width, sign included: -5 with 3 gives "-05". In hex, 0 gives no
// leading zeros, and 1 gives every digit of the type: 255 is "000000ff" as unsigned and "00ff" as
// unsigned short. A negative hex value shows the type's bits, so -1 as short is "ffff".
TEST(SdlDumpDataBufferTest, NumbersInDecimalAndHex) {
  struct Case {
    const char* name;
    bool hex;
    long long value;
    // The addAs instantiation chosen here sets the C++ type and therefore the hex width.
    void (*add)(Buffer&, long long, int);
    int min;
    const char* expected;
  };
  const Case cases[] = {
      {"negative padded", false, -5, addAs<int>, 3, "-05"},
      {"plain", false, 7, addAs<int>, 0, "7"},
      {"zero padded", false, 1234, addAs<int>, 6, "001234"},
      {"large", false, 4000000000L, addAs<unsigned>, 0, "4000000000"},
      {"hex short", true, 255, addAs<unsigned>, 0, "ff"},
      {"hex all digits", true, 255, addAs<unsigned>, 1, "000000ff"},
      {"hex zero", true, 0, addAs<unsigned>, 1, "0"},
      {"hex negative", true, -1, addAs<int>, 0, "ffffffff"},
      {"hex leading digit", true, 0x0f12, addAs<unsigned>, 0, "f12"},
      {"short negative padded", false, -5, addAs<short>, 3, "-05"},
      {"hex short negative", true, -1, addAs<short>, 0, "ffff"},
      {"hex unsigned short all digits", true, 255, addAs<unsigned short>, 1, "00ff"},
      {"long negative", false, -70000, addAs<long>, 0, "-70000"},
      {"hex long negative", true, -1, addAs<long>, 0, "ffffffffffffffff"},
      {"unsigned long", false, 4000000000L, addAs<unsigned long>, 0, "4000000000"},
      {"hex unsigned long all digits", true, 255, addAs<unsigned long>, 1, "00000000000000ff"},
      {"long long", false, -1234567890123LL, addAs<long long>, 0, "-1234567890123"},
      {"unsigned long long", false, -1, addAs<unsigned long long>, 0, "18446744073709551615"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh buffer with room 40 per case, so no case runs out of room.
    Buffer b(40);
    b.mHex = c.hex;
    c.add(b, c.value, c.min);
    EXPECT_EQ(b.text(), c.expected);
  }
}

// Padding that does not fit is dropped whole. In room 4, "abc" padded to 6 writes only "abc" and
// leaves mSize 1. Text with length 0 is cut at the room instead.
TEST(SdlDumpDataBufferTest, AppendsAreCutAtTheRoom) {
  Buffer spare(20);
  // Text, length 0 for the whole string, and a width of 6 filled with blanks.
  spare.addData("abc", 0, 6);
  EXPECT_EQ(spare.text(), "abc   ");

  Buffer exact(6);
  exact.addData("abc", 0, 6);
  EXPECT_EQ(exact.text(), "abc   ");
  EXPECT_EQ(exact.mSize, 0u);

  Buffer four(4);
  four.addData("abc", 0, 6);
  EXPECT_EQ(four.text(), "abc");
  EXPECT_EQ(four.mSize, 1u);

  Buffer cut(4);
  cut.addData("abcdef", 0, 0);
  EXPECT_EQ(cut.text(), "abcd");
  EXPECT_EQ(cut.mSize, 0u);
  // Once mSize is 0, further appends are dropped and mCount stays at 4.
  cut.addData('z');
  EXPECT_EQ(cut.mCount, 4u);

  // A length takes that many characters, NUL or not.
  Buffer counted(10);
  counted.addData("abc", 1);
  counted.addData("d\0e", 3);
  EXPECT_EQ(counted.text(), std::string("ad\0e", 4));

  Buffer string(4);
  string.addData(std::string("abcdef"));
  EXPECT_EQ(string.text(), "abcd");

  // A number is written whole or not at all: its room keeps the bytes it held, and is used up.
  Buffer five(5);
  // Five digits in room 5 write nothing, yet mSize drops to 0 and mCount to 5. The 'x' bytes are
  // counted as used.
  five.addData(12345, 0);
  EXPECT_EQ(five.mSize, 0u);
  EXPECT_EQ(five.mCount, 5u);
  // Checks that no digit reached the buffer.
  EXPECT_EQ(five.text().find_first_of("12345"), std::string::npos) << five.text();
  Buffer six(6);
  six.addData(12345, 0);
  EXPECT_EQ(six.text(), "12345");
  // The digits and the whole width asked for must be below the room.
  Buffer padded(10);
  // 4 digits plus width 6 is 10, which is not below room 10, so nothing is written. Room 11 takes
  // "001234".
  padded.addData(1234, 6);
  EXPECT_EQ(padded.mSize, 0u);
  EXPECT_EQ(padded.text().find_first_of("01234"), std::string::npos) << padded.text();
  Buffer roomier(11);
  roomier.addData(1234, 6);
  EXPECT_EQ(roomier.text(), "001234");

  Buffer flags(10);
  // Booleans are written as a single 'T' or 'F'.
  flags.addData(true);
  flags.addData(false);
  EXPECT_EQ(flags.text(), "TF");
}

TEST(SdlDumpDataBufferTest, PointersShowTheirLowEightHexDigits) {
  // Only the low 32 bits show: 0x7f001234abcd prints as "0x1234abcd".
  const void* pointer = reinterpret_cast<const void*>(std::uintptr_t{0x7f001234abcd});
  Buffer b(20);
  b.addData(pointer);
  EXPECT_EQ(b.text(), "0x1234abcd");
  // Unlike a number, the pointer text is cut partway at the room: room 5 gives "0x123".
  Buffer cut(5);
  cut.addData(pointer);
  EXPECT_EQ(cut.text(), "0x123");
}

TEST(SdlDumpDataBufferTest, AsciiDataShowsPrintableBytesAndDotsForTheRest) {
  // Bytes from ' ' to '~' are kept, while 0x1f, 0x7f and 0xe9 become '.'.
  const char bytes[] = {'a', 0x1f, ' ', '~', 0x7f, static_cast<char>(0xe9), 'z'};
  Buffer b(20);
  b.addAsciiData(bytes, sizeof bytes);
  EXPECT_EQ(b.text(), "a. ~..z");
  // Room 3 keeps the first three shown characters.
  Buffer cut(3);
  cut.addAsciiData(bytes, sizeof bytes);
  EXPECT_EQ(cut.text(), "a. ");
}

TEST(SdlDumpDataBufferTest, RawDataInGroupsOfFourBytes) {
  const unsigned char bytes[] = {0, 1, 2, 3, 0xa4, 5, 6, 7, 0xff};
  Buffer b(60);
  // The return value is the byte count. Each byte gives two hex digits, a blank follows every
  // fourth byte, and the short last group has no trailing blank.
  EXPECT_EQ(b.addRawData(bytes, 9), 9);
  EXPECT_EQ(b.text(), "00010203 a4050607 ff");
}

// The ending takes the room left when there is enough (2 for "\n" and the NUL), else steps back
// over the last characters; the NUL is counted, and the room goes down with every byte.
TEST(SdlDumpDataBufferTest, TheLineEndingTakesTheRoomLeftOrStepsBackOverTheLastCharacters) {
  using namespace std::string_literals;
  struct Case {
    const char* name;
    int room;  // at construction; the name says what the text leaves
    const char* text;
    bool newline;
    std::string counted;  // the mCount bytes, the NUL included when counted
    std::string shown;    // c_str()
    // mSize after the ending.
    unsigned roomAfter;
  };
  // Trace of "room 1": room 3 minus "ab" leaves 1, which is less than the 2 that "\n" and the NUL
  // need. The ending steps back over 'b' to give "a\n\0" and mSize 0.
  const Case cases[] = {
      {"room 8", 10, "ab", true, "ab\n\0"s, "ab\n", 6},
      {"room 3", 5, "ab", true, "ab\n\0"s, "ab\n", 1},
      {"room 2", 4, "ab", true, "ab\n\0"s, "ab\n", 0},
      {"room 1", 3, "ab", true, "a\n\0"s, "a\n", 0},
      {"room 1 one character", 2, "a", true, "\n\0"s, "\n", 0},
      {"room 1 nothing written", 1, "", true, "\n", "\n", 0},
      {"room 0", 2, "ab", true, "\n\0"s, "\n", 0},
      {"room 0 full line", 6, "abcdefgh", true, "abcd\n\0"s, "abcd\n", 0},
      {"room 0 one character", 1, "a", true, "a", "a", 0},
      {"room 3 no newline", 5, "ab", false, "ab\0"s, "ab", 2},
      {"room 2 no newline", 4, "ab", false, "ab\0"s, "ab", 1},
      {"room 1 no newline", 3, "ab", false, "ab\0"s, "ab", 0},
      {"room 0 no newline", 2, "ab", false, "a\0"s, "a", 0},
      {"room 0 one character no newline", 1, "a", false, "\0"s, "", 0},
      {"room 0 nothing written", 0, "", false, "", "", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Buffer b(c.room);
    b.addData(c.text);
    b.terminateLine(c.newline);
    EXPECT_EQ(b.text(), c.counted);
    EXPECT_EQ(std::string(b.c_str()), c.shown);
    EXPECT_EQ(b.mSize, c.roomAfter);
    // After any ending, the write position mBuffer must sit exactly at mHead + mCount.
    EXPECT_EQ(b.mBuffer, b.mHead + b.mCount);
  }
}

// One slot as the log lays it out: 12 header bytes, then the text, filled with blanks.
class SdlTraceLineTest : public ::testing::Test {
 protected:
  // Each call rebuilds the slot and replaces the line, destroying the previous SdlTraceLine, so a
  // reference from an earlier call must not be used afterwards.
  SdlTraceLine& makeLine(int textSize) {
    // Twelve header bytes, zeroed on the next line, followed by textSize blanks. This is the
    // memory that trace_line_t is laid over.
    slot.assign(12 + static_cast<size_t>(textSize), ' ');
    std::memset(slot.data(), 0, 12);
    line = std::make_unique<SdlTraceLine>(*reinterpret_cast<trace_line_t*>(slot.data()), textSize);
    return *line;
  }
  // The line count and time stamp are injected into the front before endLine() adds the ending.
  // The returned text runs up to the first NUL.
  static std::string finish(SdlTraceLine& l, unsigned long number, unsigned long sub) {
    fastGettimeofday clock(true);
    l.injectLineCount(number, sub);
    l.injectTimeStamp(clock);
    l.endLine();
    return l.getStartOfBuffer();
  }

  std::vector<char> slot;
  std::unique_ptr<SdlTraceLine> line;
};

// Layout of the front: 0–11 hold the number "NNNNNNNN.SSS" and 12–13 hold " |". Then 14–25 hold
// the time, 26 a blank and 27 '|'. Next comes the 9-character type with its '|', and the body
// starts at 38. endLine() appends "\n".
TEST_F(SdlTraceLineTest, EveryLineHasTheSameFrontPart) {
  SdlTraceLine& l = makeLine(200);
  l.beginTraceLineDefinition(false, "AppInfo  ", SdlTraceLine::NORMAL);
  l.addData("hello");
  std::string text = finish(l, 42, 0);
  EXPECT_EQ(text.substr(0, 14), "00000042.000 |");
  EXPECT_EQ(text[26], ' ');
  EXPECT_EQ(text[27], '|');
  EXPECT_EQ(text.substr(28, 10), "AppInfo  |");
  EXPECT_EQ(text.substr(38), "hello\n");
  EXPECT_EQ(text[16], ':');  // HH:MM:SS.mmm at 14
  EXPECT_EQ(text[22], '.');
}

// The number keeps 8 decimal digits and the sub-number 3. A value that no longer fits prints as
// zeros and resets the caller's counter to 0: 100000000 shows "00000000" and leaves number at 0.
TEST_F(SdlTraceLineTest, NumbersWrapAtTheirWidths) {
  struct Case {
    unsigned long number;
    unsigned long sub;
    const char* front;
    unsigned long numberAfter;  // where the caller's counters continue from
    unsigned long subAfter;
  };
  // clang-format off
  const Case cases[] = {
    {99999999,  999,  "99999999.999 |", 99999999, 999},
    {100000000, 999,  "00000000.999 |", 0,        999},
    {99999999,  1000, "99999999.000 |", 99999999, 0},
    {100000000, 1000, "00000000.000 |", 0,        0},
    {26,        12,   "00000026.012 |", 26,       12},
  };
  // clang-format on
  SdlTraceLine& l = makeLine(100);
  // Defined once; each case writes over the same first 14 characters.
  l.beginTraceLineDefinition(false, "AppInfo  ", SdlTraceLine::NORMAL);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.front);
    unsigned long number = c.number;
    unsigned long sub = c.sub;
    // Set before every call, so each case checks that the front stays decimal.
    l.hex();  // a body that switched to hex does not make the number hex
    l.injectLineCount(number, sub);
    EXPECT_EQ(number, c.numberAfter);
    EXPECT_EQ(sub, c.subAfter);
    EXPECT_EQ(std::string(l.getStartOfBuffer(), 14), c.front);
  }
}

// In the pretty form, each of the five head columns is padded to its width and followed by " |".
// The tag text here is "1,600,2,1.5^*^*": the process id, a dot, tag id 5, then two '^'-separated
// fields shown as '*'.
TEST_F(SdlTraceLineTest, PrettySignalHeadHasColumnsOfFixedWidth) {
  SdlSignalTag tag;
  tag.tagId = 5;
  tag.pid = SdlProcessId(1, 600, 2, 1);
  SdlTraceLine& l = makeLine(400);
  l.beginTraceLineDefinition(true, "SdlSig   ", "Start", "start", SdlProcessId(1, 600, 2, 1),
                             SdlProcessId(1, 600, 3, 1), tag, SdlTraceLine::NORMAL);
  std::string text = finish(l, 1, 0);
  std::string head = text.substr(38);
  const size_t widths[] = {38, 30, 32, 32, 40};
  size_t at = 0;
  for (size_t w : widths) {
    // Each column's " |" must start exactly at its width.
    EXPECT_EQ(head.substr(at + w, 2), " |") << head;
    at += w + 2;
  }
  EXPECT_EQ(head.substr(0, 5), "Start");
  EXPECT_NE(head.find("1,600,2,1.5^*^*"), std::string::npos);
}

// With pretty off, nothing is padded. The null name, the default ids and the default tag give
// empty fields, so five bars separate "Start" from the body.
TEST_F(SdlTraceLineTest, PlainSignalHeadSeparatesColumnsWithBarsOnly) {
  SdlTraceLine& l = makeLine(400);
  l.beginTraceLineDefinition(false, "SdlSig   ", "Start", nullptr, SdlProcessId(), SdlProcessId(),
                             SdlSignalTag(), SdlTraceLine::NORMAL);
  l.addData("body");
  EXPECT_EQ(finish(l, 3, 0).substr(38), "Start|||||body\n");
}

TEST_F(SdlTraceLineTest, ProcessIdTexts) {
  SdlProcessId named(1, 600, "Remote", 0, 0);
  // The name stays and the number is zeroed, so the text should show the name with '*' for the
  // last two parts.
  named.mSdlProcessNumber = 0;
  struct Case {
    const char* name;
    SdlProcessId pid;
    const char* expected;
  };
  // Without a name, number 0 gets the "UnknownProcessNumber" prefix, while a numbered id shows
  // only its four parts.
  const Case cases[] = {
      {"no name, number 0", SdlProcessId(1, 600, 0, 0), "UnknownProcessNumber(1,600,0,0)"},
      {"numbered", SdlProcessId(1, 600, 77, 3), "(1,600,77,3)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SdlTraceLine& l = makeLine(300);
    l.beginTraceLineDefinition(false, "SdlError ", SdlTraceLine::NORMAL);
    l.formatPID(c.pid);
    std::string text = finish(l, 1, 0).substr(38);
    EXPECT_NE(text.find(c.expected), std::string::npos) << text;
  }
  // This runs only when the constructor kept a name.
  if (named.mSdlProcessName != nullptr) {
    SdlTraceLine& l = makeLine(300);
    l.beginTraceLineDefinition(false, "SdlError ", SdlTraceLine::NORMAL);
    l.formatPID(named);
    EXPECT_EQ(finish(l, 1, 0).substr(38), "Remote(1,600,*,*)\n");
  }
}

TEST_F(SdlTraceLineTest, TagUserTextsWithoutTheirNulAreCutAtTheirSize) {
  SdlSignalTag tag;
  tag.tagId = 9;
  tag.pid = SdlProcessId(1, 600, 2, 1);
  // userInfo2 is filled right to its end with no NUL. The expected text takes 31 'a's from it, so
  // formatTag stops by count and does not read past the field.
  std::memset(tag.userInfo2, 'a', sizeof tag.userInfo2);
  std::strcpy(tag.userInfo1, "u1");
  SdlTraceLine& l = makeLine(300);
  l.beginTraceLineDefinition(false, "SdlSig   ", SdlTraceLine::NORMAL);
  l.formatTag(tag);
  EXPECT_EQ(finish(l, 1, 0).substr(38), "1,600,2,1.9^" + std::string(31, 'a') + "^u1\n");
}

// The signal-name column is 38 wide: a name one short is padded by one blank, a name of the
// width by none, and a longer one is written whole and pushes the next columns.
TEST_F(SdlTraceLineTest, AnOverlongColumnIsWrittenWholeAndPushesTheRest) {
  // Lengths on either side of the 38 width. Trace for 40: the column is max(40, 38) = 40 with no
  // padding, so " |" sits at 40 and the next column starts at 42.
  for (const std::size_t length : {37u, 38u, 39u, 40u}) {
    SCOPED_TRACE(length);
    SdlTraceLine& l = makeLine(400);
    const std::string name(length, 's');
    l.beginTraceLineDefinition(true, "SdlSig   ", name.c_str(), "st", SdlProcessId(),
                               SdlProcessId(), SdlSignalTag(), SdlTraceLine::NORMAL);
    const std::string head = finish(l, 1, 0).substr(38);
    const std::size_t column = std::max<std::size_t>(length, 38);
    EXPECT_EQ(head.substr(0, column + 2), name + std::string(column - length, ' ') + " |");
    // The second column is 30 wide: "st" plus 28 blanks, then " |".
    EXPECT_EQ(head.substr(column + 2, 32), "st" + std::string(28, ' ') + " |");
  }
}

// The time of day takes positions 14 to 25, cut at the line's room; a room under 15 takes none.
TEST_F(SdlTraceLineTest, TheTimeOfDayIsCutAtTheRoom) {
  fastGettimeofday clock(true);
  const std::string stamp = clock.getTimestamp_HMSmS(false);
  ASSERT_EQ(stamp.size(), 12u);
  const struct {
    int room;
    std::size_t written;
  } cases[] = {{14, 0}, {15, 1}, {25, 11}, {26, 12}, {27, 12}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.room);
    // The text size is room + 1, which leaves the line room characters before its last byte.
    SdlTraceLine& l = makeLine(c.room + 1);
    l.injectTimeStamp(clock);
    // Up to the end of the room, and the NUL kept after it.
    const std::size_t upToNul = static_cast<std::size_t>(c.room) - 14 + 1;
    EXPECT_EQ(std::string(l.getStartOfBuffer() + 14, upToNul),
              stamp.substr(0, c.written) + std::string(upToNul - 1 - c.written, ' ') + '\0');
  }
}

// With text size 20, the type column and the body do not fit and are dropped, but endLine() still
// makes '\n' the last character.
TEST_F(SdlTraceLineTest, ATinyLineHoldsNoTypeButStillEndsWithANewline) {
  SdlTraceLine& l = makeLine(20);
  l.beginTraceLineDefinition(false, "AppInfo  ", SdlTraceLine::NORMAL);
  l.addData("lost");
  std::string text = finish(l, 9, 0);
  EXPECT_EQ(text.back(), '\n');
  EXPECT_EQ(text.find("AppInfo"), std::string::npos);
}

}  // namespace
