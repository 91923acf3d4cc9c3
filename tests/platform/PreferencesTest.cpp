/*
 * Preferences hives are written and read under a temporary root whose preferences folder SetUp
 * creates before each test. A saved hive reads back every key, including empty values, and is left
 * readable by its owner only. A hand-written file with comments, blank lines and padded entries
 * parses. Missing, unreadable or malformed files, bad hive names and entries that would corrupt
 * the file all raise PreferencesException, and openError turns that into the exception text the
 * tests search.
 */
#include "platform/Preferences.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "support/TempRoot.h"

namespace {

using vxm::util::Preferences;
using vxm::util::PreferencesException;

class PreferencesTest : public testing::Test {
 protected:
  void SetUp() override { m_dir = m_root.makeDir("/usr/local/platform/conf/preferences"); }

  void writeHive(const std::string& name, const std::string& text) {
    // The temporary ofstream is flushed and closed at the end of the statement, so the file is
    // complete before a test opens it.
    std::ofstream(m_dir / (name + ".conf")) << text;
  }

  // The exception text of opening `name`, or "" when it opened.
  static std::string openError(const std::string& name) {
    try {
      // Opening happens in the constructor, so a bad hive shows up as a throw here and the object
      // is never used.
      Preferences prefs(Preferences::PLATFORM, name);
      return "";
    } catch (const PreferencesException& e) {
      return e.text;
    }
  }

  qtftp::test::TempRoot m_root;
  std::filesystem::path m_dir;
};

TEST_F(PreferencesTest, SavedHiveReadsBackEveryKey) {
  Preferences prefs = Preferences::create(Preferences::PLATFORM, "db");
  prefs.set("dsn", "Driver=SQLite3;Database=/x/y.db");
  prefs.set("sdi", "/var/log/trace/");
  prefs.set("empty", "");
  prefs.save();

  // A second, const instance opened by name shows that the values came back from the saved file
  // and not from the writer's memory.
  const Preferences read(Preferences::PLATFORM, "db");
  EXPECT_EQ(read.get("dsn", "undefined"), "Driver=SQLite3;Database=/x/y.db");
  EXPECT_EQ(read.get("sdi", "undefined"), "/var/log/trace/");
  EXPECT_EQ(read.get("empty", "undefined"), "");
  EXPECT_TRUE(read.contains("empty"));
  // A missing key gives the default passed in, while an empty stored value gives "" and still
  // counts as contained.
  EXPECT_EQ(read.get("sdiramfs", "undefined"), "undefined");
}

TEST_F(PreferencesTest, SavedHiveIsReadableOnlyByOwner) {
  Preferences prefs = Preferences::create(Preferences::PLATFORM, "secret");
  prefs.set("writedsn", "Driver=PostgreSQL;PWD=x");
  prefs.save();
  struct stat st {};
  ASSERT_EQ(::stat(Preferences::hivePath(Preferences::PLATFORM, "secret").c_str(), &st), 0);
  // Only the permission bits are compared: 0600 gives the owner read and write and gives nothing
  // to group or others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(PreferencesTest, ReadsHandWrittenHiveWithCommentsAndBlanks) {
  // Comment and blank lines are skipped, and blanks around key and value are trimmed, so "  sdi =
  // /var/trace/  " gives "/var/trace/".
  writeHive("TFTP.output", "# trace folders\n\n  sdi = /var/trace/  \nsdiramfs=/ram/\n");
  const Preferences prefs(Preferences::PLATFORM, "TFTP.output");
  EXPECT_EQ(prefs.get("sdi", "undefined"), "/var/trace/");
  EXPECT_EQ(prefs.get("sdiramfs", "undefined"), "/ram/");
}

TEST_F(PreferencesTest, MissingHiveIsReportedWithItsPath) {
  const std::string text = openError("nothere");
  EXPECT_NE(text.find("nothere.conf"), std::string::npos) << text;
  EXPECT_NE(text.find("No such file"), std::string::npos) << text;
}

TEST_F(PreferencesTest, UnreadableHiveIsReported) {
  // A folder where the file should be cannot be read as a hive.
  std::filesystem::create_directory(m_dir / "folder.conf");
  // Any exception text passes here; only a missing file has its wording checked.
  EXPECT_NE(openError("folder"), "");
}

TEST_F(PreferencesTest, MalformedLineIsReportedWithItsNumber) {
  writeHive("bad", "a = 1\nno equals sign here\n");
  const std::string text = openError("bad");
  EXPECT_NE(text.find("line 2"), std::string::npos) << text;
}

TEST_F(PreferencesTest, HiveNamesCannotLeaveTheFolder) {
  for (const char* name : {"../etc/passwd", "a/b", "", ".hidden"}) {
    SCOPED_TRACE(name);
    // hivePath refuses each of these names by throwing, whether it holds a slash, is empty or
    // starts with a dot.
    EXPECT_THROW(Preferences::hivePath(Preferences::PLATFORM, name), PreferencesException);
  }
  // A kind value other than the named constants is refused the same way.
  EXPECT_THROW(Preferences::hivePath(7, "db"), PreferencesException);
}

TEST_F(PreferencesTest, EntriesThatWouldBreakTheFileAreRefused) {
  Preferences prefs = Preferences::create(Preferences::PLATFORM, "x");
  // A key holding '=', a value holding a line feed or an empty key would each produce a line that
  // cannot be read back as the same entry, so set refuses them.
  EXPECT_THROW(prefs.set("a=b", "v"), PreferencesException);
  EXPECT_THROW(prefs.set("k", "two\nlines"), PreferencesException);
  EXPECT_THROW(prefs.set("", "v"), PreferencesException);
}

}  // namespace
