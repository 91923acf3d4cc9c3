// HTTP serving against nginx: wrk on loopback, keep-alive, against our daemon's HTTP port and
// against nginx serving the same folder (sendfile on, access log off), for a 2 KB and a 1 MB
// file. Runs as root in a private network namespace (the daemon as the e2e tests run it, on
// the demo database). Prints a configuration line and one "name ours nginx ratio" line per file
// in requests per second; "-" where a side did not answer. Single-threaded driver.
#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "e2e/DaemonHarness.h"
#include "support/ChildProcess.h"

namespace {

using qtftp::test::ChildProcess;
using qtftp::test::DaemonHarness;
using qtftp::test::waitUntil;

struct Options {
  int connections = 100;
  int threads = 4;
  int seconds = 10;
  std::string nginxWorkers = "auto";
  std::string target;     // base URL of a server already running; "" = start the daemon
  std::string folder;     // the folder that target serves from
  std::string smallName;  // the daemon's name for the 2 KB file; "" = a static file of ours
  bool nginxOnly = false;
  bool oursOnly = false;
  std::string workload;   // "2k" or "1m" measures that one alone; "" = both
  bool traceOff = false;  // the daemon's file and signal traces switched off, like nginx's log
};

struct Workload {
  std::string name;
  std::string file;  // name in the served folder
  std::size_t size;
};

struct Result {
  double requestsPerSecond = 0;
  std::string problems;  // wrk's error lines, when it reported any
};

void usage() {
  std::fprintf(
      stderr,
      "usage: http_bench [--connections N] [--threads N] [--seconds N]\n"
      "                  [--nginx-workers N|auto] [--nginx-only | --ours-only] [--trace-off]\n"
      "                  [--workload 2k|1m]\n"
      "                  [--target http://HOST:PORT --folder DIR] [--small NAME]\n"
      "  --target  measure a server already running, serving DIR, instead of starting\n"
      "            the daemon in a private namespace; nginx then listens on\n"
      "            127.0.0.1:8080 and the files are written into DIR\n"
      "  --small   the daemon's name for the 2 KB workload (e.g. a file of its file\n"
      "            cache); nginx serves the same bytes, fetched from the daemon\n");
}

std::optional<Options> parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--nginx-only") {
      o.nginxOnly = true;
    } else if (arg == "--ours-only") {
      o.oursOnly = true;
    } else if (arg == "--workload" && hasValue) {
      o.workload = argv[++i];
    } else if (arg == "--trace-off") {
      o.traceOff = true;
    } else if (arg == "--connections" && hasValue) {
      o.connections = std::atoi(argv[++i]);
    } else if (arg == "--threads" && hasValue) {
      o.threads = std::atoi(argv[++i]);
    } else if (arg == "--seconds" && hasValue) {
      o.seconds = std::atoi(argv[++i]);
    } else if (arg == "--nginx-workers" && hasValue) {
      o.nginxWorkers = argv[++i];
    } else if (arg == "--target" && hasValue) {
      o.target = argv[++i];
    } else if (arg == "--folder" && hasValue) {
      o.folder = argv[++i];
    } else if (arg == "--small" && hasValue) {
      o.smallName = argv[++i];
    } else {
      return std::nullopt;
    }
  }
  if (o.connections <= 0 || o.threads <= 0 || o.seconds <= 0 ||
      o.target.empty() != o.folder.empty() || (o.nginxOnly && o.oursOnly) ||
      !std::regex_match(o.workload, std::regex("|2k|1m")) ||
      !std::regex_match(o.nginxWorkers, std::regex("auto|[0-9]+"))) {
    return std::nullopt;
  }
  return o;
}

