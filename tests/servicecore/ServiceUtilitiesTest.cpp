// The shared utilities: table lookups, lists, numbers and hexadecimal text, the TFTP-folder
// path of a requested name, the file checks, reads and writes (symbolic links refused), the
// signed variant of a name and the decryption of stored credentials with a real key file.
#include "servicecore/ServiceUtilities.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/crypto/VXMEncryption.h"
#include "support/StoredSecret.h"
#include "support/TempRoot.h"
#include "tests/service/TraceCapture.h"

namespace {

namespace fs = std::filesystem;

TEST(ServiceUtilitiesTest, ArrayMembershipAndPrefixes) {
  const char* prefixes[] = {"fe80", "ff00"};
  const char* names[] = {"KXP", "sip", ""};
  const int numbers[] = {3, 7, 11};
  struct Case {
    const char* name;
    bool got;
    bool want;
  };
  // The size argument bounds the search: 11 sits at index 2, so a size of 2 misses it. Prefix
  // matching requires the whole entry to lead the value, so fe8 does not match fe80. An empty
  // entry is a prefix of anything, and a null value matches nothing.
  const Case cases[] = {
      {"IntFound", isValueInArray(7, numbers, 3), true},
      {"IntBeyondSize", isValueInArray(11, numbers, 2), false},
      {"TextExact", isValueInArray("sip", names, 2), true},
      {"TextCaseMatters", isValueInArray("SIP", names, 2), false},
      {"TextIgnoreCase", isValueInArrayIgnoreCase("SIP", names, 2), true},
      {"PrefixCaseMatters", isValuePrefixInArray("FE80::1", prefixes, 2), false},
      {"PrefixIgnoreCase", isValuePrefixInArrayIgnoreCase("FE80::1", prefixes, 2), true},
      {"PrefixLongerEntry", isValuePrefixInArray("fe8", prefixes, 2), false},
      {"EmptyEntryMatchesAll", isValuePrefixInArray("anything", names, 3), true},
      {"NullValue", isValueInArray(nullptr, names, 3), false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.got, c.want) << c.name;
  }
}

TEST(ServiceUtilitiesTest, ListsNumbersAndBraces) {
  const std::string two[] = {"a", "b"};
  const std::string one[] = {"x"};
  const int ints[] = {1, -2, 30};
  // With quoting on, each item is wrapped in single quotes. A count of 0 then gives an empty
  // quoted pair, while without quoting it gives an empty string. The integer overload joins the
  // values as-is.
  EXPECT_EQ(buildCsvFromArray(two, 2, true), "'a','b'");
  EXPECT_EQ(buildCsvFromArray(two, 2, false), "a,b");
  EXPECT_EQ(buildCsvFromArray(one, 1, true), "'x'");
  EXPECT_EQ(buildCsvFromArray(two, 0, true), "''");
  EXPECT_EQ(buildCsvFromArray(two, 0, false), "");
  EXPECT_EQ(buildCsvFromArray(ints, 3), "1,-2,30");
  EXPECT_EQ(stringFromLong(-42), "-42");
  EXPECT_EQ(stringFromLong(0), "0");
  // toMSString wraps its text in braces, and the empty string becomes {}.
  EXPECT_EQ(toMSString("abc-1"), "{abc-1}");
  EXPECT_EQ(toMSString(""), "{}");
}

TEST(ServiceUtilitiesTest, BinToHexRespectsTheHexLength) {
  const unsigned char bin[] = {0x0A, 0xFF};
  struct Case {
    unsigned hexLen;
    unsigned result;
    const char* text;
  };
  // hexLen is the room for hex digits, and the result is the number of digits written. With 4,
  // both bytes fit as 0aff; 5 still writes 4 digits; 2 fits only 0a. The buffer is prefilled with
  // # so EXPECT_STREQ would expose a missing terminator.
  for (const Case& c : {Case{4, 4, "0aff"}, Case{5, 4, "0aff"}, Case{2, 2, "0a"}}) {
    SCOPED_TRACE(c.hexLen);
    char hex[8];
    std::fill(std::begin(hex), std::end(hex), '#');
    EXPECT_EQ(bin_to_hex(bin, 2, hex, c.hexLen), c.result);
    EXPECT_STREQ(hex, c.text);
  }
  char hex[4];
  // A null input or output buffer writes nothing and returns 0.
  EXPECT_EQ(bin_to_hex(nullptr, 2, hex, 4), 0u);
  EXPECT_EQ(bin_to_hex(bin, 2, nullptr, 4), 0u);
}

TEST(ServiceUtilitiesTest, HandleUnSignedAppendsOnce) {
  std::string name = "KXPDefault.cnf";
  // .sgn is added only when the name does not already end with it. The second call returns false
  // and changes nothing. sgn without its dot is not the suffix, while .sgn alone already is.
  EXPECT_TRUE(handleUnSigned(name));
  EXPECT_EQ(name, "KXPDefault.cnf.sgn");
  EXPECT_FALSE(handleUnSigned(name));
  EXPECT_EQ(name, "KXPDefault.cnf.sgn");
  std::string shortName = "sgn";
  EXPECT_TRUE(handleUnSigned(shortName));
  EXPECT_EQ(shortName, "sgn.sgn");
  std::string suffixOnly = ".sgn";
  EXPECT_FALSE(handleUnSigned(suffixOnly));
  EXPECT_EQ(suffixOnly, ".sgn");
}

class ServiceFilesTest : public ::testing::Test {
 protected:
  // m_tftp is created inside the temporary root, at the folder the helpers resolve requested names
  // against.
  ServiceFilesTest() : m_tftp(m_root.makeDir("/usr/local/vx/tftp")) {}
  fs::path file(const std::string& name, const std::string& content) const {
    const fs::path path = m_tftp / name;
    // The temporary ofstream is flushed and closed at the end of the statement, so the file is
    // complete before the path is returned.
    std::ofstream(path, std::ios::binary) << content;
    return path;
  }
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }

