// The trust-list update on a table of real certificates and this node's certificate files:
// which records go into which file and role, the decision to rewrite by stored hashes, the
// backup copy and its pruning, phone SAST recovery certificates, the recovery trust list, and
// failures (signing, writing) that leave the previous files, cache entries and hashes in place;
// what the update asks of its host for serving, in order, and what a load from disk makes of
// whatever stands at a list's name.
#include "trust/ITLFileUpdate.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>

#include "generated/imdb/certificate.h"
#include "generated/imdb/certificateservicecertificatemap.h"
#include "generated/imdb/processnode.h"
#include "generated/imdb/processnodeservice.h"
#include "imdb/StrDict.h"
#include "notify/CQtftpChangeNotifyServer.h"
#include "platform/trace/SDIMasks.h"
#include "service/TraceCapture.h"
#include "servicecore/RunningService.h"
#include "support/ClusterRows.h"
#include "support/ClusterSecuritySwitch.h"
#include "support/FifoRelease.h"
#include "support/ServiceAccount.h"
#include "support/TempRoot.h"
#include "tftp/TFTPCache.h"
#include "trust/EnvelopeView.h"
#include "trust/ExpectedRecord.h"
#include "trust/ITLFileFlags.h"
#include "trust/ITLRecordSelection.h"
#include "trust/TrustListScene.h"
#include "trust/TrustListView.h"
#include "trust/TrustTestPki.h"
#include "xml/CXMLStatic.h"
#include "xml/Global.h"

namespace qtftp::test {
namespace {

namespace fs = std::filesystem;
using Calls = FakeHost::Calls;

class ITLFileUpdateTest : public testing::Test, protected TrustListScene {
 protected:
  void SetUp() override { setUpScene(m_root.path()); }
  void TearDown() override { tearDownScene(); }

  fs::path tftp(const char* name) { return m_root.path() / "usr/local/vx/tftp" / name; }

  std::vector<RecordFacts> recordsOf(const char* name) {
    const auto file = readBytes(tftp(name));
    std::vector<RecordFacts> facts;
    for (const auto& record : splitRecords(readEnvelope(file).content)) {
      facts.push_back(factsOf(record));
    }
    return facts;
  }

  static bool holds(const std::vector<RecordFacts>& records, X509* cert, int role) {
    const auto der = toDer(cert);
    for (const auto& r : records) {
      if (r.role == role && r.der == der) {
        return true;
      }
    }
    return false;
  }

