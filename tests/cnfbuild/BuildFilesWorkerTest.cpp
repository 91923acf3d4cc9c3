// The builder's common step with a real signer (key and certificate made in the test) and a real
// file cache: what is signed (below the limit only), under which name it is cached, the signed
// form placed behind the plain content, removal before insertion, nothing at all for empty
// files, what builds count as signed and encrypted, what each group kind signs and counts; and
// the encryption of a device's file (which file by model, what an empty file does).
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "cnfbuild/ConfigFileBuilder.h"
#include "cnfbuild/FakeBuildHost.h"
#include "cnfbuild/SignedBuilder.h"
#include "generated/imdb/dialrules.h"
#include "generated/imdb/featurecontrolpolicy.h"
#include "generated/imdb/softkeytemplate.h"
#include "generated/imdb/typeportaluri.h"
#include "generated/imdb/ucserviceprofile.h"
#include "servicecore/BuildStatistics.h"
#include "servicecore/FileSigning.h"
#include "support/TempRoot.h"
#include "trust/EnvelopeView.h"
#include "trust/EnvelopeWriter.h"
#include "trust/TrustTestPki.h"
#include "xml/InMemoryTables.h"

namespace {

using qtftp::test::FakeBuildHost;

// Each test gets a builder and host from SignedBuilder, plus one set of buffers that xmlFile fills
// and BuildFilesWorker then reads and writes.
class BuildFilesWorkerTest : public testing::Test {
 protected:
  // Without a started signer no case could produce a signed form, so each test stops here at once.
  void SetUp() override { ASSERT_TRUE(m_signed.started); }

  // A set over m_buffers with an XML file of `length` bytes named `name`.
  BuildFileSet xmlFile(const std::string& name, long length) {
    // length must not exceed the XML buffer's size. Every byte is set to 'a' so that content
    // checks can compare against a known pattern.
    std::memset(m_buffers.xmlbuf.get(), 'a', static_cast<std::size_t>(length));
    BuildFileSet files;
    // The CNF and encrypted slots get their buffers but zero length and no name, so only the XML
    // file is present.
    files.cnf = {"", m_buffers.cnfbuf.get(), 0};
    files.xml = {name, m_buffers.xmlbuf.get(), length};
    files.enc = {"", m_buffers.encbuf.get(), 0};
    return files;
  }
  // Each call uses a fresh EnvelopeWriter and leaves sgnBuffLen at its default, so only the cache
  // shows what the worker did.
  void work(BuildFileSet& files, bool sign, bool update, bool cache, const std::string& id = "") {
    WorkerOptions options;
    options.deviceid = id;
    options.signFile = sign;
    options.update = update;
    options.cacheUpdate = cache;
    EnvelopeWriter env;
    m_builder->BuildFilesWorker(env, files, options);
  }