  qtftp::test::TempRoot m_root;
  fs::path m_tftp;
};

TEST_F(ServiceFilesTest, GetNameBuildsPathsOnlyFromSafeNames) {
  char out[kGetNameBufferSize];
  // GetName returns the buffer it filled, holding the serving folder joined with the requested
  // name.
  EXPECT_EQ(GetName(out, "KXP0011.cnf.xml"), out);
  EXPECT_EQ(std::string(out), (m_tftp / "KXP0011.cnf.xml").string());
  // An unsafe name leaves the buffer empty. validateAccess then reports 1 for that empty path, the
  // same result as a missing file.
  for (const char* bad : {"../etc/passwd", "/etc/passwd", "a\nb", ""}) {
    SCOPED_TRACE(bad);
    GetName(out, bad);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(validateAccess(out), 1);
  }
  // A 600-character name is cut to the buffer size minus one, which leaves room for the
  // terminator.
  const std::string longName(600, 'n');
  GetName(out, longName.c_str());
  EXPECT_EQ(std::string(out).size(), kGetNameBufferSize - 1);
}

TEST_F(ServiceFilesTest, ValidateAccessResults) {
  fs::path readable = file("ok.txt", "x");
  fs::path missing = m_tftp / "missing.txt";
  fs::path outside = m_root.path() / "secret.txt";
  std::ofstream(outside) << "s";
  fs::path link = m_tftp / "link.txt";
  // The link sits inside the serving folder but points to a file in the temporary root, outside
  // that folder.
  fs::create_symlink(outside, link);
  EXPECT_EQ(validateAccess(readable.string().data()), 0);
  EXPECT_EQ(validateAccess(missing.string().data()), 1);
  // Results differ by cause: 0 for readable, 1 for missing, 2 for denied, and a link comes back as
  // ELOOP plus 100.
  EXPECT_EQ(validateAccess(link.string().data()), ELOOP + 100);

  // Access denied needs an account without privileges: checked in a child that drops root.
  fs::path locked = file("locked.txt", "x");
  fs::permissions(locked, fs::perms::none);
  // The file is made unreadable, and the root is opened to everyone so the unprivileged child can
  // still reach the file.
  fs::permissions(m_root.path(), fs::perms::all);
  const pid_t pid = ::fork();
  if (pid == 0) {
    // Root would pass the permission check, so a root child switches to uid 65534 first. Exit code
    // 90 marks a failed switch. Otherwise the exit status carries validateAccess's result, which
    // must be 2.
    if (::geteuid() == 0 && ::setuid(65534) != 0) {
      ::_exit(90);
    }
    ::_exit(validateAccess(locked.string().data()));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 2);
}