  TempRoot m_root;
};

TEST_F(ITLFileUpdateTest, OwnFilesAloneGiveSastServerAndTvsRecords) {
  ASSERT_TRUE(m_update.updateITLFile(false));
  // Lists written anew go into the cache under the caller's hold on serving, never a hold of the
  // update's own.
  EXPECT_EQ(m_host.takeCalls(), Calls({"cache", "cache"}));
  const auto main = recordsOf("ITLFile.tlv");
  ASSERT_EQ(main.size(), 3u);
  EXPECT_EQ(main[0].role, 21);  // TVS from its file, as a hash
  EXPECT_TRUE(main[0].hasHash);
  EXPECT_FALSE(main[0].hasCertificate);
  EXPECT_TRUE(holds(main, m_own.get(), 0));
  EXPECT_TRUE(holds(main, m_own.get(), 3));
  EXPECT_EQ(recordsOf("ITLEXTFile.tlv").size(), 3u);

  const auto file = readBytes(tftp("ITLFile.tlv"));
  const EnvelopeView view = readEnvelope(file);
  EXPECT_EQ(view.one(1), (std::vector<unsigned char>{1, 2}));
  const auto& signer = view.one(4);
  EXPECT_EQ(std::string(signer.begin(), signer.end() - 1),
            "CN=ITLRECOVERY_node1;OU=VTG;O=Example;C=US");
  EXPECT_EQ(m_host.cached("ITLFile.tlv"), file);
  EXPECT_EQ(m_host.cached("ITLEXTFile.tlv"), readBytes(tftp("ITLEXTFile.tlv")));
  EXPECT_EQ(m_host.alarms, 1);
  EXPECT_TRUE(ITLFileFlags::ITLFileHashMatches(hashText(file)));

  std::string lowerHash = hashText(file);
  for (char& c : lowerHash) {
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  EXPECT_TRUE(fs::exists(m_root.path() / "usr/local/vx/tftp_backup" / (lowerHash + "ITLFile.tlv")));
  EXPECT_FALSE(fs::exists(m_root.path() / "partB")) << "not an upgrade";
}

TEST_F(ITLFileUpdateTest, RewritesOnlyWhatChanged) {
  ASSERT_TRUE(m_update.updateITLFile(false));
  const auto main = readBytes(tftp("ITLFile.tlv"));
  const auto ext = readBytes(tftp("ITLEXTFile.tlv"));
  m_host.takeCalls();

  // Unchanged: nothing rewritten, no alarm, both files loaded from disk into the cache, each with
  // serving held by the update around its load.
  ASSERT_TRUE(m_update.updateITLFile(false));
  EXPECT_EQ(readBytes(tftp("ITLFile.tlv")), main);
  EXPECT_EQ(readBytes(tftp("ITLEXTFile.tlv")), ext);
  EXPECT_EQ(m_host.alarms, 1);
  EXPECT_EQ(m_host.cached("ITLFile.tlv"), main);
  EXPECT_EQ(m_host.takeCalls(),
            Calls({"throttle", "cache", "listen", "throttle", "cache", "listen"}));

  // A deleted main file is written again; the extended one stays.
  fs::remove(tftp("ITLFile.tlv"));
  ASSERT_TRUE(m_update.updateITLFile(false));
  EXPECT_TRUE(fs::exists(tftp("ITLFile.tlv")));
  EXPECT_EQ(readBytes(tftp("ITLEXTFile.tlv")), ext);
  EXPECT_EQ(m_host.alarms, 2);
  EXPECT_EQ(m_host.takeCalls(), Calls({"cache", "throttle", "cache", "listen"}));

  // A file changed on disk behind the service's back is written again.
  writeText(tftp("ITLEXTFile.tlv"), "tampered");
  ASSERT_TRUE(m_update.updateITLFile(false));
  EXPECT_EQ(recordsOf("ITLEXTFile.tlv").size(), 3u);
  EXPECT_EQ(m_host.takeCalls(), Calls({"throttle", "cache", "listen", "cache"}));

  // A changed signature-algorithm parameter forces both files.
  const auto mainBefore = readBytes(tftp("ITLFile.tlv"));
  const auto extBefore = readBytes(tftp("ITLEXTFile.tlv"));
  setParameters({{"TFTPFileSignatureAlgorithm", 2}});
  EnvelopeWriter::stop();
  ASSERT_TRUE(EnvelopeWriter::start());
  ASSERT_TRUE(m_update.updateITLFile(false));
  EXPECT_NE(readBytes(tftp("ITLFile.tlv")), mainBefore);
  EXPECT_NE(readBytes(tftp("ITLEXTFile.tlv")), extBefore);
  EXPECT_EQ(readEnvelope(readBytes(tftp("ITLFile.tlv"))).one(8), std::vector<unsigned char>{2});
  EXPECT_EQ(readEnvelope(readBytes(tftp("ITLEXTFile.tlv"))).one(8), std::vector<unsigned char>{2});
  EXPECT_EQ(ITLFileFlags::TFTPDigestAlgorithmType(), 2);
  EXPECT_EQ(m_host.takeCalls(), Calls({"cache", "cache"}));

  // After a reset made the files with the ordinary signer, the recovery signer rewrites both.
  ITLFileFlags::SetITLRecoveryFileFlag(0);
  const int alarms = m_host.alarms;
  ASSERT_TRUE(m_update.updateITLFile(false));
  EXPECT_EQ(m_host.alarms, alarms + 1);
  EXPECT_EQ(ITLFileFlags::ITLRecoveryFileFlag(), 1);
  EXPECT_EQ(m_host.takeCalls(), Calls({"cache", "cache"}));
}

TEST_F(ITLFileUpdateTest, SelectionPerServiceRole) {
  auto otherNode = addRow("c-other", kServiceTelvane, "node2", "node2");
  auto otherMultiSan = addRow("c-multi", kServiceTelvane, "node3", "node3", 2);
  // This node by its full name, in capitals.
  auto tvsHere = addRow("c-tvs", kServiceTvs, "NODE1.example.com", "tvs-row");
  auto capfElsewhere = addRow("c-capf", kServiceCapf, "node7", "capf7");
  auto recovery = addRow("c-rec", kServiceItlRecovery, "node2", "ITLRECOVERY_node2");
  auto plainSeventeen = addRow("c-17", kServiceItlRecovery, "node2", "something");
  auto ignored = addRow("c-web", 5, "node1", "web");
  ASSERT_TRUE(m_update.updateITLFile(false));

  const auto main = recordsOf("ITLFile.tlv");
  const auto ext = recordsOf("ITLEXTFile.tlv");
  EXPECT_FALSE(holds(main, otherNode.get(), 3)) << "another node's server certificate";
  EXPECT_TRUE(holds(ext, otherNode.get(), 3)) << "goes into the extended list only";
  EXPECT_FALSE(holds(ext, otherMultiSan.get(), 3));
  EXPECT_TRUE(holds(main, recovery.get(), 0));
  EXPECT_TRUE(holds(ext, recovery.get(), 0));
  EXPECT_FALSE(holds(main, plainSeventeen.get(), 0));
  EXPECT_FALSE(holds(ext, capfElsewhere.get(), 4)) << "not the active CAPF node";
  EXPECT_FALSE(holds(ext, ignored.get(), 3));
  // The TVS row of this node stands in for the TVS file: one TVS record, as a hash.
  int tvs = 0;
  for (const auto& r : main) {
    tvs += r.role == 21 ? 1 : 0;
  }
  EXPECT_EQ(tvs, 1);
}

// This node's TVS certificate comes from its file unless the database holds it: a TVS row of
// this node (by its name or by its address) or a multi-SAN one stands in for the file.
TEST_F(ITLFileUpdateTest, TvsFileIsReadOnlyWithoutATvsRowOfThisNode) {
  struct Case {
    const char* name;
    const char* server;
    const char* address;
    int distribution;
    bool fileRead;
  };
  const Case cases[] = {
      {"another node's row", "node5", "", 1, true},
      {"this node by its name", "Node1", "", 1, false},
      {"this node by its address", "tvs-host", "NODE1", 1, false},
      {"a multi-SAN row of another node", "node5", "", 2, false},
  };
  const auto holdsRecord = [&](const char* name, const TestCert& cert) {
    const auto file = readBytes(tftp(name));
    const RecordElements wanted = expectedElements(cert.names(), 21, RecordShape::Hash);
    for (const auto& record : splitRecords(readEnvelope(file).content)) {
      if (elementsOf(record) == wanted) {
        return true;
      }
    }
    return false;
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qtftpdb_get_certificate_table().clear();
    qtftpdb_get_certificateservicecertificatemap_table().clear();
    const TestCert row = addRow("c-tvs" + std::to_string(++n), kServiceTvs, c.server, "tvs-row",
                                c.distribution, c.address);
    ASSERT_TRUE(m_update.updateITLFile(true));
    for (const char* name : {"ITLFile.tlv", "ITLEXTFile.tlv"}) {
      SCOPED_TRACE(name);
      EXPECT_TRUE(holdsRecord(name, row));
      EXPECT_EQ(holdsRecord(name, m_ownTvs), c.fileRead);
    }
  }
}

TEST_F(ITLFileUpdateTest, RollbackReducesServerAndTvsRecordsButNotSast) {
  Global::setRollbackToPreRookmoorFlag("T");
  qtftp::test::setClusterSecure(true);
  ASSERT_TRUE(m_update.updateITLFile(false));
  for (const auto& r : recordsOf("ITLFile.tlv")) {
    SCOPED_TRACE(r.role);
    EXPECT_NE(r.role, 3) << "a secure cluster's server role is 2";
    EXPECT_EQ(r.reduced, r.role == 2 || r.role == 21);
  }
}

TEST_F(ITLFileUpdateTest, PhoneSastRecoveryCertificatesJoinBothFiles) {
  auto phoneSast = addRow("c-ps", kServicePhoneSast, "node2", "ITLRECOVERY_phone");
  auto otherPhoneSast = addRow("c-ps2", kServicePhoneSast, "node2", "plain-phone-sast");
  ASSERT_TRUE(m_update.updateITLFile(false));
  EXPECT_TRUE(holds(recordsOf("ITLFile.tlv"), phoneSast.get(), 0));
  EXPECT_TRUE(holds(recordsOf("ITLEXTFile.tlv"), phoneSast.get(), 0));
  EXPECT_FALSE(holds(recordsOf("ITLFile.tlv"), otherPhoneSast.get(), 0));
}

// Phone SAST recovery certificates join a list while the running size stays within 65,536
// bytes: a record that brings it to the limit joins, one that brings it one byte past ends the
// additions, its length counted.
TEST_F(ITLFileUpdateTest, PhoneSastCertificatesJoinOnlyWithinTheSizeLimit) {
  addRow("c-a", kServicePhoneSast, "node2", "ITLRECOVERY_a");
  addRow("c-b", kServicePhoneSast, "node2", "ITLRECOVERY_b");
  const std::vector<std::string> ids = {"c-a", "c-b"};
  ITLRecordList room;
  int size = 0;
  ASSERT_TRUE(FillPhoneSASTCerts(room, ids, size));
  ASSERT_EQ(room.size(), 2u);
  const int a = static_cast<int>(room[0]->itldata().size());
  const int b = static_cast<int>(room[1]->itldata().size());
  EXPECT_EQ(size, a + b);
  constexpr int kLimit = 65536;
  const struct {
    const char* name;
    int start;
    std::size_t joined;
    int end;
  } cases[] = {
      {"both to the limit", kLimit - a - b, 2, kLimit},
      {"the second one past", kLimit - a - b + 1, 1, kLimit + 1},
      {"the first to the limit", kLimit - a, 1, kLimit + b},
      {"the first one past", kLimit - a + 1, 0, kLimit + 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ITLRecordList list;
    int running = c.start;
    EXPECT_TRUE(FillPhoneSASTCerts(list, ids, running));
    ASSERT_EQ(list.size(), c.joined);
    if (c.joined > 0) {
      EXPECT_EQ(list[0]->subjectName(), room[0]->subjectName());
    }
    EXPECT_EQ(running, c.end);
  }
}

// An upgraded node (its inactive partition holds a trust-list folder) also writes the trust list
// the older release reads: the database's records and this node's own, every server and TVS
// record reduced, this node's SAST record and the CAPF hash whole; another node's server
// certificate only while the cluster is not secure. The backup copy holds the database's CAPF
// and TVS records alone. Both are signed as "ITLFile.tlv" by the recovery signer. Every
// certificate has names, keys and addresses of its own, so each record shows whose it is.
TEST_F(ITLFileUpdateTest, UpgradedNodeWritesTheInactivePartitionAndTheBackupRecordByRecord) {
  m_root.makeDir("/partB/usr/local/vx/tftp");
  ASSERT_TRUE(Global::IsUpgradeFromPreRookmoor());
  qtftpdb_get_processnode_table().clear();
  qtftpdb_get_processnodeservice_table().clear();
  ASSERT_TRUE(
      qtftpdb_get_processnode_table().insert("pn-7", rows::processNode("pn-7", "node7"), nullptr));
  ASSERT_TRUE(qtftpdb_get_processnodeservice_table().insert(
      "pns-7", rows::nodeService("pns-7", "pn-7", 19, true), nullptr));
  CXMLStatic::XMLProcessNodeCache.Clear();
  Global::Get_pub_host_name();

  const TestCert other = addRow("c-other", kServiceTelvane, "node2", "node2");
  const TestCert otherEcdsa = addRow("c-ecdsa", kServiceTelvaneEcdsa, "node4", "node4-ec");
  addRow("c-multi", kServiceTelvane, "node3", "node3", 2);
  // The publisher by its full name, in capitals: the certificate's server name is what names it.
  const TestCert capf = addRow("c-capf", kServiceCapf, "Node7.Example.com", "capf7");
  const TestCert tvs = addRow("c-tvs", kServiceTvs, "node5", "tvs-node5");
  const TestCert recovery = addRow("c-rec", kServiceItlRecovery, "node2", "ITLRECOVERY_node2");
  const TestCert phoneSast = addRow("c-ps", kServicePhoneSast, "node2", "ITLRECOVERY_phone");
  const TestCert ownEcdsa =
      ownCert("Telvane-ECDSA/certs/Telvane-ECDSA.pem", "node1-ec", /*ec=*/true);
  const fs::path inactive = m_root.path() / "partB/usr/local/vx/tftp/ITLFile.tlv";

  // The records of a signed copy, each with its elements; the envelope is the trust list's.
  const auto recordsIn = [&](const fs::path& path) {
    const auto file = readBytes(path);
    const EnvelopeView view = readEnvelope(file);
    EXPECT_EQ(view.one(14), withNul("ITLFile.tlv")) << path;
    const auto& signer = view.one(4);
    EXPECT_EQ(std::string(signer.begin(), signer.end() - (signer.empty() ? 0 : 1)),
              "CN=ITLRECOVERY_node1;OU=VTG;O=Example;C=US")
        << path;
    std::vector<RecordElements> records;
    for (const auto& record : splitRecords(view.content)) {
      records.push_back(elementsOf(record));
    }
    return records;
  };
  using enum RecordShape;
  // In file order.
  struct Expected {
    const TestCert& cert;
    int role;
    RecordShape shape;
  };
  const auto check = [&](const fs::path& path, const std::vector<Expected>& expected) {
    const auto records = recordsIn(path);
    ASSERT_EQ(records.size(), expected.size()) << path;
    for (std::size_t i = 0; i < expected.size(); ++i) {
      SCOPED_TRACE(std::to_string(i) + ": " + expected[i].cert.subject + " in role " +
                   std::to_string(expected[i].role));
      EXPECT_EQ(records[i],
                expectedElements(expected[i].cert.names(), expected[i].role, expected[i].shape));
    }
  };
  const auto backupOf = [&] {
    std::string name = hashText(readBytes(tftp("ITLFile.tlv"))) + "ITLFile.tlv";
    std::transform(name.begin(), name.end() - 11, name.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return m_root.path() / "usr/local/vx/tftp_backup" / name;
  };
  const std::vector<Expected> backup = {
      {capf, 4, Hash},
      {tvs, 21, Reduced},
  };

  const std::vector<Expected> secureInactive = {
      {capf, 4, Hash},         {tvs, 21, Reduced},  {m_ownTvs, 21, Reduced},
      {m_own, 0, Certificate}, {m_own, 2, Reduced}, {ownEcdsa, 2, Reduced},
  };
  struct Case {
    const char* name;
    bool secure;
    bool rollback;
    std::vector<Expected> inactive;
    std::vector<Expected> main;  // empty: not looked at
    std::vector<Expected> ext;
  };
  const Case cases[] = {
      {"not secure",
       false,
       false,
       {{other, 3, Reduced},
        {otherEcdsa, 3, Reduced},
        {capf, 4, Hash},
        {tvs, 21, Reduced},
        {m_ownTvs, 21, Reduced},
        {m_own, 0, Certificate},
        {m_own, 3, Reduced},
        {ownEcdsa, 3, Reduced}},
       {{capf, 4, Hash},
        {tvs, 21, Hash},
        {recovery, 0, Certificate},
        {m_ownTvs, 21, Hash},
        {m_own, 0, Certificate},
        {m_own, 3, Certificate},
        {ownEcdsa, 3, Certificate},
        {phoneSast, 0, Certificate}},
       {{other, 3, Certificate},
        {otherEcdsa, 3, Certificate},
        {capf, 4, Certificate},
        {tvs, 21, Hash},
        {recovery, 0, Certificate},
        {m_ownTvs, 21, Hash},
        {m_own, 0, Certificate},
        {m_own, 3, Certificate},
        {ownEcdsa, 3, Certificate},
        {phoneSast, 0, Certificate}}},
      {"secure: other nodes' server certificates stay out of the inactive copy",
       true,
       false,
       secureInactive,
       {},
       {}},
      // The older release reads only reduced server and TVS records in any case.
      {"roll-back prepared: the same inactive copy", true, true, secureInactive, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    qtftp::test::setClusterSecure(c.secure);
    Global::setRollbackToPreRookmoorFlag(c.rollback ? "T" : "F");
    ASSERT_TRUE(m_update.updateITLFile(true));
    check(inactive, c.inactive);
    struct stat st {};
    ASSERT_EQ(::stat(inactive.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    check(backupOf(), backup);
    if (!c.main.empty()) {
      check(tftp("ITLFile.tlv"), c.main);
      check(tftp("ITLEXTFile.tlv"), c.ext);
    }
  }

  // Written on every update, also one that rewrites nothing else (and so writes no backup).
  fs::remove(inactive);
  const auto backups = [&] {
    return std::distance(fs::directory_iterator(m_root.path() / "usr/local/vx/tftp_backup"),
                         fs::directory_iterator());
  };
  const auto before = backups();
  const int alarms = m_host.alarms;
  ASSERT_TRUE(m_update.updateITLFile(false));
  EXPECT_EQ(m_host.alarms, alarms);
  EXPECT_EQ(backups(), before);
  check(inactive, secureInactive);
}

// The first trust list prepared marks database replication done, once: configuration files
// cached by then were built before it and are rebuilt (one replication-done event); with none
// cached there is nothing to rebuild. A trust list that cannot be prepared marks nothing.
TEST_F(ITLFileUpdateTest, FirstPreparedTrustListMarksReplicationDoneAndRebuildsCachedFiles) {
  class Service : public RunningService {
   public:
    explicit Service(bool cached) : m_cached(cached) {}
    void handleException(const odbc::SQLException&) override {}
    void handleException() override {}
    void updateITLresetNotifyDB(int) override {}
    bool configFilesCached() override { return m_cached; }

   private:
    const bool m_cached;
  };
  const auto replicationDoneEvents = [] {
    int count = 0;
    CHANGE_NOTIFY type{};
    CNF_BUILD_INFO info;
    CNF_OFFCLUSTER_INFO offCluster;
    while (CQtftpChangeNotifyServer::instance()->GetEvent(type, info, offCluster)) {
      count += type == CN_DBREPDONE ? 1 : 0;
    }
    return count;
  };
  struct Case {
    const char* name;
    bool cached;
    bool prepared;
    int events;
  };
  const Case cases[] = {
      {"no files cached yet", false, true, 0},
      {"files cached", true, true, 1},
      {"no trust list prepared", true, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    installRunningService(std::make_unique<Service>(c.cached));
    replicationDoneEvents();
    Global::dbreplication_done = false;
    if (!c.prepared) {
      fs::remove(m_root.path() / "usr/local/vx/.security/Telvane/certs/Telvane.pem");
    }
    EXPECT_EQ(m_update.updateITLFile(false), c.prepared);
    EXPECT_EQ(Global::dbreplication_done.load(), c.prepared);
    EXPECT_EQ(replicationDoneEvents(), c.events);
    EXPECT_EQ(m_update.updateITLFile(true), c.prepared);
    EXPECT_EQ(replicationDoneEvents(), 0) << "marked once";
  }
}

// A FIFO put at a trust list's name is a file that cannot be read, not one to wait for: the update
// finds it changed behind the service's back and writes the list again over it, and the cache
// serves what was written, with no writer ever opening the FIFO. The list written again holds the
// same records; its header differs from the first one's when the clock's second has turned in
// between (the creation time, and so the signature).
TEST_F(ITLFileUpdateTest, AFifoAtTheTrustListsNameIsWrittenOverWithoutAWait) {
  ASSERT_TRUE(m_update.updateITLFile(false));
  const auto first = readBytes(tftp("ITLFile.tlv"));
  m_host.takeCalls();
  fs::remove(tftp("ITLFile.tlv"));
  ASSERT_EQ(::mkfifo(tftp("ITLFile.tlv").c_str(), 0644), 0);
  bool released = false;
  {
    const FifoRelease release({tftp("ITLFile.tlv")}, std::chrono::seconds(20));
    ASSERT_TRUE(m_update.updateITLFile(false));
    released = release.released();
  }
  EXPECT_FALSE(released) << "the update waited for a writer of the FIFO";
  ASSERT_TRUE(fs::is_regular_file(tftp("ITLFile.tlv")));
  const auto written = readBytes(tftp("ITLFile.tlv"));
  EXPECT_EQ(readEnvelope(written).content, readEnvelope(first).content);
  EXPECT_EQ(m_host.cached("ITLFile.tlv"), written);
  EXPECT_EQ(m_host.takeCalls(), Calls({"cache", "throttle", "cache", "listen"}));
}

TEST_F(ITLFileUpdateTest, FailuresLeaveThePreviousFilesAndHashes) {
  ASSERT_TRUE(m_update.updateITLFile(false));
  const auto ext = readBytes(tftp("ITLEXTFile.tlv"));
  const auto cachedExt = m_host.cached("ITLEXTFile.tlv");
  m_host.takeCalls();

  // The extended file cannot be replaced: it stays, its hash stays, and the new parameter is
  // not taken as done, so the next update forces the rewrite again.
  fs::rename(tftp("ITLEXTFile.tlv"), m_root.path() / "saved");
  fs::create_directory(tftp("ITLEXTFile.tlv"));
  writeText(tftp("ITLEXTFile.tlv") / "x", "blocks the rename");
  setParameters({{"EndpointEncryptionAlgorithms", 1}});
  ASSERT_TRUE(m_update.updateITLFile(false));
  EXPECT_TRUE(fs::is_directory(tftp("ITLEXTFile.tlv")));
  EXPECT_TRUE(ITLFileFlags::ITLEXTFileHashMatches(hashText(ext)));
  EXPECT_EQ(m_host.cached("ITLEXTFile.tlv"), cachedExt);
  EXPECT_EQ(ITLFileFlags::SignerVersion(), 0);
  EXPECT_EQ(m_host.takeCalls(), Calls({"cache"})) << "the main list, forced by the new signer";
  fs::remove_all(tftp("ITLEXTFile.tlv"));
  ASSERT_TRUE(m_update.updateITLFile(false));
  EXPECT_EQ(ITLFileFlags::SignerVersion(), 1);
  EXPECT_EQ(m_host.takeCalls(), Calls({"cache", "cache"}));
  EXPECT_EQ(readEnvelope(readBytes(tftp("ITLEXTFile.tlv"))).one(28),
            (std::vector<unsigned char>{1, 1}));

  // No signer: nothing is replaced.
  const auto main = readBytes(tftp("ITLFile.tlv"));
  EnvelopeWriter::stop();
  ASSERT_TRUE(m_update.updateITLFile(true));
  EXPECT_EQ(readBytes(tftp("ITLFile.tlv")), main);
  EXPECT_EQ(m_host.cached("ITLFile.tlv"), main);
  EXPECT_EQ(m_host.takeCalls(), Calls{});

  // Without this node's certificate file there is no SAST record: no trust list at all.
  fs::remove(m_root.path() / "usr/local/vx/.security/Telvane/certs/Telvane.pem");
  EXPECT_FALSE(m_update.updateITLFile(true));
  EXPECT_EQ(m_host.takeCalls(), Calls{});
}

TEST_F(ITLFileUpdateTest, RecoveryTrustListIsServedAndRemoved) {
  writeText(tftp("ITLRecoveryFile.tlv"), "recovery list");
  ASSERT_TRUE(m_update.refreshCacheWithoutUpdateITL());
  EXPECT_EQ(readBytes(tftp("ITLFile.tlv")), readBytes(tftp("ITLFile.tlv")));
  const auto text = readBytes(tftp("ITLFile.tlv"));
  EXPECT_EQ(std::string(text.begin(), text.end()), "recovery list");
  EXPECT_FALSE(fs::exists(tftp("ITLRecoveryFile.tlv")));
  EXPECT_EQ(m_host.cached("ITLFile.tlv"), text);
  EXPECT_TRUE(ITLRecord::itlrecoveryflag.load());
  EXPECT_FALSE(m_update.refreshCacheWithoutUpdateITL()) << "nothing left to serve";
}

TEST_F(ITLFileUpdateTest, BackupPruningCountsOnlyItsOwnFiles) {
  const fs::path folder = m_root.path() / "usr/local/vx/tftp_backup";
  auto fill = [&](int count) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    for (int i = 0; i < count; ++i) {
      const auto path = folder / (std::to_string(1000 + i) + "ITLFile.tlv");
      writeText(path, "b");
      fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::hours(200 - i));
    }
    writeText(folder / "notes.txt", "not ours");
    fs::create_directory(folder / "keep");
  };
  auto ownCount = [&] {
    int n = 0;
    for (const auto& e : fs::directory_iterator(folder)) {
      n += e.path().string().ends_with("ITLFile.tlv") ? 1 : 0;
    }
    return n;
  };
  fill(80);
  checkBackupITLFiles();
  EXPECT_EQ(ownCount(), 80);
  fill(81);
  checkBackupITLFiles();
  EXPECT_EQ(ownCount(), 71);
  EXPECT_FALSE(fs::exists(folder / "1000ITLFile.tlv")) << "the oldest go";
  EXPECT_FALSE(fs::exists(folder / "1009ITLFile.tlv"));
  EXPECT_TRUE(fs::exists(folder / "1010ITLFile.tlv"));
  EXPECT_TRUE(fs::exists(folder / "notes.txt"));
  EXPECT_TRUE(fs::exists(folder / "keep"));
}

// Backups are ordered by modification time to the nanosecond; a file whose time cannot be read
// orders before nothing and is traced by its path.
TEST_F(ITLFileUpdateTest, BackupFilesCompareByModificationTime) {
  const fs::path folder = m_root.path() / "usr/local/vx/tftp_backup";
  const auto stamp = [&](const char* name, time_t seconds, long nanoseconds) {
    const fs::path path = folder / name;
    writeText(path, "b");
    const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
    EXPECT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
    return path.string();
  };
  const std::string early = stamp("1ITLFile.tlv", 1'700'000'000, 5);
  const std::string late = stamp("2ITLFile.tlv", 1'700'000'000, 6);
  const std::string next = stamp("3ITLFile.tlv", 1'700'000'001, 0);
  const std::string twin = stamp("4ITLFile.tlv", 1'700'000'000, 5);
  const std::string gone = (folder / "5ITLFile.tlv").string();
  const std::string failed = "compareFilesByMTime - lstat file - " + gone + " failed (errno - 2)";
  const struct {
    const char* name;
    std::string a;
    std::string b;
    bool before;
    std::vector<std::string> traced;
  } cases[] = {
      {"nanoseconds apart", early, late, true, {}},
      {"nanoseconds apart, reversed", late, early, false, {}},
      {"seconds apart, fewer nanoseconds", late, next, true, {}},
      {"same time", early, twin, false, {}},
      {"first missing", gone, early, false, {failed}},
      {"second missing", early, gone, false, {failed}},
      {"both missing: the first is traced", gone, gone, false, {failed}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TraceCapture trace;
    EXPECT_EQ(compareFilesByMTime(c.a, c.b), c.before);
    EXPECT_EQ(trace.lines(), c.traced);
  }
}

// The full build loads the trust lists already on disk into the cache, read as the daemon's
// account reads them: a list is cached and its hash taken as this node's; anything else at the
// name is refused, with the list cached before kept and no hash taken. One not made yet (a fresh
// node) is no fault; every other refusal is, with the loader's own line saying why. Serving is held
// around each load, and resumed before the next; a FIFO at the name is refused without a wait for
// its writer (a guard frees a load still waiting after 20 s).
TEST_F(ITLFileUpdateTest, ALoadTakesOnlyAListAndRefusesAnythingElseAtItsName) {
  enum class At { kList, kNothing, kEmptyFile, kFolder, kFifo, kListRootAloneReads, kShortRead };
  struct Case {
    const char* name;
    At at;
    bool loaded;
    std::vector<std::string> traced;  // the loader's lines, "%s" standing for the list's path
    SDI_SystemBitType level;          // of the load's failure line; 0: none
  };
  const std::vector<std::string> readError = {"loadFile - File %s read error",
                                              "insertCacheWithITLFile - loadFile failed"};
  const Case cases[] = {
      {"a list",
       At::kList,
       true,
       {"loadFile - File %s read successfully",
        "insertCachewithITLFile - loadFile passed. ITLFileLen=10", "Updating TftpTlInfo ",
        "insertCacheWithITLFile - deviceInsert done"},
       0},
      {"nothing",
       At::kNothing,
       false,
       {"insertCacheWithITLFile - loadFile failed"},
       SDI_LEVEL_DETAILED},
      {"an empty file", At::kEmptyFile, false, readError, SDI_LEVEL_ERROR},
      {"a folder", At::kFolder, false, readError, SDI_LEVEL_ERROR},
      {"a FIFO", At::kFifo, false, readError, SDI_LEVEL_ERROR},
      {"a list only root may read",
       At::kListRootAloneReads,
       false,
       {"loadFile - Unable to open file %s for reading (errno - 13)",
        "insertCacheWithITLFile - loadFile failed"},
       SDI_LEVEL_ERROR},
      // A kernel attribute is said to be 4096 bytes long and reads as a few: the file ends before
      // its length, as one cut short after its length was taken does.
      {"a link to a file that ends before its length", At::kShortRead, false, readError,
       SDI_LEVEL_ERROR},
  };
  openToTheAccount(m_root.path());
  const fs::path list = tftp("ITLFile.tlv");
  const auto load = [&] {
    bool loaded = false;
    // The guard opens the FIFO as root: the account may not write it.
    const FifoRelease release({list}, std::chrono::seconds(20));
    EXPECT_TRUE(readAsTheAccount([&] { loaded = m_update.insertCacheWithITLFile(list.string()); }));
    EXPECT_FALSE(release.released()) << "the load waited for a writer of the FIFO";
    return loaded;
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    writeText(list, "previous list");
    ASSERT_TRUE(load());
    fs::remove(list);
    m_host.takeCalls();
    switch (c.at) {
      case At::kList:
        writeText(list, "trust list");
        break;
      case At::kNothing:
        break;
      case At::kEmptyFile:
        writeText(list, "");
        break;
      case At::kFolder:
        fs::create_directory(list);
        break;
      case At::kFifo:
        ASSERT_EQ(::mkfifo(list.c_str(), 0644), 0);
        break;
      case At::kListRootAloneReads:
        writeText(list, "trust list", 0600);
        break;
      case At::kShortRead:
        fs::create_symlink("/sys/devices/system/cpu/online", list);
        break;
    }
    const TraceCapture trace;
    EXPECT_EQ(load(), c.loaded);
    std::vector<std::string> traced;
    for (const std::string& line : trace.lines()) {
      if (line.starts_with("loadFile") || line.starts_with("insertCache") ||
          line.starts_with("Updating TftpTlInfo")) {
        traced.push_back(line);
      }
    }
    std::vector<std::string> expected;
    for (const std::string& line : c.traced) {
      const auto at = line.find("%s");
      expected.push_back(at == std::string::npos
                             ? line
                             : line.substr(0, at) + list.string() + line.substr(at + 2));
    }
    EXPECT_EQ(traced, expected);
    EXPECT_EQ(trace.levelOf("insertCacheWithITLFile - loadFile failed"), c.level);
    const auto cached = m_host.cached("ITLFile.tlv");
    EXPECT_EQ(std::string(cached.begin(), cached.end()), c.loaded ? "trust list" : "previous list");
    EXPECT_EQ(m_host.takeCalls(),
              c.loaded ? Calls({"throttle", "cache", "listen"}) : Calls({"throttle", "listen"}));
    fs::remove_all(list);
  }
}

}  // namespace
}  // namespace qtftp::test
