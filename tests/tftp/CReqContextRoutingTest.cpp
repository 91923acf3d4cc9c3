// The routing of requested names, end to end through the real engine on loopback: a client asks
// for a name, the routing builds, finds or refuses it, and the answer is checked as the client
// receives it (the file's bytes, an ERROR code, or silence). The TFTP folder is real (a
// temporary QTFTP_ROOT); builder, signer, cluster and device tables are fakes.
#include "tftp/CReqContext.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <string_view>

#include "RoutingFakes.h"
#include "servicecore/PerfMonCache.h"
#include "support/FifoRelease.h"
#include "support/OpenFilesLimit.h"
#include "support/TempRoot.h"

namespace tftp::test {
namespace {

namespace fs = std::filesystem;
using namespace std::string_view_literals;

// Platform path of the TFTP folder; makeDir places it under the temporary root, and every file
// these tests write, list or serve lies below it.
constexpr const char* kTftpFolder = "/usr/local/vx/tftp";
// Listed as files, then FIFOs put in their place that no writer ever opens.
constexpr const char* kFifos[] = {"pipe.raw", "dir/pipe.bin"};

// Each test gets its own TempRoot (constructed before SetUp runs), a freshly installed set of
// fakes and a newly populated folder and caches, so what one test changes does not reach the next
// through these members.
class RoutingWorld : public testing::Test {
 protected:
  // The order matters: the folder must exist before populate writes into it, and the fake pointers
  // are copied from fakes before populate uses routing and builder.
  void SetUp() override {
    folder = root.makeDir(kTftpFolder);
    fakes = std::make_unique<InstalledFakes>();
    routing = fakes->routing;
    builder = fakes->builder;
    gateway = fakes->gateway;
    routes = fakes->routes;
    // clusterMgrState() is shared state reached outside the fixture's fakes, so what an earlier
    // test left for "remote-1" is cleared before this one runs.
    clusterMgrState().forgetCluster("remote-1");
    populate();
  }

  // Creates parent folders first so names such as "dir/deep.bin" can be written; the stream
  // truncates, so a second write of a name replaces its content.
  void write(const std::string& name, const std::string& content) {
    fs::create_directories((folder / name).parent_path());
    std::ofstream(folder / name, std::ios::binary) << content;
  }

  // Steps run in a fixed order: the files are written, then the file list is built from them, then
  // the FIFOs replace two listed files. The list therefore names paths that are now FIFOs, and any
  // file written after the build (as late.loads is) stays unlisted.
  void populate() {
    write("TERM.loads", "loads");
    write("fw.sbn", envelope("FIRMWARE"));
    write("pkg.sbin", envelope("PACKAGE"));
    write("other.bin.sgn", envelope("OTHER"));
    // Keeps only the first ten bytes of an envelope made for 9000 bytes and appends five, so the
    // header's length, seen in the expected "\x23\x28" (0x2328 = 9000), is larger than what
    // follows; the HugeEnvelope case expects the file to be sent whole.
    write("huge.sbn", envelope("WHOLE", 9000).substr(0, 10) + "WHOLE");
    write("ringer.raw", "RING");
    write("Ringlist.xml", "<ringlist/>");
    write("ITLFile.tlv", "ITL");
    write("ITLEXTFile.tlv", "ITLEXT");
    write("Legacy.CNF", "legacy on disk");
    write("empty.bin", "");
    write("dir/deep.bin", "deep");
    // The link points outside the folder; SymlinkOutOfFolderNotServed expects "not found" for it.
    fs::create_symlink("/etc/passwd", folder / "link.bin");
    for (const char* name : kFifos) {
      write(name, "listed");
    }
    TFTPCache& cache = routing->cache();
    cache.build_filelist(folder.c_str());
    for (const char* name : kFifos) {
      fs::remove(folder / name);
      ASSERT_EQ(::mkfifo((folder / name).c_str(), 0644), 0) << name;
    }
    // The CTL bytes are placed only in the bin-file cache and never written to disk, so every CTL
    // case that expects "CTL-CACHE" is being answered from that cache.
    auto ctl = std::make_unique<unsigned char[]>(9);
    std::memcpy(ctl.get(), "CTL-CACHE", 9);
    cache.BinFileCacheInsert("CTLFile.tlv", ctl, 9);
    insertRecord("dial-1", "DR_dial.xml", "<dialrules/>");
    insertRecord("KXP001122334455", "KXP001122334455.cnf.xml", "old copy");
    insertRecord("ring-c", "RinglistC.xml", "<cached ringlist/>");
    insertRecord("fcp-1", "FPfcp-1.xml", "<featurePolicy/>");
    // A record with an empty key, fetched by its name in the DefaultPolicyFileFromConfigCache
    // case.
    insertRecord("", "DefaultFP1700000000.xml", "<defaultPolicy/>");
    // A secure cluster keeps only the signed form of a policy file.
    insertRecord("fcp-2", "FPfcp-2.xml.sgn", envelope("<signedPolicy/>"));
    // This record carries a key but no content bytes (null, length 0), so a request for
    // "legacy.cnf" has to be answered from the file on disk.
    cache.DeviceInsert(
        FilePathName("Legacy.CNF", nullptr, 0, "legacy-1", "", nullptr, 0, 0, "", nullptr, 0));
    // Names that map to device ids: dev-locked is also an activation id and is refused as not
    // found, dev-ec's curve "secp384r1" makes its encrypted file an access violation, and dev-1's
    // curve "NULL" lets its encrypted file be built.
    routing->deviceTable.devices = {{"KXP001122334455", "dev-1"},
                                    {"KXPAABBCCDDEEFF", "dev-locked"},
                                    {"KXP0000000000EC", "dev-ec"}};
    routing->activationIds = {"dev-locked"};
    builder->curves = {{"dev-ec", "secp384r1"}, {"dev-1", "NULL"}};
    // The same eight hex digits appear in "CTLCAPF0A000001.tlv"; a name with other digits is
    // handled as an ordinary file name.
    routing->capfIp = 0x0A000001;
  }