// A link to a folder elsewhere is a way out of the serving folder however deep it sits in the
// path: no helper reads or writes through it, while a real subfolder is served as usual.
TEST_F(ServiceFilesTest, NoHelperLeavesTheServingFolderThroughALinkedFolder) {
  const fs::path elsewhere = m_root.makeDir("/elsewhere");
  std::ofstream(elsewhere / "secret.txt") << "s";
  // The link is a middle part of the path, not its last one, so checking only the final name would
  // not catch it.
  fs::create_symlink(elsewhere, m_tftp / "escape");
  fs::create_directory(m_tftp / "real");
  std::ofstream(m_tftp / "real" / "ok.txt") << "ok";
  const std::string through = (m_tftp / "escape" / "secret.txt").string();
  const std::string inside = (m_tftp / "real" / "ok.txt").string();

  EXPECT_EQ(validateAccess(std::string(inside).data()), 0);
  // Anything above 100 is an open failure carried with the 100 offset.
  EXPECT_GT(validateAccess(std::string(through).data()), 100);
  unsigned char buffer[4];
  EXPECT_FALSE(WriteToBuffer(through.c_str(), 4, buffer));
  const auto* bytes = reinterpret_cast<const unsigned char*>("new");
  EXPECT_FALSE(WriteToFile((m_tftp / "escape" / "planted.txt").c_str(), 3, bytes));
  // The failed write is also checked on disk: nothing was created in the folder the link points
  // to.
  EXPECT_FALSE(fs::exists(elsewhere / "planted.txt"));
  const int fd = openServingFile(through.c_str(), O_RDONLY);
  EXPECT_EQ(fd, -1);
  // Either errno is accepted; the test requires only that the open fails.
  EXPECT_TRUE(errno == EXDEV || errno == ELOOP) << errno;
}

TEST_F(ServiceFilesTest, WriteToBufferReadsAndZeroFills) {
  fs::path ten = file("ten.bin", "0123456789");
  unsigned char buffer[16];
  // The 0xee fill makes the zero-filling of bytes 10 to 15 visible.
  std::fill(std::begin(buffer), std::end(buffer), 0xee);
  ASSERT_TRUE(WriteToBuffer(ten.c_str(), 16, buffer));
  EXPECT_EQ(std::string(buffer, buffer + 10), "0123456789");
  for (int i = 10; i < 16; ++i) {
    EXPECT_EQ(buffer[i], 0) << i;
  }
  // A length shorter than the file reads just that many bytes.
  ASSERT_TRUE(WriteToBuffer(ten.c_str(), 4, buffer));
  EXPECT_EQ(std::string(buffer, buffer + 4), "0123");

  fs::path link = m_tftp / "link.bin";
  fs::create_symlink(ten, link);
  // A link is refused even when it points to a file inside the folder. A null or empty name, a
  // zero length and a null buffer are refused too.
  EXPECT_FALSE(WriteToBuffer(link.c_str(), 16, buffer));
  EXPECT_FALSE(WriteToBuffer((m_tftp / "missing").c_str(), 16, buffer));
  EXPECT_FALSE(WriteToBuffer(nullptr, 16, buffer));
  EXPECT_FALSE(WriteToBuffer(ten.c_str(), 0, buffer));
  EXPECT_FALSE(WriteToBuffer(ten.c_str(), 16, nullptr));
  EXPECT_FALSE(WriteToBuffer("", 16, buffer));
}

