// The removal of the service's temporary folders at start and stop: a folder that is not there
// yet (the scratch folder on a fresh root) is no fault, one that cannot be read is. Runs in a
// private QTFTP_ROOT with the application trace captured.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/trace/SDIMasks.h"
#include "service/CServiceModule.h"
#include "service/TraceCapture.h"
#include "support/TempRoot.h"

namespace {

constexpr const char* kCannotOpen = "Failed to load files";

TEST(TempFoldersTest, AFolderNotThereYetIsTracedInDetailAndOneThatCannotBeReadAsAnError) {
  const qtftp::test::TempRoot root;
  const auto folder = root.makeDir("/usr/local/vx/tftp/tftpcache");
  std::ofstream(folder / "cached.bin") << "x";
  const auto notAFolder = root.path() / "not-a-folder";
  std::ofstream(notAFolder) << "x";
  struct Case {
    const char* name;
    std::filesystem::path path;
    SDI_SystemBitType level;  // of the line kCannotOpen; 0: no such line
  };
  const Case cases[] = {
      {"a folder with a file", folder, 0},
      {"a folder not there", root.path() / "usr/local/vx/tftp/missing", SDI_LEVEL_DETAILED},
      {"a file where the folder should be", notAFolder, SDI_LEVEL_ERROR},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const qtftp::test::TraceCapture trace;
    CServiceModule::removeDirectory(c.path.string());
    EXPECT_EQ(trace.levelOf(kCannotOpen), c.level);
  }
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_TRUE(std::filesystem::exists(notAFolder));
}

}  // namespace
