// The daemon serves a static file of its TFTP folder on UDP 69 to real clients (curl and
// tftp-hpa) in its private network namespace, and refuses names that leave the folder. Files
// written and a trust list copied in while the daemon is stopped, past what the kernel's queue of
// the folder's events holds, are served once it runs again. A FIFO at a listed name is not found
// at once, over TFTP as over HTTP, and holds neither a serving thread nor the stop. A trust list
// deleted and written anew over and over while clients fetch it is answered whole or "not found",
// never in part.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "e2e/DaemonHarness.h"
#include "e2e/TftpDaemonTest.h"

namespace {

using qtftp::test::DaemonHarness;
using qtftp::test::TftpDaemonTest;

class TftpServeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string failed = harness.prepare();
    if (!failed.empty()) {
      GTEST_SKIP() << failed;
    }
    for (int i = 0; i < 3000; ++i) {
      content += static_cast<char>('a' + i % 26);
    }
    const auto folder = harness.root() / "usr/local/vx/tftp";
    std::filesystem::create_directories(folder);
    std::ofstream(folder / "Ring1.raw", std::ios::binary) << content;
    ASSERT_TRUE(harness.start());
    ASSERT_TRUE(harness.waitFor("Configuration thread started")) << harness.collect();
  }
  // Runs a client, bounded in time; its exit status.
  static int run(const std::string& command) {
    const int status = std::system(("timeout 20 " + command + " >/dev/null 2>&1").c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::string out() const { return (harness.root() / "tmp/fetched").string(); }
  // Fetches with curl, retrying (bounded) while the server may still be starting to listen.
  bool curlFetches(const std::string& name) {
    for (int attempt = 0; attempt < 20; ++attempt) {
      if (run("curl -sS --max-time 5 -o " + out() + " tftp://10.9.0.1/" + name) == 0) {
        return true;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(500));
    }
    return false;
  }

  DaemonHarness harness;
  std::string content;
};

TEST_F(TftpServeTest, CurlAndTftpFetchAFileFromTheTftpFolder) {
  ASSERT_TRUE(curlFetches("Ring1.raw")) << harness.collect();
  EXPECT_EQ(DaemonHarness::readAll(out()), content);
  std::filesystem::remove(out());
  ASSERT_EQ(run("tftp 10.9.0.1 -m binary -c get Ring1.raw " + out()), 0);
  EXPECT_EQ(DaemonHarness::readAll(out()), content);
  EXPECT_NE(run("curl -sS --max-time 5 -o " + out() + " tftp://10.9.0.1/missing.bin"), 0);
}

// The daemon stopped (SIGSTOP) while more files are written than its watch's queue of events
// holds (fs.inotify.max_queued_events, the whole system's, read and never changed), a trust list
// is copied over the old one and a file is deleted: once it runs again (SIGCONT) it reads its
// folder again, and serves every file written, the new list whole, and not the deleted file.
TEST_F(TftpServeTest, WhatChangesWhileTheDaemonIsStoppedPastItsEventQueueIsServed) {
  const auto folder = harness.root() / "usr/local/vx/tftp";
  std::ofstream(folder / "CTLFile.tlv", std::ios::binary) << "old list";
  std::ofstream(folder / "gone.bin", std::ios::binary) << "gone";
  // Written after start-up, so served only once the folder's watch has seen them.
  ASSERT_TRUE(curlFetches("gone.bin")) << harness.collect();
  ASSERT_TRUE(curlFetches("CTLFile.tlv")) << harness.collect();
  ASSERT_EQ(DaemonHarness::readAll(out()), "old list");

  ASSERT_EQ(::kill(harness.pid(), SIGSTOP), 0);
  int limit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_queued_events") >> limit;
  const int files = limit / 2 + limit / 8;
  for (int i = 1; i <= files; ++i) {
    std::ofstream(folder / ("ovf" + std::to_string(i)), std::ios::binary) << "ovf" << i;
  }
  std::ofstream(harness.root() / "tmp/new.tlv", std::ios::binary) << "new list";
  ASSERT_EQ(run("cp " + (harness.root() / "tmp/new.tlv").string() + " " +
                (folder / "CTLFile.tlv").string()),
            0);
  std::filesystem::remove(folder / "gone.bin");
  ASSERT_EQ(::kill(harness.pid(), SIGCONT), 0);

  ASSERT_TRUE(harness.waitFor("lost (inotify queue overflow): the folder is read again"))
      << harness.collect();
  const std::string last = "ovf" + std::to_string(files);
  ASSERT_TRUE(curlFetches(last)) << harness.collect();
  EXPECT_EQ(DaemonHarness::readAll(out()), last);
  ASSERT_EQ(run("curl -sSf --max-time 5 -o " + out() + " http://10.9.0.1:6970/ovf1"), 0);
  EXPECT_EQ(DaemonHarness::readAll(out()), "ovf1");
  ASSERT_TRUE(curlFetches("CTLFile.tlv")) << harness.collect();
  EXPECT_EQ(DaemonHarness::readAll(out()), "new list");
  ASSERT_EQ(run("curl -sSf --max-time 5 -o " + out() + " http://10.9.0.1:6970/CTLFile.tlv"), 0);
  EXPECT_EQ(DaemonHarness::readAll(out()), "new list");
  EXPECT_NE(run("curl -sS --max-time 5 -o " + out() + " tftp://10.9.0.1/gone.bin"), 0);
}

// The trust list deleted and written anew in two writes (the first of 1,279 of its 5,116 bytes)
// right after each close, while two TFTP and two HTTP clients fetch it: every answer is one
// version whole, or "not found" (curl's TFTP "File Not Found", exit 68; HTTP 404), never a part
// (or busy, HTTP 503 and TFTP error 3, curl's exit 70: serving is held off while a list is read
// into memory); once the last writer has closed, the last version is served.
TEST_F(TftpServeTest, ATrustListWrittenAnewOverAndOverIsAnsweredWholeOrNotFound) {
  const auto folder = harness.root() / "usr/local/vx/tftp";
  const auto live = folder / "CTLFile.tlv";
  constexpr int kVersions = 300;
  constexpr std::size_t kLength = 5116;
  constexpr std::size_t kFirstWrite = 1279;
  std::vector<std::string> versions;
  for (int v = 0; v <= kVersions; ++v) {
    std::string text = "version " + std::to_string(v) + ":";
    while (text.size() < kLength) {
      text += static_cast<char>('a' + (text.size() + static_cast<std::size_t>(v)) % 26);
    }
    versions.push_back(text);
  }
  std::ofstream(live, std::ios::binary) << versions[0];
  ASSERT_TRUE(curlFetches("CTLFile.tlv")) << harness.collect();
  ASSERT_EQ(DaemonHarness::readAll(out()), versions[0]);

  // The writer deletes the list and writes it anew, in two writes with a pause between them so
  // that requests come while the list is a part. It is a process of its own, as an operator's
  // tool is: the clients the test starts then inherit no descriptor of a list, which would be
  // closed late, by the client, once the next list was begun. Only system calls after the fork.
  const std::string path = live.string();
  const pid_t writer = ::fork();
  ASSERT_GE(writer, 0);
  if (writer == 0) {
    const timespec pause{0, 5'000'000};
    for (int v = 1; v <= kVersions; ++v) {
      const std::string& text = versions[static_cast<std::size_t>(v)];
      ::unlink(path.c_str());
      const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      const bool written =
          fd >= 0 && ::write(fd, text.data(), kFirstWrite) == static_cast<ssize_t>(kFirstWrite) &&
          ::nanosleep(&pause, nullptr) == 0 &&
          ::write(fd, text.data() + kFirstWrite, kLength - kFirstWrite) ==
              static_cast<ssize_t>(kLength - kFirstWrite);
      if (fd < 0 || ::close(fd) != 0 || !written) {
        ::_exit(v);
      }
    }
    ::_exit(0);
  }
  std::atomic<bool> writing{true};
  // One client's answers: "whole", "not found", "busy", or what else it got.
  auto answersOf = [&](bool http, const std::string& file) {
    std::vector<std::string> answers;
    const std::string code = file + ".code";
    const std::string command =
        http ? "curl -sS --max-time 20 -o " + file + " -w '%{http_code}' " +
                   "http://10.9.0.1:6970/CTLFile.tlv >" + code + " 2>/dev/null"
             : "curl -sS --max-time 20 -o " + file + " tftp://10.9.0.1/CTLFile.tlv 2>/dev/null";
    for (int i = 0; i < 2000 && writing; ++i) {
      std::filesystem::remove(file);
      const int status = std::system(command.c_str());
      const int exit = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      const std::string got = DaemonHarness::readAll(file);
      const bool whole = std::find(versions.begin(), versions.end(), got) != versions.end();
      const std::string httpCode = http ? DaemonHarness::readAll(code) : "";
      if (exit == 0 && (!http || httpCode == "200") && whole) {
        answers.emplace_back("whole");
      } else if (http ? exit == 0 && httpCode == "404" : exit == 68) {
        answers.emplace_back("not found");
      } else if (http ? exit == 0 && httpCode == "503" : exit == 70) {
        answers.emplace_back("busy");
      } else {
        answers.push_back("exit " + std::to_string(exit) + " " + httpCode + ", " +
                          std::to_string(got.size()) + " bytes: " + got.substr(0, 12));
      }
    }
    return answers;
  };
  std::vector<std::vector<std::string>> answers(4);
  std::vector<std::thread> clients;
  for (std::size_t c = 0; c < answers.size(); ++c) {
    clients.emplace_back([&, c] {
      answers[c] =
          answersOf(c % 2 == 1, (harness.root() / ("tmp/client" + std::to_string(c))).string());
    });
  }
  // Bounded: 300 versions take about two seconds, several on a busy machine.
  int status = -1;
  for (int waited = 0; waited < 600 && ::waitpid(writer, &status, WNOHANG) == 0; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (!WIFEXITED(status)) {
    ::kill(writer, SIGKILL);
    ::waitpid(writer, &status, 0);
  }
  writing = false;
  for (std::thread& client : clients) {
    client.join();
  }
  // 0, or the version the writer failed to write.
  ASSERT_TRUE(WIFEXITED(status)) << status;
  ASSERT_EQ(WEXITSTATUS(status), 0);
  std::size_t count = 0;
  for (const std::vector<std::string>& client : answers) {
    count += client.size();
    for (const std::string& answer : client) {
      EXPECT_TRUE(answer == "whole" || answer == "not found" || answer == "busy") << answer;
    }
  }
  EXPECT_GT(count, 0u);
  // Bounded: the last close is handled moments after it.
  std::string last;
  for (int attempt = 0; attempt < 40 && last != versions.back(); ++attempt) {
    if (run("curl -sS --max-time 5 -o " + out() + " tftp://10.9.0.1/CTLFile.tlv") == 0) {
      last = DaemonHarness::readAll(out());
    } else {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
  }
  EXPECT_EQ(last, versions.back());
}

TEST_F(TftpServeTest, DiagnosticNamesListCountersAndParameters) {
  ASSERT_TRUE(curlFetches("perfmon.txt")) << harness.collect();
  EXPECT_NE(DaemonHarness::readAll(out()).find("Requests"), std::string::npos);
  ASSERT_TRUE(curlFetches("ParamList.txt")) << harness.collect();
  EXPECT_NE(DaemonHarness::readAll(out()).find("MaximumServingThreadCount"), std::string::npos);
  EXPECT_NE(
      run("curl -sS --path-as-is --max-time 5 -o " + out() + " tftp://10.9.0.1/../etc/passwd"), 0);
}

// A FIFO at a name listed as a file at start-up, that no writer ever opens: moved over a file of
// the folder (the name stays listed), or made in place of a subfolder's file (the subfolder is
// not watched, so its names stay listed too).
struct FifoCase {
  const char* label;
  const char* name;
  bool moved;  // mv over the file; else the file is deleted and the FIFO made at its name
  int signal;  // what stops the daemon at the end
};

void PrintTo(const FifoCase& c, std::ostream* out) { *out << c.label; }

const FifoCase kFifoCases[] = {
    {"MovedOverAListedFile", "Ring2.raw", true, SIGINT},
    {"MadeInPlaceOfAListedSubfolderFile", "sub/Ring3.raw", false, SIGTERM},
};

class TftpFifoTest : public TftpDaemonTest, public ::testing::WithParamInterface<FifoCase> {
 protected:
  void SetUp() override {
    prepare();
    if (IsSkipped()) {
      return;
    }
    writeFile("Ring1.raw", content(3000));
    writeFile(GetParam().name, "listed");
    startAndWaitUntilServing();
  }

  // Puts the row's FIFO at its name, readable by the service account.
  void putFifo() const {
    const FifoCase& c = GetParam();
    const auto target = folder() / c.name;
    const auto made = c.moved ? harness.root() / "tmp/fifo" : target;
    if (!c.moved) {
      std::filesystem::remove(target);
    }
    ASSERT_EQ(::mkfifo(made.c_str(), 0644), 0);
    ASSERT_EQ(::chmod(made.c_str(), 0644), 0);
    if (c.moved) {
      std::filesystem::rename(made, target);
    }
  }

  // curl over TFTP, given a few seconds: 0 with the file in out(), 68 for error 1, 28 for silence.
  int curlTftp(const std::string& name) const {
    return runClient("curl -sS --max-time 5 -o " + out() + " tftp://" + kServer + "/" + name, 30);
  }
};

constexpr int kCurlTftpNotFound = 68;

TEST_P(TftpFifoTest, IsNotFoundAtOnceAndHoldsNoServingThreadNorTheStop) {
  const FifoCase& c = GetParam();
  ASSERT_EQ(curlTftp(c.name), 0) << harness.collect();
  ASSERT_EQ(DaemonHarness::readAll(out()), "listed");
  ASSERT_NO_FATAL_FAILURE(putFifo());

  std::string output;
  runClient(std::string("tftp ") + kServer + " -m binary -c get " + c.name + " " + out(), 30,
            &output);
  EXPECT_EQ(output, "Error code 1: File not found\n");
  EXPECT_EQ(runClient("curl -s -o /dev/null -w '%{http_code}' --max-time 5 http://" +
                          std::string(kServer) + ":6970/" + c.name,
                      30, &output),
            0);
  EXPECT_EQ(output, "404");
  // Each would hold a serving thread for as long as it waited for a writer.
  for (int i = 0; i < 40; ++i) {
    ASSERT_EQ(curlTftp(c.name), kCurlTftpNotFound) << "request " << i;
  }
  ASSERT_EQ(curlTftp("Ring1.raw"), 0) << harness.collect();
  EXPECT_TRUE(DaemonHarness::readAll(out()) == content(3000));

  EXPECT_EQ(harness.stop(c.signal), 0);
  EXPECT_NE(harness.collect().find("Signal[" + std::to_string(c.signal) +
                                   "] Received to QUIT, quitting."),
            std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Fifos, TftpFifoTest, ::testing::ValuesIn(kFifoCases),
                         [](const auto& info) { return std::string(info.param.label); });

}  // namespace
