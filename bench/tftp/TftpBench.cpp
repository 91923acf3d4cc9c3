// TFTP serving against a peer server: our daemon (qtftpd on 10.9.0.1) and tftpd-hpa (in.tftpd
// on 10.9.0.2) serve the same folder in one private network namespace; the load client fetches
// a 2 KB and a 1 MB file without options (512-byte blocks) at 1, 50 and 200 concurrent
// transfers. Prints transfers per second and server CPU per transfer for both, as ratios
// ours / tftpd-hpa, then the aims as ratio lines. Runs as root; arguments: seconds per
// measurement (default 3), then optionally the measurements to run ("1m:1,2k:200"; default all).
#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "CpuAccount.h"
#include "TftpLoadClient.h"
#include "e2e/DaemonHarness.h"
#include "support/ScriptedTftpClient.h"

namespace {

using qtftp::test::ChildProcess;
using qtftp::test::DaemonHarness;
using qtftp::test::DaemonOptions;
using qtftp::test::ScriptedTftpClient;
using tftp::bench::CpuAccount;
using tftp::bench::LoadResult;
using tftp::bench::TftpLoadClient;

constexpr const char* kOurs = "10.9.0.1";
constexpr const char* kPeer = "10.9.0.2";

struct Workload {
  const char* label;
  const char* name;
  std::size_t size;
};

sockaddr_in serverAddress(const char* text) {
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(69);
  ::inet_pton(AF_INET, text, &address.sin_addr);
  return address;
}

bool waitUntilServing(const char* server, const char* name) {
  for (int attempt = 0; attempt < 60; ++attempt) {
    ScriptedTftpClient client(server);
    if (client.fetch(name, std::chrono::milliseconds(500))) {
      return true;
    }
  }
  return false;
}

struct Aim {
  const char* label;
  int clients;
  double least;  // ours / tftpd-hpa in transfers per second
};

// What our server must reach against tftpd-hpa, each measured in the same run.
constexpr Aim kAims[] = {{"1 MB", 1, 1.0}, {"1 MB", 200, 1.0}, {"2 KB", 200, 2.0}};

// "2k:200" style names of the measurements to run; empty runs all.
bool selected(const std::string& only, const Workload& work, int clients) {
  if (only.empty()) {
    return true;
  }
  const std::string name =
      std::string(work.size > 4096 ? "1m" : "2k") + ":" + std::to_string(clients);
  return ("," + only + ",").find("," + name + ",") != std::string::npos;
}

struct Measurement {
  LoadResult load;
  double serverCpu = 0;
  double perSecond() const { return load.completed / load.seconds; }
  double cpuPerTransferMs() const {
    return load.completed > 0 ? 1000 * serverCpu / static_cast<double>(load.completed) : 0;
  }
};

Measurement measure(const char* server, const CpuAccount& cpu, const Workload& work, int clients,
                    std::chrono::milliseconds duration) {
  TftpLoadClient client(serverAddress(server), work.name, work.size);
  Measurement m;
  const double before = cpu.seconds();
  m.load = client.run(clients, duration);
  // Lets the last forked transfer processes of tftpd-hpa end.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  m.serverCpu = cpu.seconds() - before;
  return m;
}

std::string fileOf(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 131 + i / 512) & 0xff);
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const int seconds = argc > 1 ? std::atoi(argv[1]) : 3;
  const std::chrono::milliseconds duration(1000L * (seconds > 0 ? seconds : 3));
  const std::string only = argc > 2 ? argv[2] : "";
  DaemonOptions options;
  options.network.addresses = {std::string(kOurs) + "/32", std::string(kPeer) + "/32"};
  options.network.hostsFile =
      "127.0.0.1 localhost\n" + std::string(kOurs) + " " + options.network.hostName + "\n";
  options.flushTrace = false;
  // Declared first, so that the servers have ended when the accounts go.
  CpuAccount ourCpu("qtftp-bench-ours");
  CpuAccount peerCpu("qtftp-bench-peer");
  DaemonHarness harness;
  if (const std::string failed = harness.prepare(options); !failed.empty()) {
    std::fprintf(stderr, "tftp_bench: %s\n", failed.c_str());
    return 2;
  }
  const Workload workloads[] = {{"2 KB", "bench-2k.bin", 2048}, {"1 MB", "bench-1m.bin", 1 << 20}};
  const auto folder = harness.root() / "usr/local/vx/tftp";
  std::filesystem::create_directories(folder);
  for (const auto& work : workloads) {
    std::ofstream(folder / work.name, std::ios::binary) << fileOf(work.size);
  }
  if (!harness.start() || !waitUntilServing(kOurs, workloads[0].name)) {
    std::fprintf(stderr, "tftp_bench: our daemon does not serve\n%s\n", harness.collect().c_str());
    return 2;
  }
  ChildProcess peer({"in.tftpd", "--listen", "--foreground", "--address",
                     std::string(kPeer) + ":69", "--secure", folder.string()},
                    (harness.root() / "tmp/in.tftpd.out").string());
  if (!peer.started() || !waitUntilServing(kPeer, workloads[0].name)) {
    std::fprintf(stderr, "tftp_bench: tftpd-hpa does not serve\n");
    return 2;
  }
  ourCpu.add(harness.pid());
  peerCpu.add(peer.pid());
  if (!peerCpu.countsEveryChild()) {
    std::printf(
        "note: no cpuacct control group; tftpd-hpa's per-transfer processes are not "
        "counted in its CPU\n");
  }
  std::printf(
      "TFTP read transfers, 512-byte blocks, %d s per measurement; ours = qtftpd, "
      "peer = tftpd-hpa (in.tftpd), same folder and namespace\n",
      seconds);
  std::printf("%-5s %7s | %10s %10s %6s | %13s %13s %6s | %11s | %11s | %13s\n", "file", "clients",
              "ours xfer/s", "peer xfer/s", "ratio", "ours cpu ms/x", "peer cpu ms/x", "ratio",
              "fail o/p", "resent o/p", "client cpu");
  std::fflush(stdout);
  struct Done {
    const char* label;
    int clients;
    double ratio;
  };
  std::vector<Done> done;
  for (const auto& work : workloads) {
    for (const int clients : {1, 50, 200}) {
      if (!selected(only, work, clients)) {
        continue;
      }
      const Measurement ours = measure(kOurs, ourCpu, work, clients, duration);
      const Measurement theirs = measure(kPeer, peerCpu, work, clients, duration);
      // The load client's CPU while it drove our daemon, of its busiest lane (thread): far
      // below 100 % means the client was not what limited the rate.
      const double clientCpu = 100 * ours.load.busiestLaneSeconds / ours.load.seconds;
      const double ratio = ours.perSecond() / theirs.perSecond();
      std::printf(
          "%-5s %7d | %10.1f %10.1f %6.2f | %13.3f %13.3f %6.2f | %5ld/%-5ld | %5ld/%-5ld | "
          "%2d lanes %3.0f%%\n",
          work.label, clients, ours.perSecond(), theirs.perSecond(), ratio, ours.cpuPerTransferMs(),
          theirs.cpuPerTransferMs(),
          theirs.cpuPerTransferMs() > 0 ? ours.cpuPerTransferMs() / theirs.cpuPerTransferMs() : 0.0,
          ours.load.failed + ours.load.refused, theirs.load.failed + theirs.load.refused,
          ours.load.resent, theirs.load.resent, ours.load.lanes, clientCpu);
      std::fflush(stdout);
      done.push_back({work.label, clients, ratio});
    }
  }
  for (const Aim& aim : kAims) {
    for (const Done& d : done) {
      if (std::string(d.label) == aim.label && d.clients == aim.clients) {
        std::printf("aim %-5s %3d clients: ours/tftpd-hpa %5.2f (at least %.1f) %s\n", aim.label,
                    aim.clients, d.ratio, aim.least, d.ratio >= aim.least ? "met" : "NOT met");
      }
    }
  }
  return 0;
}