// Runs a shell command; its standard output and error, and whether it ended with 0.
bool capture(const std::string& command, std::string& out) {
  std::string text;
  FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  if (pipe == nullptr) {
    return false;
  }
  char chunk[4096];
  for (std::size_t got; (got = std::fread(chunk, 1, sizeof chunk, pipe)) > 0;) {
    text.append(chunk, got);
  }
  const int status = ::pclose(pipe);
  out = text;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// True when `url` answers 200 within `limit` (tried every half second).
bool answers(const std::string& url, std::chrono::seconds limit) {
  return waitUntil(
      [&] {
        std::string code;
        const bool ok = capture("curl -s -o /dev/null -w '%{http_code}' --max-time 2 " + url, code);
        if (!(ok && code == "200")) {
          std::this_thread::sleep_for(std::chrono::milliseconds(500));
          return false;
        }
        return true;
      },
      limit);
}

Result measure(const Options& o, const std::string& url) {
  const std::string wrk =
      "wrk -t " + std::to_string(o.threads) + " -c " + std::to_string(o.connections) + " -d ";
  std::string out;
  capture(wrk + "2s " + url, out);  // warm-up: connections, page cache, the server's caches
  Result result;
  if (!capture(wrk + std::to_string(o.seconds) + "s " + url, out)) {
    result.problems = "wrk failed: " + out;
    return result;
  }
  std::smatch match;
  if (std::regex_search(out, match, std::regex(R"(Requests/sec:\s+([0-9.]+))"))) {
    result.requestsPerSecond = std::stod(match[1]);
  }
  for (const char* pattern : {R"(Non-2xx or 3xx responses: \d+)", R"(Socket errors:[^\n]*)"}) {
    if (std::regex_search(out, match, std::regex(pattern))) {
      result.problems += (result.problems.empty() ? "" : "; ") + match.str();
    }
  }
  return result;
}

// nginx serving `folder` on `address` the way a static file server is tuned: sendfile, no
// access log, keep-alive without a request limit (ours has none).
std::unique_ptr<ChildProcess> startNginx(const Options& o, const std::filesystem::path& prefix,
                                         const std::filesystem::path& folder,
                                         const std::string& address) {
  std::filesystem::create_directories(prefix / "logs");
  std::ofstream(prefix / "nginx.conf")
      << "daemon off;\n"
      << (::geteuid() == 0 ? "user qtftp qtftp;\n" : "") << "worker_processes " << o.nginxWorkers
      << ";\n"
      << "pid " << (prefix / "nginx.pid").string() << ";\n"
      << "error_log " << (prefix / "logs/error.log").string() << " warn;\n"
      << "events { worker_connections 4096; }\n"
      << "http {\n  access_log off;\n  sendfile on;\n  tcp_nopush on;\n"
      << "  keepalive_requests 100000000;\n  keepalive_timeout 65;\n"
      << "  default_type application/octet-stream;\n"
      << "  client_body_temp_path " << (prefix / "body").string() << ";\n"
      << "  proxy_temp_path " << (prefix / "proxy").string() << ";\n"
      << "  fastcgi_temp_path " << (prefix / "fastcgi").string() << ";\n"
      << "  uwsgi_temp_path " << (prefix / "uwsgi").string() << ";\n"
      << "  scgi_temp_path " << (prefix / "scgi").string() << ";\n"
      << "  server { listen " << address << "; root " << folder.string() << "; }\n}\n";
  return std::make_unique<ChildProcess>(
      std::vector<std::string>{"nginx", "-c", (prefix / "nginx.conf").string(), "-p",
                               prefix.string(), "-e", (prefix / "logs/error.log").string()},
      (prefix / "logs/nginx.out").string());
}

void printLine(const char* name, const Result* ours, const Result& nginx) {
  char oursText[32] = "-";
  char ratio[32] = "-";
  if (ours != nullptr && ours->requestsPerSecond > 0) {
    std::snprintf(oursText, sizeof oursText, "%.0f", ours->requestsPerSecond);
    if (nginx.requestsPerSecond > 0) {
      std::snprintf(ratio, sizeof ratio, "%.2f", ours->requestsPerSecond / nginx.requestsPerSecond);
    }
  }
  std::printf("%-28s %14s %14.0f %8s\n", name, oursText, nginx.requestsPerSecond, ratio);
  if (ours != nullptr && !ours->problems.empty()) {
    std::printf("  ours:  %s\n", ours->problems.c_str());
  }
  if (!nginx.problems.empty()) {
    std::printf("  nginx: %s\n", nginx.problems.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> options = parse(argc, argv);
  if (!options) {
    usage();
    return 2;
  }
  const Options& o = *options;
  // Without a target: the daemon and nginx in a private namespace, as the e2e tests run it.
  DaemonHarness harness;
  std::unique_ptr<qtftp::test::TempRoot> scratch;
  std::filesystem::path folder =
      o.folder.empty() ? std::filesystem::path() : std::filesystem::absolute(o.folder);
  std::string nginxAddress = "127.0.0.1:8080";
  if (o.target.empty()) {
    // The trace is flushed as the deployed daemon does it, not line by line as the tests want.
    qtftp::test::DaemonOptions daemon;
    daemon.flushTrace = false;
    if (o.traceOff) {
      daemon.sql = {"UPDATE processnodeservice SET enable = 0, tracelevel = 0",
                    "UPDATE processconfigdefaults SET paramvalue = 'F' WHERE paramname = "
                    "'SdlTraceFlag'"};
    }
    if (const std::string failed = harness.prepare(daemon); !failed.empty()) {
      std::fprintf(stderr, "http_bench: %s\n", failed.c_str());
      return 1;
    }
    folder = harness.root() / "usr/local/vx/tftp";
    nginxAddress = "10.9.0.1:8080";
  } else {
    scratch = std::make_unique<qtftp::test::TempRoot>();
    std::filesystem::permissions(scratch->path(), std::filesystem::perms(0755));
  }
  const std::filesystem::path prefix = (scratch ? scratch->path() : harness.root()) / "nginx-bench";
  std::vector<Workload> workloads = {{"file_2k_requests_per_s", "Bench2k.bin", 2048},
                                     {"file_1m_requests_per_s", "Bench1m.bin", 1048576}};
  for (const Workload& w : workloads) {
    DaemonHarness::writePatternFile(folder / w.file, w.size);
  }

  const auto nginx = startNginx(o, prefix, folder, nginxAddress);
  const std::string nginxUrl = "http://" + nginxAddress + "/";
  if (!answers(nginxUrl + workloads[1].file, std::chrono::seconds(10))) {
    std::fprintf(stderr, "http_bench: nginx did not answer\n");
    return 1;
  }

  std::string ours = o.target;
  if (!o.nginxOnly && ours.empty()) {
    ours = "http://10.9.0.1:6970";
    // With its traces off the daemon writes no start-up line to wait for: the answer below
    // on the port tells that it serves.
    if (!harness.start() || (!o.traceOff && !harness.waitFor("Configuration thread started"))) {
      std::fprintf(stderr, "http_bench: the daemon did not start\n%s", harness.collect().c_str());
      return 1;
    }
  }
  const bool oursServes =
      !o.nginxOnly && answers(ours + "/" + workloads[1].file, std::chrono::seconds(20));
  if (oursServes && !o.smallName.empty()) {
    // nginx serves the very bytes the daemon answers for that name.
    workloads[0].file = o.smallName;
    std::string ignored;
    capture(
        "curl -sf -o '" + (folder / o.smallName).string() + "' '" + ours + "/" + o.smallName + "'",
        ignored);
  }

  std::printf(
      "http_bench: wrk %d connections, %d threads, %d s each (after 2 s warm-up), "
      "keep-alive; nginx workers %s; %u hardware threads\n",
      o.connections, o.threads, o.seconds, o.nginxWorkers.c_str(),
      std::thread::hardware_concurrency());
  if (!o.nginxOnly && !oursServes) {
    std::printf("ours: %s does not answer 200; only nginx was measured\n", ours.c_str());
  }
  std::printf("%-28s %14s %14s %8s\n", "name", "ours", "nginx", "ratio");
  for (const Workload& w : workloads) {
    if (!o.workload.empty() && w.name.find("_" + o.workload + "_") == std::string::npos) {
      continue;
    }
    std::optional<Result> oursResult;
    if (oursServes) {
      oursResult = measure(o, ours + "/" + w.file);
    }
    const Result nginxResult = o.oursOnly ? Result{} : measure(o, nginxUrl + w.file);
    printLine(w.name.c_str(), oursResult ? &*oursResult : nullptr, nginxResult);
  }
  return 0;
}
