// Real TFTP clients (curl, tftp-hpa, atftp) against the daemon on UDP 69: files of every size
// that matters fetched byte for byte whether or not the client offers options, the errors a
// missing file and a write request get, and names that try to leave the TFTP folder.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include "e2e/TftpDaemonTest.h"

namespace {

using qtftp::test::DaemonHarness;
using qtftp::test::ScriptedTftpClient;
using qtftp::test::TftpDaemonTest;

struct Client {
  const char* label;
  // The shell command that fetches NAME into OUT.
  const char* get;
  // The shell command that uploads IN as NAME.
  const char* put;
};

const Client kClients[] = {
    // curl offers options (blksize here); a server that ignores them is answered in 512s.
    {"curl_with_options", "curl -sS --max-time 30 --tftp-blksize 1024 -o OUT tftp://SERVER/NAME",
     "curl -sS --max-time 20 -T IN tftp://SERVER/NAME"},
    {"curl_without_options", "curl -sS --max-time 30 --tftp-no-options -o OUT tftp://SERVER/NAME",
     "curl -sS --max-time 20 --tftp-no-options -T IN tftp://SERVER/NAME"},
    {"tftp_hpa", "tftp SERVER -m binary -c get NAME OUT", "tftp SERVER -m binary -c put IN NAME"},
    // atftp traces every packet it sends and receives, so a failed fetch shows where it stopped.
    {"atftp", "atftp --trace -g -r NAME -l OUT SERVER", "atftp -p -l IN -r NAME SERVER"},
    {"atftp_blksize_option", "atftp --trace --option \"blksize 1024\" -g -r NAME -l OUT SERVER",
     "atftp --option \"blksize 1024\" -p -l IN -r NAME SERVER"},
};

void PrintTo(const Client& client, std::ostream* out) { *out << client.label; }

constexpr int kCurlNotFound = 68;
constexpr int kCurlIllegalOperation = 71;

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// `command` with each mark replaced by its value, in one pass over the command as written: a
// value may hold a mark's letters itself (the random name of the test's root may hold "IN"),
// and those stay as they are.
std::string filled(const std::string& command,
                   const std::vector<std::pair<std::string, std::string>>& marks) {
  std::string result;
  for (std::size_t at = 0; at < command.size();) {
    const auto mark = std::find_if(marks.begin(), marks.end(), [&](const auto& candidate) {
      return command.compare(at, candidate.first.size(), candidate.first) == 0;
    });
    if (mark == marks.end()) {
      result += command[at++];
    } else {
      result += mark->second;
      at += mark->first.size();
    }
  }
  return result;
}

class TftpClientFixture : public TftpDaemonTest {
 protected:
  void SetUp() override {
    prepare();
    if (IsSkipped()) {
      return;
    }
    for (const std::size_t size : {0, 511, 512, 513, 1 << 20}) {
      writeFile(sizedName(size), content(size, static_cast<std::uint32_t>(size)));
    }
    startAndWaitUntilServing();
  }

  static std::string sizedName(std::size_t size) { return "size-" + std::to_string(size) + ".bin"; }
  // Runs a client command with NAME, OUT, IN and SERVER filled in; its exit status, with
  // everything it printed in `output`. A fetch takes a second or two; the bound leaves room for
  // a client's own retries (atftp gives up after about 30 s) and ends a stuck client well inside
  // the test's time limit, so that what it printed is reported.
  int run(const std::string& client, const std::string& name, std::string* output = nullptr) const {
    const std::string command = filled(client, {{"NAME", name},
                                                {"OUT", out()},
                                                {"IN", (harness.root() / "tmp/upload").string()},
                                                {"SERVER", kServer}});
    return runClient(command, 40, output);
  }
};

class TftpClientsTest : public TftpClientFixture, public ::testing::WithParamInterface<Client> {};

TEST_P(TftpClientsTest, FetchesFilesOfEveryBoundarySizeByteForByte) {
  for (const std::size_t size : {0, 511, 512, 513, 1 << 20}) {
    SCOPED_TRACE(sizedName(size));
    std::filesystem::remove(out());
    std::string output;
    const int status = run(GetParam().get, sizedName(size), &output);
    EXPECT_EQ(status, 0) << DaemonHarness::lastLinesOf(output, 40) << "\n"
                         << (status == 0 ? "" : harness.collect());
    const std::string fetched = DaemonHarness::readAll(out());
    EXPECT_EQ(fetched.size(), size) << DaemonHarness::lastLinesOf(output, 40);
    EXPECT_TRUE(fetched == content(size, static_cast<std::uint32_t>(size)));
  }
}

INSTANTIATE_TEST_SUITE_P(Clients, TftpClientsTest, ::testing::ValuesIn(kClients),
                         [](const auto& info) { return std::string(info.param.label); });

using TftpClientErrorsTest = TftpClientFixture;

TEST_F(TftpClientErrorsTest, EveryClientSeesFileNotFoundAndAnIllegalWriteRequest) {
  std::ofstream(harness.root() / "tmp/upload", std::ios::binary) << content(2000, 3);
  for (const Client& client : kClients) {
    SCOPED_TRACE(client.label);
    std::filesystem::remove(out());
    std::string output;
    int status = run(client.get, "no-such-file.bin", &output);
    // curl names TFTP errors by its exit code (68: file not found); the others print the text.
    EXPECT_TRUE(status == kCurlNotFound ||
                lowered(output).find("file not found") != std::string::npos)
        << status << " " << output;
    EXPECT_FALSE(std::filesystem::exists(out()) && std::filesystem::file_size(out()) > 0);
    status = run(client.put, "uploaded.bin", &output);
    EXPECT_TRUE(status == kCurlIllegalOperation ||
                lowered(output).find("illegal") != std::string::npos)
        << status << " " << output;
    EXPECT_FALSE(std::filesystem::exists(folder() / "uploaded.bin"));
  }
}

// Names that leave the folder, each through the scripted client so the name on the wire is
// exactly the one written here (curl would tidy the dots away).
class TftpFolderEscapeTest : public TftpDaemonTest {
 protected:
  void SetUp() override {
    prepare();
    if (IsSkipped()) {
      return;
    }
    std::filesystem::create_directories(harness.root() / "outside");
    std::ofstream(harness.root() / "outside/secret.txt") << kSecret;
    std::filesystem::create_symlink(harness.root() / "outside/secret.txt", folder() / "escape.txt");
    std::filesystem::create_symlink(harness.root() / "outside", folder() / "escapedir");
    startAndWaitUntilServing();
  }
  static constexpr const char* kSecret = "not for phones\n";