  // Passes the text's bytes and length; the record is built from these, and the text outlives the
  // call.
  void insertRecord(const std::string& key, const std::string& xmlName, const std::string& text) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    routing->cache().DeviceInsert(FilePathName("", nullptr, 0, key, xmlName, bytes,
                                               static_cast<int>(text.size()), 0, "", nullptr, 0));
  }

  // Uses a new Wire for each request. keep receives ask's result, which the parameterized test
  // expects to be true exactly when a transfer (error -1) is expected.
  Answer fetch(const std::string& name, bool* keep = nullptr) {
    Wire wire;
    const bool kept = wire.ask(name);
    if (keep != nullptr) {
      *keep = kept;
    }
    return wire.answer();
  }

  qtftp::test::TempRoot root;
  fs::path folder;
  std::unique_ptr<InstalledFakes> fakes;
  FakeRouting* routing = nullptr;
  FakeBuilder* builder = nullptr;
  FakeGateway* gateway = nullptr;
  FakeRouteMap* routes = nullptr;
};

struct Case {
  const char* name;
  const char* request;
  int error;                 // expected ERROR code, -1 for a transfer
  std::string_view content;  // expected bytes of a transfer
};

// Makes gtest print only the case's name and not its content, which can hold NUL and other raw
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class RoutingTest : public RoutingWorld, public testing::WithParamInterface<Case> {};

TEST_P(RoutingTest, AnswersTheNameAsPhonesExpect) {
  const Case& c = GetParam();
  bool keep = false;
  Answer a;
  {
    // A worker that waits for a FIFO's writer never answers: freed after the bound, it fails.
    qtftp::test::FifoRelease release({folder / kFifos[0], folder / kFifos[1]},
                                     std::chrono::seconds(20));
    a = fetch(c.request, &keep);
    EXPECT_FALSE(release.released()) << "the request waited for a writer";
  }
  // Checks the error code and the kept flag for every case; the content is checked only when a
  // transfer was expected.
  EXPECT_EQ(c.error, a.error);
  EXPECT_EQ(c.error == -1, keep);
  if (c.error == -1) {
    EXPECT_EQ(c.content, a.content);
  }
}

// clang-format off
const Case kCases[] = {
    {"StaticFile", "TERM.loads", -1, "loads"sv},
    {"LetterCaseIgnored", "term.LOADS", -1, "loads"sv},
    {"FileInSubfolder", "dir/deep.bin", -1, "deep"sv},
    {"EmptyFileIsAnEmptyTransfer", "empty.bin", -1, ""sv},
    {"MissingFileWithoutOtherClusters", "missing.loads", kFileNotFound, ""sv},
    {"DotDotRefused", "../etc/passwd", kFileNotFound, ""sv},
    {"DotDotInsideRefused", "dir/../../x.bin", kFileNotFound, ""sv},
    {"SymlinkOutOfFolderNotServed", "link.bin", kFileNotFound, ""sv},
    {"FifoAtAListedNameNotFound", "pipe.raw", kFileNotFound, ""sv},
    {"FifoAtAListedNameInSubfolderNotFound", "DIR/PIPE.BIN", kFileNotFound, ""sv},
    {"DeviceFileBuiltOnTheFlyOverCachedCopy", "KXP001122334455.cnf.xml", -1, "<device dev-1/>"sv},
    {"SignedDeviceFileBuilt", "KXP001122334455.cnf.xml.sgn", -1, "SIGNED:<device dev-1/>"sv},
    {"EncryptedFileForNullCurveBuilt", "KXP001122334455.cnf.xml.enc.sgn", -1, "ENC:<device dev-1/>"sv},
    {"EncryptedFileForEcKeyRefused", "KXP0000000000EC.cnf.xml.enc.sgn", kAccessViolation, ""sv},
    {"ActivationIdDeviceRefused", "KXPAABBCCDDEEFF.cnf.xml", kFileNotFound, ""sv},
    {"DefaultFileBuilt", "XMLDefault.cnf.xml", -1, "<default/>"sv},
    {"SharedFileFromConfigCache", "DR_dial.xml", -1, "<dialrules/>"sv},
    {"PolicyFileFromConfigCache", "FPfcp-1.xml", -1, "<featurePolicy/>"sv},
    {"DefaultPolicyFileFromConfigCache", "DefaultFP1700000000.xml", -1, "<defaultPolicy/>"sv},
    {"SignedPolicyFileFromConfigCache", "FPfcp-2.xml.sgn", -1, "EEEEEEEE\0\x0c" "EE<signedPolicy/>"sv},
    {"PolicyFileStrippedFromItsSignedForm", "fpfcp-2.xml", -1, "<signedPolicy/>"sv},
    {"RecordWithoutContentServedFromDisk", "legacy.cnf", -1, "legacy on disk"sv},
    {"CtlCapfOfActiveNode", "CTLCAPF0A000001.tlv", -1, "CTL-CACHE"sv},
    {"CtlCapfOfOtherNodeIsOrdinaryName", "CTLCAPF0A000002.tlv", kFileNotFound, ""sv},
    {"CtlOfKnownDeviceInCapitals", "CTLKXP001122334455.TLV", -1, "CTL-CACHE"sv},
    {"CtlOfUnknownDeviceGoesToOtherClusters", "CTLKXP999999999999.tlv", kFileNotFound, ""sv},
    {"CtlFileInSmallLettersFromTheCache", "ctlfile.tlv", -1, "CTL-CACHE"sv},
    {"CtlFileInCapitalsFromTheCache", "CTLFILE.TLV", -1, "CTL-CACHE"sv},
    {"CtlCapfInSmallLetters", "ctlcapf0a000001.TLV", -1, "CTL-CACHE"sv},
    {"CtlOfKnownDeviceInSmallLetters", "ctlkxp001122334455.tlv", -1, "CTL-CACHE"sv},
    {"ItlExtOfKnownDeviceInSmallLetters", "itlextkxp001122334455.TLV", -1, "ITLEXT"sv},
    {"ItlOfKnownDeviceInSmallLetters", "itlkxp001122334455.tlv", -1, "ITL"sv},
    {"ItlFileInSmallLetters", "itlfile.TLV", -1, "ITL"sv},
    {"RinglistSgnInCapitalsSignedFromDisk", "RINGLIST.XML.SGN", -1, "EEEEEEEE\0\x0c" "EE<ringlist/>"sv},
    {"BinFromSbnInCapitals", "FW.BIN", -1, "FIRMWARE"sv},
    {"DiagnosticNameNeedsItsSmallTxt", "ParamList.TXT", kFileNotFound, ""sv},
    {"ItlExtOfKnownDevice", "ITLEXTKXP001122334455.tlv", -1, "ITLEXT"sv},
    {"ItlOfKnownDevice", "ITLKXP001122334455.tlv", -1, "ITL"sv},
    {"BinFromSbnWithoutEnvelope", "fw.bin", -1, "FIRMWARE"sv},
    {"ZupFromSbinWithoutEnvelope", "pkg.zup", -1, "PACKAGE"sv},
    {"BinFromSgnWithoutEnvelope", "other.bin", -1, "OTHER"sv},
    {"EnvelopeLengthOutOfRangeSentWhole", "huge.bin", -1, "EEEEEEEE\x23\x28WHOLE"sv},
    {"SgnSignedOnTheFly", "ringer.raw.sgn", -1, "EEEEEEEE\0\x0c" "EERING"sv},
    {"RinglistSgnSignedFromDisk", "Ringlist.xml.sgn", -1, "EEEEEEEE\0\x0c" "EE<ringlist/>"sv},
    {"RinglistSgnInConfigCacheNotSigned", "RinglistC.xml.sgn", kFileNotFound, ""sv},
    {"CapitalImdbDumpIsNoDiagnosticName", "IMDBDump.device", kFileNotFound, ""sv},
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Names, RoutingTest, testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

// A lower-case request still reaches the performance listing, identified by the "Requests" counter
// name it contains.
TEST_F(RoutingWorld, PerfMonListingInLowerCaseShowsCounters) {
  const Answer a = fetch("perfmon.txt");
  EXPECT_EQ(-1, a.error);
  EXPECT_NE(std::string::npos, a.content.find("Requests"));
}

// Includes upper- and lower-case variants. FileList.txt must list TERM.loads, which populate wrote
// before the list was built.
TEST_F(RoutingWorld, ListingsAreServedByTheirNames) {
  for (const char* name : {"FileList.txt", "ParamList.txt", "BinFileCacheList.txt",
                           "ConfigFileCacheList.txt", "FILELIST.txt", "paramlist.txt"}) {
    SCOPED_TRACE(name);
    const Answer a = fetch(name);
    EXPECT_EQ(-1, a.error);
    EXPECT_FALSE(a.content.empty());
  }
  EXPECT_NE(std::string::npos, fetch("FileList.txt").content.find("TERM.loads"));
}

// Both requests answer "not found". With dumping disabled only before the second request, the
// recorded dumps hold just "device".
TEST_F(RoutingWorld, ImdbDumpAnswersNotFoundAndDumpsOnlyWhenAllowed) {
  EXPECT_EQ(kFileNotFound, fetch("imdbdump.device").error);
  routing->dumpAllowed = false;
  EXPECT_EQ(kFileNotFound, fetch("imdbdump.processnode").error);
  EXPECT_EQ(std::vector<std::string>{"device"}, routing->dumped);
}

// While remote-1 has not answered its version, the ITL file is refused as not found; once it has,
// the on-disk "ITL" is served.
TEST_F(RoutingWorld, ItlRefusedUntilEveryRemoteClusterAnsweredItsVersion) {
  clusterMgrState().setVersionAnswered("remote-1", false);
  EXPECT_EQ(kFileNotFound, fetch("ITLFile.tlv").error);
  clusterMgrState().setVersionAnswered("remote-1", true);
  EXPECT_EQ("ITL", fetch("ITLFile.tlv").content);
}

// A device file held back only by a pending group rebuild: busy, so the phone asks again instead
// of falling back to the default file; afterwards the same name is built.
TEST_F(RoutingWorld, DeviceFileDuringAGroupRebuildAsksToTryAgain) {
  // Clearing the flag shows that the earlier busy answer came from the pending rebuild alone.
  builder->groupChangePending = true;
  EXPECT_EQ(kServerBusy, fetch("KXP001122334455.cnf.xml").error);
  builder->groupChangePending = false;
  EXPECT_EQ("<device dev-1/>", fetch("KXP001122334455.cnf.xml").content);
}

// Two separate routes to busy: dial-1 is marked as changing in the cache, and dial-2 is listed
// among the keys that are waiting.
TEST_F(RoutingWorld, RecordBeingRebuiltOrWithWaitingChangeAsksToTryAgain) {
  FilePathName found;
  FilePathName probe;
  probe.key = "dial-1";
  ASSERT_TRUE(routing->cache().MarkChanged(found, probe, RECORD_MARKED_FOR_CHANGE));
  EXPECT_EQ(kServerBusy, fetch("DR_dial.xml").error);
  insertRecord("dial-2", "DR_other.xml", "<other/>");
  routing->waitingKeys = {"dial-2"};
  EXPECT_EQ(kServerBusy, fetch("DR_other.xml").error);
}

// late.loads exists on disk but is absent from the list built in populate until build_filelist
// runs again.
TEST_F(RoutingWorld, FileAddedAfterTheListIsNotServedUntilTheListIsRebuilt) {
  write("late.loads", "late");
  EXPECT_EQ(kFileNotFound, fetch("late.loads").error);
  routing->cache().build_filelist(folder.c_str());
  EXPECT_EQ("late", fetch("late.loads").content);
}

// A file there that cannot be opened for want of descriptors gets the system's reason (error 0,
// "Too many open files"), never "File not found"; a missing one is still not found.
TEST_F(RoutingWorld, AFileThereButShortOfDescriptorsIsAnsweredWithTheReasonNotNotFound) {
  struct Case {
    const char* request;
    int error;
    const char* message;
  };
  const Case cases[] = {{"ringer.raw", kUndefined, "Too many open files"},
                        {"dir/deep.bin", kUndefined, "Too many open files"},
                        {"missing.loads", kFileNotFound, "File not found"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // A new limit for each case: the callback given to ask uses up the descriptors, and restore
    // comes before answer, so the answer is read with descriptors available again.
    qtftp::test::OpenFilesLimit limit;
    Wire wire;
    wire.ask(c.request, [&limit] { ASSERT_TRUE(limit.exhaust()); });
    limit.restore();
    const Answer a = wire.answer();
    EXPECT_EQ(a.error, c.error);
    EXPECT_EQ(a.message, c.message);
  }
  // Once the limits are restored, the same file transfers normally.
  EXPECT_EQ("RING", fetch("ringer.raw").content);
}

// The counters are read first, so the test checks only increments: one not-found request and one
// waiting record must each add exactly one.
TEST_F(RoutingWorld, NotFoundAndTryAgainAreCounted) {
  const unsigned long notFound = PerfMonCache::present(PERF_REQUESTS_NOT_FOUND);
  const unsigned long overflow = PerfMonCache::present(PERF_REQUESTS_OVERFLOW);
  fetch("missing.loads");
  insertRecord("dial-3", "DR_three.xml", "x");
  routing->waitingKeys = {"dial-3"};
  fetch("DR_three.xml");
  EXPECT_EQ(notFound + 1, PerfMonCache::present(PERF_REQUESTS_NOT_FOUND));
  EXPECT_EQ(overflow + 1, PerfMonCache::present(PERF_REQUESTS_OVERFLOW));
}

// With the cluster manager not initialized, the request gets no reply at all, and ask reports that
// nothing was kept.
TEST_F(RoutingWorld, RinglistDroppedSilentlyWhileClusterManagerIsDown) {
  clusterMgrState().mInitialized = false;
  bool keep = true;
  const Answer a = fetch("Ringlist.xml", &keep);
  EXPECT_TRUE(a.silent);
  EXPECT_FALSE(keep);
}

// A peer cluster is configured and this node is not the higher version, so the request answers
// busy and sends exactly one search for the same name through the gateway.
TEST_F(RoutingWorld, RinglistOfLowerVersionClusterIsSearchedElsewhere) {
  clusterMgrState().bOffClustersConfigured = true;
  clusterMgrState().isSelfHVer = false;
  EXPECT_EQ(kServerBusy, fetch("Ringlist.xml").error);
  ASSERT_EQ(1u, gateway->searches.size());
  EXPECT_EQ("Ringlist.xml", gateway->searches[0].mFilename);
}

}  // namespace
}  // namespace tftp::test