TEST_F(ServiceFilesTest, WriteToFileCreatesTruncatesAndRefusesLinks) {
  const auto* bytes = reinterpret_cast<const unsigned char*>("hello world");
  fs::path target = m_tftp / "out.txt";
  // A zero length returns false and creates no file.
  EXPECT_FALSE(WriteToFile(target.c_str(), 0, bytes));
  EXPECT_FALSE(fs::exists(target));
  ASSERT_TRUE(WriteToFile(target.c_str(), 11, bytes));
  EXPECT_EQ(read(target), "hello world");
  // The second, shorter write truncates: hello world becomes hello, with nothing of the old tail
  // left.
  ASSERT_TRUE(WriteToFile(target.c_str(), 5, bytes));
  EXPECT_EQ(read(target), "hello");

  fs::path outside = m_root.path() / "outside.txt";
  std::ofstream(outside) << "keep";
  fs::path link = m_tftp / "planted.txt";
  fs::create_symlink(outside, link);
  // Writing through the planted link fails, and the outside file keeps its content. A missing
  // parent directory is not created.
  EXPECT_FALSE(WriteToFile(link.c_str(), 5, bytes));
  EXPECT_EQ(read(outside), "keep");
  EXPECT_FALSE(WriteToFile("", 5, bytes));
  EXPECT_FALSE(WriteToFile((m_tftp / "no/such/dir").c_str(), 5, bytes));
}

class DecryptCredentialsTest : public ServiceFilesTest {
 protected:
  void writeKey() const {
    // Joining an absolute path would replace the temporary root, so the first character of
    // kKeyFile is dropped to place the key file under the root.
    const fs::path key = m_root.path() / std::string(VXMEncryption::kKeyFile).substr(1);
    fs::create_directories(key.parent_path());
    unsigned char material[VXMEncryption::kKeyFileSize];
    // The key file gets random bytes of exactly the expected size.
    RAND_bytes(material, sizeof material);
    std::ofstream(key, std::ios::binary).write(reinterpret_cast<char*>(material), sizeof material);
  }
  static std::string stored(const std::string& clear) { return qtftp::test::storedForm(clear); }
  // decryptCredentials' answer: the clear text, or "<failed>".
  static std::string decrypt(std::string hex) {
    // clear starts null, so std::free does nothing if the call left it unset. On success the clear
    // text is copied out before being freed.
    unsigned char* clear = nullptr;
    const bool ok = decryptCredentials(reinterpret_cast<unsigned char*>(hex.data()), &clear);
    std::string out = ok ? reinterpret_cast<char*>(clear) : "<failed>";
    std::free(clear);
    return out;
  }

  qtftp::test::TraceCapture m_trace;
};

TEST_F(DecryptCredentialsTest, StoredCredentialsDecryptAndNeverReachTheTrace) {
  writeKey();
  const std::string hex = stored("Ph0ne-Service-Pass");
  EXPECT_EQ(decrypt(hex), "Ph0ne-Service-Pass");
  std::string altered = hex;
  // Changing the character at index 10 to a different hex digit alters the stored form, and
  // decryption must then fail.
  altered[10] = altered[10] == '0' ? '1' : '0';
  EXPECT_EQ(decrypt(altered), "<failed>");
  EXPECT_EQ(decrypt("zz"), "<failed>");
  // The trace must hold some lines, so the absence checks below cannot pass on an empty capture.
  // Neither stored text nor the clear password may appear in it.
  ASSERT_FALSE(m_trace.lines().empty());
  EXPECT_FALSE(m_trace.contains(hex.substr(0, 16)));
  EXPECT_FALSE(m_trace.contains(altered.substr(0, 16)));
  EXPECT_FALSE(m_trace.contains("Ph0ne"));
}

TEST_F(DecryptCredentialsTest, OverlongTextIsRefusedBeforeTheCryptoUtility) {
  writeKey();
  // Longest accepted length still decrypts when it holds a real value.
  const std::string clear(MaxPassLength / 2 - 29 - 1, 'c');
  EXPECT_EQ(decrypt(stored(clear)), clear);
  // A text one character over MaxPassLength fails and leaves this message in the trace.
  EXPECT_EQ(decrypt(std::string(MaxPassLength + 1, 'a')), "<failed>");
  EXPECT_TRUE(m_trace.contains("decryptCredentials(), hex password length too long"));
}

TEST_F(DecryptCredentialsTest, NoKeyFileNoClearText) {
  // writeKey is not called, so no key file exists under the root and even well-formed hex fails.
  EXPECT_EQ(decrypt(std::string(64, 'a')), "<failed>");
}

}  // namespace
