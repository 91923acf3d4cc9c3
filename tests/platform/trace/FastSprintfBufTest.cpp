// FastSprintfBuf never overruns its buffer (a table of sizes) and counts what it wrote;
// SDIUtility::safeStrCpy cuts and terminates.
#include "platform/trace/FastSprintfBuf.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/trace/SDIUtility.h"

#include "platform/trace/TraceTestSupport.h"

namespace {

// Fill byte for every byte outside what the code under test may write. Any other value found there
// afterwards means the write went past its bounds.
constexpr char kCanary = '\x5A';

struct Case {
  const char* name;
  std::size_t size;
};

// Lets gtest show a parameter by its name instead of dumping the struct's bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FastSprintfBufTest : public testing::TestWithParam<Case> {};

TEST_P(FastSprintfBufTest, AppendsWithinTheBufferAndCountsWhatWasWritten) {
  const std::size_t size = GetParam().size;
  // The 16 bytes past `size` start as canary, so the loop at the end can catch an overrun.
  std::string storage(size + 16, kCanary);
  FastSprintfBuf buf(storage.data(), size);
  const std::string pieces[] = {"hello ", "world 42", std::string(40, 'x')};
  std::string expected;
  for (const auto& piece : pieces) {
    const int written = FAST_snprintf(buf, "%s", piece.c_str());
    // One byte is kept for the terminator; with size 0 there is no room at all, and size - 1 would
    // wrap. Size 7: "hello " fills room 6, then "world 42" gets room 0 and writes 0. Size 15: 6,
    // then exactly 8, then 0.
    const std::size_t room = size == 0 ? 0 : size - 1 - expected.size();
    const std::size_t fits = std::min(piece.size(), room);
    EXPECT_EQ(written, static_cast<int>(fits)) << piece;
    expected += piece.substr(0, fits);
  }
  EXPECT_EQ(buf.length(), expected.size());
  // The canary loop starts at 0 for size 0, so it also proves that nothing, not even a terminator,
  // was written.
  if (size > 0) {
    EXPECT_STREQ(storage.c_str(), expected.c_str());
  }
  for (std::size_t i = size; i < storage.size(); ++i) {
    ASSERT_EQ(storage[i], kCanary) << "overrun at " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Sizes, FastSprintfBufTest,
                         testing::Values(Case{"Zero", 0}, Case{"One", 1}, Case{"Two", 2},
                                         Case{"Seven", 7}, Case{"Fourteen", 14},
                                         Case{"ExactFirstTwo", 15}, Case{"Large", 200}),
                         qtftp::test::CaseName());

TEST(FastSprintfBufTest, FormatsArgumentsAndIgnoresNullFormat) {
  char storage[32];
  FastSprintfBuf buf(storage, sizeof storage);
  EXPECT_EQ(FAST_snprintf(buf, "%s=%d;", "n", 7), 4);
  // A null format writes nothing and leaves "n=7;" in place.
  EXPECT_EQ(FAST_snprintf(buf, nullptr), 0);
  EXPECT_STREQ(storage, "n=7;");
  // 32 bytes minus the terminator minus the 4 written leaves 27.
  EXPECT_EQ(buf.remaining(), sizeof storage - 1 - 4);
}

TEST(SDIUtilityTest, SafeStrCpyCutsAndTerminates) {
  struct Row {
    const char* source;
    std::size_t size;
    const char* expected;
  };
  // Size counts the terminator. "abcdef" into 4 keeps 3 characters, size 1 holds only the
  // terminator, and a null source gives an empty string.
  const Row rows[] = {{"abcdef", 4, "abc"}, {"abc", 4, "abc"}, {"", 4, ""},
                      {nullptr, 4, ""},     {"abc", 1, ""},    {"abcdef", 7, "abcdef"}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.source == nullptr ? "null" : row.source);
    char destination[8];
    std::memset(destination, kCanary, sizeof destination);
    EXPECT_STREQ(SDIUtility::safeStrCpy(destination, row.source, row.size), row.expected);
    // Bytes from `size` on must stay untouched, even when the source is shorter.
    for (std::size_t i = row.size; i < sizeof destination; ++i) {
      EXPECT_EQ(destination[i], kCanary);
    }
  }
}

}  // namespace
