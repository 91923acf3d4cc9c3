// The one validator of outside names: what may be put below a serving folder.
#include "servicecore/RequestedNameValidator.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(RequestedNameValidatorTest, AcceptsPlainAndNestedNames) {
  // A dot sequence is refused only as a whole path part of exactly two dots, so a..b, ..a and
  // x/.../y pass. Backslashes inside a name, a leading dot and blanks are also accepted.
  for (const char* name : {"KXP001122334455.cnf.xml", "Ringlist/ring1.raw", "a..b", "..a",
                           "dir\\file", "x/.../y", ".hidden", "name with blanks"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(isSafeRequestedName(name));
  }
}

TEST(RequestedNameValidatorTest, RefusesNamesThatLeaveTheFolderOrHoldControls) {
  // The explicit length of 3 keeps the NUL inside the string instead of ending it at a. The list
  // refuses the empty name, a leading slash or backslash, any .. part under either separator, and
  // control characters including DEL.
  const std::string withNul("a\0b", 3);
  for (const std::string& name :
       {std::string(""), std::string("/etc/passwd"), std::string("\\x"), std::string(".."),
        std::string("../x"), std::string("Ringlist/../../etc"), std::string("a/.."),
        std::string("..\\..\\x"), std::string("a\\..\\b"), std::string("a\nb"),
        std::string("tab\there"), std::string("del\x7f"), withNul}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(isSafeRequestedName(name));
  }
}

}  // namespace
