// The trace control with a fake settings record: settings applied, file handed to instance 0
// through add, errors, re-reads and file trace switched off.
#include "platform/trace/SDIControl.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/trace/SDIBaseConfigData.h"
#include "platform/trace/SDIFile.h"
#include "platform/trace/SDIGOFSingleton.h"
#include "platform/trace/SDIUtility.h"
#include "platform/trace/TraceTestSupport.h"
#include "support/TempRoot.h"

namespace {

using qtftp::test::traceLines;

// The settings a database would give; tests change them between reads.
class FakeConfigData : public SDIBaseConfigData {
 public:
  // Keeps pointers to the fixture's result and fill function, so a test can change both between
  // reads; they must outlive this object.
  FakeConfigData(int* result, std::function<void(SDIBaseConfigData&)>* fill)
      : m_result(result), m_fill(fill) {}
  // Every read counts, fills the fields with the current function, and returns the current result.
  // A non-zero result is the read's error code, as the failure cases show.
  int Read() override {
    ++reads;
    (*m_fill)(*this);
    return *m_result;
  }
  int reads = 0;

 private:
  int* m_result;
  std::function<void(SDIBaseConfigData&)>* m_fill;
};

// A trace object that notes what the library hands it, as the runtime's glue does.
class RecordingBase : public SDIBase {
 public:
  RecordingBase() : SDIBase(nullptr, 0) {}
  // Notes every sink before passing it on, so a test can check which file the control handed to
  // this instance.
  SDI* add(SDI* sdi) override {
    added.push_back(sdi);
    return SDIBase::add(sdi);
  }
  std::vector<SDI*> added;
};

void databaseSettings(SDIBaseConfigData& r, unsigned long level) {
  r.m_bEnableTrace = true;
  r.m_bFileTrace = true;
  r.m_uUserMask = SDI_TFTP_BUILD | 0x30000;  // category bits above the low 16 are dropped
  r.m_uSysLevel = level;
  // The mask takes the low 16 bits of the user mask and the level shifted into the high bits. User
  // mask BUILD|0x30000 with level 8 gives BUILD | (8 << 16), the mask the init test expects.
  r.m_uMaskTrace = (r.m_uUserMask & 0xFFFF) | (r.m_uSysLevel << 16);
  r.m_uNumFiles = 4;
  // In megabytes: 2 becomes 2 * 1024 * 1024 bytes.
  r.m_uFileSize = 2;
  // The file ends up at this path below the temporary root, as folder() shows.
  SDIUtility::safeStrCpy(r.m_TraceFile, "/var/log/trace/tftp", sizeof r.m_TraceFile);
  SDIUtility::safeStrCpy(r.m_tempTraceName, "tftp", sizeof r.m_tempTraceName);
  SDIUtility::safeStrCpy(r.m_nodeID, "node1", sizeof r.m_nodeID);
}

class SDIControlTest : public testing::Test {
 protected:
  SDIControlTest() {
    // The holder takes ownership of the instance; the raw pointer is kept to inspect it.
    auto base = std::make_unique<RecordingBase>();
    m_instance = base.get();
    SDIGOFSingleton<SDIBase>::install(SDI_CIID_APP, std::move(base));
  }
  int init() {
    m_config = new FakeConfigData(&m_result, &m_fill);
    return m_control.init(m_config);
  }
  std::filesystem::path folder() const { return m_root.path() / "var/log/trace/tftp"; }

  qtftp::test::TempRoot m_root;
  qtftp::test::FixedClock m_clock{qtftp::test::kNoonish};
  RecordingBase* m_instance;  // owned by the holder
  int m_result = 0;
  // Level 8 lets error lines through and filters detailed ones, as the re-read test shows.
  std::function<void(SDIBaseConfigData&)> m_fill = [](SDIBaseConfigData& r) {
    databaseSettings(r, 8);
  };
  FakeConfigData* m_config = nullptr;  // owned by m_control
  // 20 is the number of files used when the record gives none. A null base name leaves the
  // record's trace name in force.
  SDIControl m_control{"Norva Tftp", SDI_LEVEL_SIGNIFICANT, false,   20,   false, false,
                       false,        SDI_CIID_APP,          nullptr, false};
};

TEST_F(SDIControlTest, InitAppliesTheRecordAndHandsTheFileToInstanceZero) {
  ASSERT_EQ(init(), 0);
  EXPECT_FALSE(m_control.IsError());
  // Init reads the record exactly once.
  EXPECT_EQ(m_config->reads, 1);
  ASSERT_EQ(m_instance->added.size(), 1u);
  SDIFile* file = m_control.file();
  EXPECT_EQ(m_instance->added[0], file);
  // The control's file takes direct output, unlike a bare SDIBase (see the other test file).
  EXPECT_TRUE(file->isForFileDirect());
  EXPECT_EQ(file->folder(), folder().string());
  EXPECT_EQ(file->numFiles(), 4u);
  EXPECT_EQ(file->maxFileBytes(), 2u * 1024 * 1024);
  for (const SDI* sink : {static_cast<const SDI*>(m_instance), static_cast<const SDI*>(file)}) {
    EXPECT_EQ(sink->mask(), SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT);
    EXPECT_TRUE(sink->enabled());
    EXPECT_EQ(sink->nodeID(), "node1");
  }
  EXPECT_GT(m_instance->tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "built %d", 3), 0);
  EXPECT_EQ(traceLines(folder()), std::vector<std::string>{"12:34:56.789 |built 3"});
  // The first file is numbered 00000001 after the record's trace name "tftp".
  EXPECT_EQ(qtftp::test::traceFiles(folder()).at(0).filename(), "tftp00000001.txt");
}

