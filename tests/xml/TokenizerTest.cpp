// The tokenizer's empty tokens and end.
#include "xml/Tokenizer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Collects every token that next yields for the given delimiters, then checks that the final false
// call left the out argument as the last token, or as the seed when none came.
std::vector<std::string> tokens(const std::string& text, const char* delimiters) {
  Tokenizer t(text);
  std::vector<std::string> out;
  // The seed tells "never written" apart from an empty token.
  std::string token = "untouched";
  while (t.next(delimiters, token)) {
    out.push_back(token);
  }
  EXPECT_EQ(token, out.empty() ? "untouched" : out.back()) << "false leaves out unchanged";
  return out;
}

TEST(TokenizerTest, YieldsEmptyTokensBetweenAndAfterDelimiters) {
  struct Case {
    const char* text;
    const char* delimiters;
    std::vector<std::string> expected;
  };
  // Empty text still yields one empty token, a trailing delimiter adds a trailing empty token, and
  // every character listed in the delimiters splits.
  const Case cases[] = {
      {"a;;b", ";", {"a", "", "b"}},    {"a;", ";", {"a", ""}}, {"", ";", {""}},
      {"a,b;c", ",;", {"a", "b", "c"}}, {"abc", ";", {"abc"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(tokens(c.text, c.delimiters), c.expected);
  }
}

}  // namespace
