// TFTP serving against a peer server: our daemon (qtftpd on 10.9.0.1) and tftpd-hpa (in.tftpd
// on 10.9.0.2) serve the same folder in one private network namespace; the load client fetches
// a 2 KB and a 1 MB file without options (512-byte blocks) at 1, 50 and 200 concurrent
// transfers. Prints transfers per second and server CPU per transfer for both, as ratios
// ours / tftpd-hpa. Runs as root; argument: seconds per measurement (default 3).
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
  std::printf("%-5s %7s | %10s %10s %6s | %13s %13s %6s | %11s | %10s\n", "file", "clients",
              "ours xfer/s", "peer xfer/s", "ratio", "ours cpu ms/x", "peer cpu ms/x", "ratio",
              "fail o/p", "client cpu");
  for (const auto& work : workloads) {
    for (const int clients : {1, 50, 200}) {
      const Measurement ours = measure(kOurs, ourCpu, work, clients, duration);
      const Measurement theirs = measure(kPeer, peerCpu, work, clients, duration);
      // The load client's own CPU while it drove our daemon: far below 100 % means the
      // client was not what limited the rate.
      const double clientCpu = 100 * ours.load.clientCpuSeconds / ours.load.seconds;
      std::printf(
          "%-5s %7d | %10.1f %10.1f %6.2f | %13.3f %13.3f %6.2f | %5ld/%-5ld | %9.0f%%\n",
          work.label, clients, ours.perSecond(), theirs.perSecond(),
          ours.perSecond() / theirs.perSecond(), ours.cpuPerTransferMs(), theirs.cpuPerTransferMs(),
          theirs.cpuPerTransferMs() > 0 ? ours.cpuPerTransferMs() / theirs.cpuPerTransferMs() : 0.0,
          ours.load.failed + ours.load.refused, theirs.load.failed + theirs.load.refused,
          clientCpu);
      std::fflush(stdout);
    }
  }
  return 0;
}