  // This member is declared first so it is constructed before m_host and m_builder, which take
  // their values from it. Members are initialized in declaration order, so moving it below them
  // would read it before it is built.
  qtftp::test::SignedBuilder m_signed;
  CNFFileBuffer m_buffers;
  FakeBuildHost* m_host = m_signed.host;
  ConfigFileBuilder* m_builder = m_signed.builder.get();
};

// The XML file and the encrypted one alike.
TEST_F(BuildFilesWorkerTest, OnlyFilesBelowTheSigningLimitAreSignedAndCachedSigned) {
  struct Case {
    const char* name;
    long length;
    bool signedForm;
  };
  // The signing limit lies at 1024000 bytes. A file of 1023999 bytes is signed and cached as its
  // name plus ".sgn"; files of 1024000 bytes or more are cached unsigned under the plain name.
  for (const Case& c : {Case{"SKsmall.xml", 1023999, true}, Case{"SKlarge.xml", 1100000, false},
                        Case{"SKlimit.xml", 1024000, false}, Case{"SEPa.xml.enc", 1023999, true},
                        Case{"SEPb.xml.enc", 1024000, false}}) {
    SCOPED_TRACE(c.name);
    BuildFileSet files = xmlFile(c.name, c.length);
    // Files named ".enc" are moved into the encrypted slot, leaving the XML slot empty, so the
    // same limit is checked on that slot too.
    if (std::string(c.name).ends_with(".enc")) {
      std::swap(files.xml, files.enc);
    }
    work(files, true, false, true);
    const std::string sgn = std::string(c.name) + ".sgn";
    EXPECT_EQ(m_host->countCached(sgn), c.signedForm ? 1 : 0);
    EXPECT_EQ(m_host->countCached(c.name), c.signedForm ? 0 : 1);
  }
}

// 4000 bytes of 'a' are signed without a cache update. The worker writes the signed form into the
// XML buffer right after the plain bytes, points the slot's buffer and name at it, and reports its
// length through sgnBuffLen. That length must exceed the 4000 bytes it wraps.
TEST_F(BuildFilesWorkerTest, TheSignedFormLiesBehindThePlainContentAndCarriesIt) {
  BuildFileSet files = xmlFile("DR1.xml", 4000);
  long sgnLength = 0;
  WorkerOptions options;
  options.signFile = true;
  options.sgnBuffLen = &sgnLength;
  EnvelopeWriter env;
  m_builder->BuildFilesWorker(env, files, options);
  ASSERT_GT(sgnLength, 4000);
  EXPECT_EQ(files.xml.name, "DR1.xml.sgn");
  EXPECT_EQ(files.xml.buffer, m_buffers.xmlbuf.get() + 4000);
  const std::vector<unsigned char> image(files.xml.buffer, files.xml.buffer + sgnLength);
  // readEnvelope parses the signed image so the wrapped content can be compared with the original
  // 4000 bytes.
  const auto view = qtftp::test::readEnvelope(image);
  EXPECT_EQ(view.content, std::vector<unsigned char>(4000, 'a'));
  EXPECT_TRUE(m_host->cachedNames().empty()) << "no cache update asked";
}

// Each group kind builds the one file of its key, signed, and counts it when it is inserted,
// not when it replaces the file; the global-settings file counts as one more policy each time
// and as no built file. A group rebuild then counts every file of each kind, although it
// replaces them all.
TEST_F(BuildFilesWorkerTest, GroupKindsSignTheirFileAndCountItWhenInserted) {
  using Kind = BuildStatistics::Kind;
  using qtftp::test::put;
  // Each group table gets one row whose key is the Pkid used by its case below; the portal table
  // gets one row alongside them.
  QTFTPDB_DIALRULES plan;
  plan.pkid_m = "dr1";
  plan.tkdialpattern_m = 2;
  put(qtftpdb_get_dialrules_table(), plan);
  QTFTPDB_SOFTKEYTEMPLATE softkeys;
  softkeys.pkid_m = "sk1";
  put(qtftpdb_get_softkeytemplate_table(), softkeys);
  QTFTPDB_FEATURECONTROLPOLICY policy;
  policy.pkid_m = "fp1";
  put(qtftpdb_get_featurecontrolpolicy_table(), policy);
  QTFTPDB_UCSERVICEPROFILE profile;
  profile.pkid_m = "sp1";
  put(qtftpdb_get_ucserviceprofile_table(), profile);
  QTFTPDB_TYPEPORTALURI portal;
  portal.enum_m = 1;
  portal.name_m = "Care";
  put(qtftpdb_get_typeportaluri_table(), portal);
  struct Case {
    const char* name;
    Type type;
    const char* key;
    const char* file;
    Kind kind;
    bool globalSettings;
  };
  const Case cases[] = {
      {"dial plan", BUILD_DIALPLAN, "dr1", "DRdr1.xml.sgn", Kind::Dialrules, false},
      {"softkey template", BUILD_SOFTKEY_TEMPLATE, "sk1", "SKsk1.xml.sgn", Kind::Softkeys, false},
      {"policy", BUILD_FEATURE_CONTROL_POLICY, "fp1", "FPfp1.xml.sgn", Kind::FeatureControlPolicies,
       false},
      {"service profile", BUILD_SERVICE_PROFILE, "sp1", "SPsp1.cnf.xml.sgn", Kind::ServiceProfiles,
       false},
      {"global settings", BUILD_GLOBALSETTINGS, "", "global-settings.xml.sgn",
       Kind::FeatureControlPolicies, true},
  };
  BuildStatistics& stats = BuildStatistics::instance();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNF_BUILD_INFO info;
    info.Pkid = c.key;
    const int before = stats.count(c.kind);
    m_builder->BuildFiles(c.type, info, false);
    EXPECT_EQ(m_host->countCached(c.file), 1);
    EXPECT_EQ(stats.count(c.kind), before + 1);
    EXPECT_EQ(stats.builtCount(), c.globalSettings ? 0 : 1);
    // The update build replaces the cached file, so the record count stays at one, and only the
    // global-settings case adds to its kind again.
    m_builder->BuildFiles(c.type, info, true);
    EXPECT_EQ(m_host->countCached(c.file), 1) << "replaced";
    EXPECT_EQ(stats.count(c.kind), before + (c.globalSettings ? 2 : 1));
  }
  CNF_BUILD_INFO group;
  group.Pkid = "group-1";
  m_builder->BuildFiles(BUILD_ALL, group, true);
  for (Kind kind : {Kind::Dialrules, Kind::Softkeys, Kind::ServiceProfiles}) {
    EXPECT_EQ(stats.count(kind), 1) << static_cast<int>(kind);
  }
  EXPECT_EQ(stats.count(Kind::FeatureControlPolicies), 2) << "the policy and the global settings";
}

