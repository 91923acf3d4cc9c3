// Application-trace routing: the interceptor installed as trace instance 0 sends lines to
// standard output until the switch, then the lines the trace settings admit into the runtime's
// signal-trace file and the lines they refuse nowhere; the file-direct trace object's line forms
// and its delayed deletion of replaced file objects.
#include "runtime/SdiSdlForceIntercept.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "RuntimeFixture.h"
#include "platform/trace/SDIBaseConfigData.h"
#include "platform/trace/SDIControl.h"
#include "platform/trace/SDIFile.h"
#include "platform/trace/SDIGOFSingleton.h"
#include "platform/trace/SDITrace.h"
#include "runtime/SdiSdlLogInterleaved.h"
#include "runtime/SdlService.h"
#include "support/TempRoot.h"

namespace runtime_test {
namespace {

namespace fs = std::filesystem;

std::string readAll(const fs::path& file) {
  std::ifstream in(file);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Trace settings as the database would give them: file trace on, categories 1-15 at the
// significant level.
class FixedSettings : public SDIBaseConfigData {
 public:
  int Read() override {
    m_bEnableTrace = true;
    m_bFileTrace = true;
    std::snprintf(m_TraceFile, sizeof m_TraceFile, "/var/log/sdi");
    std::snprintf(m_tempTraceName, sizeof m_tempTraceName, "tftp");
    m_uUserMask = SDI_TFTP_ALL;
    m_uSysLevel = SDI_LEVEL_SIGNIFICANT >> 16;
    m_uMaskTrace = (m_uUserMask & 0xFFFF) | (m_uSysLevel << 16);
    m_uNumFiles = 2;
    return 0;
  }
};

TEST(SdiSdlForceInterceptTest, ApplicationLinesReachTheSignalTraceFileOnlyAfterTheSwitch) {
  qtftp::test::TempRoot root;
  auto owned = std::make_unique<SdiSdlForceIntercept>();
  SdiSdlForceIntercept* intercept = owned.get();
  SDIGOFSingleton<SDIBase>::install(SDI_CIID_APP, std::move(owned));
  SDIControl control("Norva Tftp", SDI_LEVEL_SIGNIFICANT, false, 10, false, false, false,
                     SDI_CIID_APP, nullptr, false);
  ASSERT_EQ(control.init(new FixedSettings), 0);
  const SDI_SystemBitType significant = SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT;

  testing::internal::CaptureStdout();
  tracef(significant, "before %d", 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "SDI Trace: before 1\n");

  const fs::path folder = root.path() / "sdl";
  SdlService::traceFilePath((folder.string() + "/").c_str(), nullptr);
  SdlService::mTraceFlag = 1;
  ASSERT_TRUE(SdlService::initService(1, 600, "TFTP", "localhost", 8004, 0,
                                      new SdiSdlLogInterleaved(200, 5000), 2, "1.0", "a", nullptr,
                                      nullptr, kMsgQueueCirc, nullptr));
  // The log exists, but until the switch the lines still go to standard output.
  testing::internal::CaptureStdout();
  tracef(significant, "between");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "SDI Trace: between\n");
  intercept->switchToSdl();

  testing::internal::CaptureStdout();
  tracef(significant, "after %d", 2);
  intercept->trace(significant, "layer text");
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "too detailed");
  intercept->traceLayer("tag", nullptr, nullptr, 2, static_cast<int>(SDI_LEVEL_DETAILED), "bare");
  intercept->traceFunction("fn", significant, true);
  intercept->mapTrace("tag", "dev", "name", "value");
  tracef(significant, "last line");
  // Refused lines are dropped, not written to standard output instead.
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // Lines are written in the order they are traced: once the last one is in the file, every
  // line before it that was kept is too.
  const fs::path file = folder / "SDL001_600_000001.txt";
  ASSERT_TRUE(
      waitUntil([&] { return readAll(file).find("|AppInfo  |last line\n") != std::string::npos; }));
  const std::string all = readAll(file);
  EXPECT_NE(all.find("|AppInfo  |after 2\n"), std::string::npos);
  EXPECT_NE(all.find("|AppInfo  |layer text\n"), std::string::npos);
  EXPECT_EQ(all.find("before"), std::string::npos);
  EXPECT_EQ(all.find("between"), std::string::npos);
  EXPECT_EQ(all.find("too detailed"), std::string::npos);
  EXPECT_EQ(all.find("name"), std::string::npos);
}

// A file object whose deletion the test can see.
class WatchedFile : public SDIFile {
 public:
  WatchedFile(const fs::path& folder, bool& deleted)
      : SDIFile(folder.string(), "t", 2, 1 << 20), m_deleted(deleted) {
    setMask(SDI_USER_MASK | SDI_LEVEL_DETAILED);
    setEnabled(true);
    open();
  }
  ~WatchedFile() override { m_deleted = true; }

 private:
  bool& m_deleted;
};

class SDIBaseFileDirectTest : public ::testing::Test {
 protected:
  qtftp::test::TempRoot root;
  SDIBaseFileDirect direct{"direct", SDI_USER_MASK | SDI_LEVEL_DETAILED};
};

TEST_F(SDIBaseFileDirectTest, AReplacedFileIsClosedAtOnceAndDeletedTenReplacementsLater) {
  bool firstDeleted = false;
  auto* first = new WatchedFile(root.path(), firstDeleted);
  direct.add(first);
  EXPECT_NE(first->currentPath(), "");
  bool others[11] = {};
  direct.add(new WatchedFile(root.path(), others[0]));
  EXPECT_EQ(first->currentPath(), "");  // closed
  EXPECT_FALSE(firstDeleted);
  for (int i = 1; i < 10; ++i) {
    direct.add(new WatchedFile(root.path(), others[i]));
    EXPECT_FALSE(firstDeleted) << i;
  }
  direct.add(new WatchedFile(root.path(), others[10]));
  EXPECT_TRUE(firstDeleted);
  EXPECT_FALSE(others[1]);
}

TEST_F(SDIBaseFileDirectTest, LayerLinesCarryTheSuffixWithStarsForWhatIsMissing) {
  bool deleted = false;
  auto* file = new WatchedFile(root.path(), deleted);
  direct.add(file);
  direct.setIncludeSuffix(true);
  direct.traceLayer("", nullptr, "KXP0011", 2, static_cast<int>(SDI_LEVEL_SIGNIFICANT), "hello");
  direct.tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "value %d", 7);
  direct.setIncludeSuffix(false);
  direct.mapTrace("tag", "dev", "name", "value");
  const std::string all = readAll(file->currentPath());
  EXPECT_NE(all.find("hello|*^*^KXP0011\n"), std::string::npos) << all;
  EXPECT_NE(all.find("value 7|*^*^*\n"), std::string::npos) << all;
  EXPECT_EQ(direct.remove(file), nullptr);
  EXPECT_EQ(direct.tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "gone"), 0);
}

}  // namespace
}  // namespace runtime_test