  // The request goes out as written, and the answer is an ERROR, never a DATA block.
  void expectRefused(const std::string& name) const {
    ScriptedTftpClient client(kServer);
    ASSERT_TRUE(client.send(ScriptedTftpClient::request(name)));
    const auto answer = client.receive(std::chrono::seconds(5));
    ASSERT_TRUE(answer.has_value());
    EXPECT_TRUE(answer->isError()) << "opcode " << answer->opcode();
  }

  // What tftp-hpa fetched for `name` (empty when nothing).
  std::string tftpHpaFetch(const std::string& name) const {
    const auto out = harness.root() / "tmp/fetched";
    std::filesystem::remove(out);
    const std::string command = "timeout 20 tftp " + std::string(kServer) + " -m binary -c get " +
                                name + " " + out.string() + " >/dev/null 2>&1";
    [[maybe_unused]] const int status = std::system(command.c_str());
    return DaemonHarness::readAll(out);
  }
};

TEST_F(TftpFolderEscapeTest, NamesOutsideTheFolderAreRefusedWithAnError) {
  const std::string absolute = (harness.root() / "outside/secret.txt").string();
  for (const std::string& name :
       {std::string("../../../../outside/secret.txt"),
        std::string("..\\..\\..\\..\\outside\\secret.txt"),
        std::string("escapedir/../../../../../outside/secret.txt"), absolute,
        std::string("/etc/passwd"), std::string("escape.txt")}) {
    SCOPED_TRACE(name);
    expectRefused(name);
  }
}

TEST_F(TftpFolderEscapeTest, TftpHpaGetsNothingThroughDotsOrASymlink) {
  for (const char* name : {"../../../../outside/secret.txt", "escape.txt"}) {
    SCOPED_TRACE(name);
    EXPECT_NE(tftpHpaFetch(name), kSecret);
  }
}

// A link to a folder outside is a way out even when the file itself is not a link.
TEST_F(TftpFolderEscapeTest, NameThroughASymlinkedFolderIsNotServed) {
  expectRefused("escapedir/secret.txt");
  EXPECT_NE(tftpHpaFetch("escapedir/secret.txt"), kSecret);
}

// One client fetches a file past 65536 blocks, where the 16-bit block number wraps to 0.
using TftpLargeFileTest = TftpDaemonTest;

TEST_F(TftpLargeFileTest, TftpHpaFetchesA40MegabyteFileAcrossTheBlockNumberWrap) {
  prepare();
  if (IsSkipped()) {
    return;
  }
  const std::string big = content(40u << 20, 40);
  writeFile("big.bin", big);
  startAndWaitUntilServing();
  const auto out = harness.root() / "tmp/fetched";
  const std::string command = "timeout 100 tftp " + std::string(kServer) +
                              " -m binary -c get big.bin " + out.string() + " >/dev/null 2>&1";
  EXPECT_EQ(std::system(command.c_str()), 0);
  const std::string fetched = DaemonHarness::readAll(out);
  EXPECT_EQ(fetched.size(), big.size());
  EXPECT_TRUE(fetched == big);
}

}  // namespace