// A 100-byte file is cached first, unsigned. The empty builds that follow, signed, with and
// without update, must neither remove it nor add a record, so exactly one record remains.
TEST_F(BuildFilesWorkerTest, EmptyFilesAreNeitherRemovedNorInserted) {
  BuildFileSet existing = xmlFile("FP1.xml", 100);
  work(existing, false, false, true, "fp1");
  for (bool update : {false, true}) {
    BuildFileSet files = xmlFile("FP1.xml", 0);
    work(files, true, update, true, "fp1");
  }
  EXPECT_EQ(m_host->countCached("FP1.xml"), 1);
}

// Inserts without update add records side by side under one name. An update removes just one of
// them before inserting, so three builds leave two records, and LazyDeviceRemove does not change
// that count.
TEST_F(BuildFilesWorkerTest, InsertWithoutUpdateAddsASecondRecordUpdateReplacesIt) {
  BuildFileSet first = xmlFile("SP1.cnf.xml", 100);
  work(first, false, false, true, "sp1");
  BuildFileSet second = xmlFile("SP1.cnf.xml", 120);
  work(second, false, false, true, "sp1");
  EXPECT_EQ(m_host->countCached("SP1.cnf.xml"), 2);
  BuildFileSet third = xmlFile("SP1.cnf.xml", 130);
  work(third, false, true, true, "sp1");
  EXPECT_EQ(m_host->countCached("SP1.cnf.xml"), 2) << "one removed, one inserted";
  m_host->cache().LazyDeviceRemove();
  EXPECT_EQ(m_host->countCached("SP1.cnf.xml"), 2);
}