// A record that gives no number of files, no file size or no trace name falls back on the
// control's own: its default number of files, one megabyte, its name (a blank made "_"); a base
// name given to the control comes before the record's trace name.
TEST_F(SDIControlTest, MissingFileSettingsFallBackOnTheControlsOwn) {
  struct Case {
    const char* name;
    unsigned numFiles;
    unsigned fileSize;
    const char* traceName;
    const char* controlBaseName;
    unsigned expectedFiles;
    std::uint64_t expectedBytes;
    const char* expectedBase;
  };
  // Worked fallbacks: files 0 gives 20, size 0 gives 1 MB, and an empty name turns "Norva Tftp"
  // into "Norva_Tftp".
  const Case cases[] = {
      {"record", 4, 2, "tftp", nullptr, 4, 2u << 20, "tftp"},
      {"no number of files", 0, 3, "tftp", nullptr, 20, 3u << 20, "tftp"},
      {"no file size", 5, 0, "tftp", nullptr, 5, 1u << 20, "tftp"},
      {"no trace name", 4, 2, "", nullptr, 4, 2u << 20, "Norva_Tftp"},
      {"base name given", 4, 2, "tftp", "own", 4, 2u << 20, "own"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SDIControl control("Norva Tftp", SDI_LEVEL_SIGNIFICANT, false, 20, false, false, false,
                       SDI_CIID_APP, c.controlBaseName, false);
    // The fake reads through a pointer to m_fill, so replacing m_fill here reaches the next read.
    // The lambda captures the current case by reference.
    m_fill = [&c](SDIBaseConfigData& r) {
      databaseSettings(r, 8);
      r.m_uNumFiles = c.numFiles;
      r.m_uFileSize = c.fileSize;
      SDIUtility::safeStrCpy(r.m_tempTraceName, c.traceName, sizeof r.m_tempTraceName);
    };
    ASSERT_EQ(control.init(new FakeConfigData(&m_result, &m_fill)), 0);
    ASSERT_NE(control.file(), nullptr);
    EXPECT_EQ(control.file()->numFiles(), c.expectedFiles);
    EXPECT_EQ(control.file()->maxFileBytes(), c.expectedBytes);
    EXPECT_EQ(control.file()->baseName(), c.expectedBase);
  }
}

TEST_F(SDIControlTest, FailuresLeaveTheControlInError) {
  struct Case {
    const char* name;
    int readResult;
    std::function<void(SDIBaseConfigData&)> fill;
    int expected;
  };
  const Case cases[] = {
      {"ReadFails", 15, [](SDIBaseConfigData&) {}, 15},
      {"NoFolder", 0,
       [](SDIBaseConfigData& r) {
         databaseSettings(r, 8);
         r.m_TraceFile[0] = '\0';
       },
       SDIControl::kNoTraceFolder},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SDIControl control("t", SDI_LEVEL_SIGNIFICANT, false, 20, false, false, false, SDI_CIID_APP,
                       nullptr, false);
    m_result = c.readResult;
    m_fill = c.fill;
    EXPECT_EQ(control.init(new FakeConfigData(&m_result, &m_fill)), c.expected);
    EXPECT_TRUE(control.IsError());
    // After a failed init no file is handed to the instance.
    EXPECT_TRUE(m_instance->added.empty());
  }
  SDIControl control("t", 0, false, 20, false, false, false, SDI_CIID_APP, nullptr, false);
  // A null record fails at once with kNoRecord.
  EXPECT_EQ(control.init(nullptr), SDIControl::kNoRecord);
  EXPECT_TRUE(control.IsError());
}

TEST_F(SDIControlTest, RereadNowChangesWhatIsTracedInTheSameFiles) {
  ASSERT_EQ(init(), 0);
  const auto detailed = SDI_TFTP_BUILD | SDI_LEVEL_DETAILED;
  // At level 8 a detailed line is filtered and returns 0.
  EXPECT_EQ(m_instance->tracef(detailed, "before"), 0);
  // databaseSettings shifts the level left by 16, so passing SDI_LEVEL_DETAILED >> 16 yields
  // exactly the detailed level.
  m_fill = [](SDIBaseConfigData& r) { databaseSettings(r, SDI_LEVEL_DETAILED >> 16); };
  EXPECT_EQ(m_control.RereadNow(), 0);
  EXPECT_GT(m_instance->tracef(detailed, "after"), 0);
  // The re-read keeps the same file: no second add, and the line lands in the same folder.
  EXPECT_EQ(m_instance->added.size(), 1u);
  EXPECT_EQ(traceLines(folder()), std::vector<std::string>{"12:34:56.789 |after"});

  // A failed re-read keeps the settings in force and the control usable.
  m_result = 17;
  m_fill = [](SDIBaseConfigData& r) { r.m_bEnableTrace = false; };
  // The read's code comes back, but the fill's disabled trace is not applied and the control is
  // not put in error.
  EXPECT_EQ(m_control.RereadNow(), 17);
  EXPECT_FALSE(m_control.IsError());
  EXPECT_GT(m_instance->tracef(detailed, "still"), 0);
}

TEST_F(SDIControlTest, ReplacedInstanceGetsAFileOfItsOwnAndFileTraceOffRemovesIt) {
  ASSERT_EQ(init(), 0);
  auto replacement = std::make_unique<RecordingBase>();
  RecordingBase* second = replacement.get();
  // install hands back the instance it replaced; keeping it here holds the first RecordingBase
  // until the test ends.
  auto previous = SDIGOFSingleton<SDIBase>::install(SDI_CIID_APP, std::move(replacement));
  // Init again hands the existing file to the newly installed instance.
  EXPECT_EQ(m_control.Init(), 0);
  ASSERT_EQ(second->added.size(), 1u);
  EXPECT_EQ(second->added[0], m_control.file());

  m_fill = [](SDIBaseConfigData& r) {
    databaseSettings(r, 8);
    r.m_bFileTrace = false;
  };
  // With file trace off, the re-read drops the control's file and unlists it from the instance.
  EXPECT_EQ(m_control.RereadNow(), 0);
  EXPECT_EQ(m_control.file(), nullptr);
  EXPECT_EQ(second->entries(), 0);
}

TEST_F(SDIControlTest, DeviceListReachesTheSettings) {
  // The record keeps these pointers, so the strings must outlive the lambda. Static storage does
  // that and lets the capture-less lambda use them.
  static char first[] = "KXP0011";
  static char second[] = "KXP0022";
  m_fill = [](SDIBaseConfigData& r) {
    databaseSettings(r, 8);
    r.m_bDevicenameTrace = true;
    r.m_DeviceList[0] = first;
    r.m_DeviceList[1] = second;
    r.m_iDeviceCnt = 2;
  };
  ASSERT_EQ(init(), 0);
  EXPECT_EQ(m_instance->deviceList(), (std::vector<std::string>{"KXP0011", "KXP0022"}));
  // With device name trace on, only a listed device passes.
  EXPECT_TRUE(m_instance->willTraceLayer("KXP0022", SDI_TFTP_BUILD, 1));
  EXPECT_FALSE(m_instance->willTraceLayer("KXP0033", SDI_TFTP_BUILD, 1));
}

TEST(SDIBaseConfigDataTest, DefaultsAreThoseOfAnEmptyRecord) {
  struct Empty : SDIBaseConfigData {
    // Read is never called here; only the constructor defaults are checked.
    int Read() override { return 0; }
  } r;
  EXPECT_STREQ(r.m_TraceFile, "");
  EXPECT_EQ(r.m_DeviceList[99], nullptr);
  EXPECT_TRUE(r.m_bShowTimeTrace && r.m_bShowTraceLevel && r.m_bShowUserMask);
  EXPECT_TRUE(r.m_bShowClusterID);
  EXPECT_FALSE(r.m_bEnableTrace || r.m_bFileTrace || r.m_bIncludeSuffix || r.m_bUseFQFN);
  EXPECT_EQ(r.m_uFileSize, 1u);
  EXPECT_EQ(r.m_uMaskTrace, 0u);
  // Room for 256 and 20 characters plus the terminator.
  EXPECT_EQ(sizeof r.m_szHostName, 257u);
  EXPECT_EQ(sizeof r.m_tempTraceName, 21u);
}

}  // namespace