// The counts are cumulative over the cases. The plain build signs its XML file (signed 1). The
// encrypted build on model 36 empties the XML slot, so only its encrypted file is signed (signed
// 2) and counted as encrypted (1). The two updates add nothing to either count.
TEST_F(BuildFilesWorkerTest, BuildsThatAreNoUpdatesCountWhatTheySignAndEncryptedFilesApart) {
  struct Case {
    const char* name;
    bool encrypt;
    bool update;
    int signedAfter;
    int encryptedAfter;
  };
  // clang-format off
  const Case cases[] = {
    {"PlainBuilt",       false, false, 1, 0},
    {"EncryptedBuilt",   true,  false, 2, 1},
    {"PlainUpdated",     false, true,  2, 1},
    {"EncryptedUpdated", true,  true,  2, 1},
  };
  // clang-format on
  BuildStatistics& stats = BuildStatistics::instance();
  // The shared statistics are zeroed first, so the expected totals do not depend on earlier tests.
  stats.resetSigned();
  stats.resetEncrypted();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    BuildFileSet files = xmlFile("KXPdev.cnf.xml", 60);
    // The encrypted slot starts with the whole buffer size as its length; in the encrypted cases,
    // encryptConfigFile then sets it.
    files.enc.length = static_cast<long>(CNFFileBuffer::size);
    EnvelopeWriter env;
    if (c.encrypt) {
      ASSERT_TRUE(m_builder->encryptConfigFile(3, std::string(32, 'a'), files, 36, env, 0));
    }
    WorkerOptions options;
    options.deviceid = "dev";
    options.signFile = true;
    options.update = c.update;
    m_builder->BuildFilesWorker(env, files, options);
    EXPECT_EQ(files.enc.name, c.encrypt ? "KXPdev.cnf.xml.enc.sgn" : "");
    EXPECT_EQ(stats.signCount(), c.signedAfter);
    EXPECT_EQ(stats.encryptCount(), c.encryptedAfter);
  }
}

// Models 7 and 8 encrypt the SIP text file and clear its name, while model 36 encrypts the XML
// file and clears that name. The encrypted file takes the source name plus ".enc", and the other
// file's name is kept.
TEST_F(BuildFilesWorkerTest, EncryptionTakesTheSipTextFileForModelsSevenAndEightElseTheXml) {
  const std::string key(32, 'a');  // a configured 128-bit key
  for (int model : {7, 8, 36}) {
    SCOPED_TRACE(model);
    BuildFileSet files;
    files.cnf = {"SIPdev.cnf", m_buffers.cnfbuf.get(), 50};
    files.xml = {"KXPdev.cnf.xml", m_buffers.xmlbuf.get(), 60};
    files.enc = {"", m_buffers.encbuf.get(), static_cast<long>(CNFFileBuffer::size)};
    EnvelopeWriter env;
    ASSERT_TRUE(m_builder->encryptConfigFile(3, key, files, model, env, 0));
    const bool sipText = model != 36;
    EXPECT_EQ(files.enc.name, sipText ? "SIPdev.cnf.enc" : "KXPdev.cnf.xml.enc");
    EXPECT_EQ(files.cnf.name, sipText ? "" : "SIPdev.cnf");
    EXPECT_EQ(files.xml.name, sipText ? "KXPdev.cnf.xml" : "");
    EXPECT_EQ(files.enc.length, sipText ? 64 : 64);
  }
}

// With both source files empty, encryption succeeds and produces no encrypted name. A malformed
// key makes encryptConfigFile return false and leaves every name as it was.
TEST_F(BuildFilesWorkerTest, EncryptionOfAnAbsentFileChangesNothingAndABadKeyFails) {
  BuildFileSet files;
  files.cnf = {"", m_buffers.cnfbuf.get(), 0};
  files.xml = {"", m_buffers.xmlbuf.get(), 0};
  files.enc = {"", m_buffers.encbuf.get(), static_cast<long>(CNFFileBuffer::size)};
  EnvelopeWriter env;
  EXPECT_TRUE(m_builder->encryptConfigFile(3, std::string(32, 'a'), files, 36, env, 0));
  EXPECT_TRUE(files.enc.name.empty());

  files.xml = {"KXPdev.cnf.xml", m_buffers.xmlbuf.get(), 60};
  EnvelopeWriter env2;
  EXPECT_FALSE(m_builder->encryptConfigFile(3, "not-a-key", files, 36, env2, 0));
  EXPECT_EQ(files.xml.name, "KXPdev.cnf.xml") << "names stay as they were";
  EXPECT_TRUE(files.enc.name.empty());
}

}  // namespace
