// Request-time device builds measured through the real builder: a phone's configuration file
// built the way a TFTP or HTTP request has it built (pooled buffers, its own build list,
// BuildDevices for the requested form), on an SQLite database made from the generated schema and
// the seeds in data/, with N phones of each kind in the in-memory device table; and the full
// build of a generated cluster of 10,000 devices.
// Kinds: plain (".cnf.xml"), signed (".cnf.xml.sgn" in a secure cluster, the signer's RSA-2048
// key and certificate made here) and encrypted (".cnf.xml.enc.sgn": the phone's security profile
// asks for encrypted configuration; the content key wrapped with the phone's own RSA-2048 key,
// made here, or a configured symmetric key).
// Workloads: 1 and 8 concurrent requesters (plain files also 4), each over distinct phones; caches
// warm (a build of every phone first) and cold (the group caches emptied before the run); the
// warm plain runs are the best of three interleaved runs of each. Printed per workload:
// files per second, files per second per core used, p50 and p99 latency, and the ratio to a peer
// measured in the same run: signed against plain, encrypted against signed at the same
// concurrency, and a bare OpenSSL signature of bytes of the size of a plain file with the same key
// (kept in memory, and, for scale, read from its file for every signature) against the signed
// build (the best of three interleaved runs of each). Then one line per aim, by the clock and per
// second of the process's CPU time: plain files on 8 requesters against 1 (aim x4, with 8 idle
// cores; 4 against 1 for scale) and their p99 at 8 (aim under 10 ms); signed/bare-sig at 1 and 8
// requesters (aim x0.6) and encrypted/signed (aim x0.8).
// The full build (tools/clustergen's cluster profile, loaded from SQLite in a child process)
// prints seconds, devices walked and files built per second, the ratio to the one-requester
// plain rate and, for scale, the start-up load of the same cluster. Phones are built at request
// time, so the full build walks them and builds the other devices and the group files.
// Aim: at least 2,000 plain phone files per second per core; p99 under 10 ms at 8 concurrent.
// Arguments: phones per kind (default 2000), builds per requester (default 2000), devices of the
// full build's cluster (default 10000; 0 leaves the full build out).
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "SqlShell.h"
#include "cnfbuild/ConfigFileBuilder.h"
#include "cnfbuild/FakeBuildHost.h"
#include "cnfbuild/TFTPList.h"
#include "db/BackendTest.h"
#include "generated/imdb/device.h"
#include "generated/imdb/productsupportsfeature.h"
#include "generated/imdb/securityprofile.h"
#include "imdb/StrDict.h"
#include "platform/dbl/Connector.h"
#include "service/IMDBLoad.h"
#include "servicecore/BuildStatistics.h"
#include "servicecore/CNFFileBufferPool.h"
#include "support/TempRoot.h"
#include "trust/EnvelopeWriter.h"
#include "trust/TrustTestPki.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kModel = 36;
constexpr int kProtocol = 0;
constexpr int kAuthorityDeviceKey = 1;
constexpr int kAuthoritySymmetricKey = 3;
constexpr int kFeatureSigning = 38;
constexpr int kFeatureFileEncrypt = 51;
constexpr int kDigestSha256 = 2;
constexpr const char* kSymmetricKey = "00112233445566778899aabbccddeeff";

// The phones of one kind: their keys in the device table are prefix + number.
struct PhoneKind {
  const char* prefix;
  const char* securityProfile;  // "" for none
  std::string publicKey;
  int keyAuthority = 0;
};

std::string phoneId(const PhoneKind& kind, int i) { return kind.prefix + std::to_string(i); }

void addPhones(const PhoneKind& kind, int from, int count) {
  static int serial = 0;
  for (int i = from; i < from + count; ++i) {
    QTFTPDB_DEVICE row{};
    row.pkid_m = phoneId(kind, i);
    char name[32];
    std::snprintf(name, sizeof name, "KXP%012X", serial++);
    row.name_m = name;
    row.description_m = "bench phone";
    row.tkclass_m = 1;
    row.tkmodel_m = kModel;
    row.tkproduct_m = kModel;
    row.tkdeviceprotocol_m = kProtocol;
    row.tkdeviceprofile_m = 0;
    row.versionstamp_m = "1-" + row.pkid_m;
    row.ecpublickeycurve_m = "NULL";
    if (*kind.securityProfile != '\0') {
      row.fksecurityprofile_m = gStrDict2.find(kind.securityProfile);
    }
    row.publickey_m = kind.publicKey;
    row.tkkeyauthority_m = kind.keyAuthority;
    qtftpdb_get_device_table().insert(row.key(), row, nullptr);
  }
}

// What the phones' model supports, and the security profile asking for encrypted files.
void addSecurityRows() {
  int serial = 0;
  for (int feature : {kFeatureSigning, kFeatureFileEncrypt}) {
    QTFTPDB_PRODUCTSUPPORTSFEATURE row;
    row.enum_m = ++serial;
    row.tkproduct_m = kModel;
    row.tkmodel_m = kModel;
    row.tkdeviceprotocol_m = kProtocol;
    row.tksupportsfeature_m = feature;
    qtftpdb_get_productsupportsfeature_table().insert(row.key(), row, nullptr);
  }
  QTFTPDB_SECURITYPROFILE profile;
  profile.pkid_m = "bench-encrypting";
  profile.name_m = "Encrypted configuration";
  profile.tftpencryptedflag_m = true;
  profile.tkdeviceprotocol_m = kProtocol;
  qtftpdb_get_securityprofile_table().insert(profile.key(), profile, nullptr);
}

std::atomic<long> builtBytes{0};

// One request's build of `type`; its latency in microseconds, or -1 when nothing was built.
long buildOne(ConfigFileBuilder& builder, const std::string& pkid, RequestedFileType type) {
  const auto start = Clock::now();
  CNFFileBufferLease buffers = CNFFileBufferPool::instance().lease();
  CNF_BUILD_INFO info;
  info.Pkid = pkid;
  DeviceBuildListPtr list = builder.newTFTPList();
  list->SelectByDeviceID(info);
  long length = 0;
  long encLength = 0;
  long plainLength = 0;
  builder.BuildDevices(BUILD_DEVICE, info, false, buffers.get(), type, &length, &encLength,
                       &plainLength, list.get(), 0, false, nullptr);
  const long micros =
      std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  const long served = type == FILE_ENC_SGN ? encLength : length;
  builtBytes += served;
  return served > 0 ? micros : -1;
}

struct Result {
  double rate = 0;  // files per second
  double perCore = 0;
  long p50 = 0;  // microseconds
  long p99 = 0;
  long bytesPerFile = 0;
  int failed = 0;
  double cpuRate = 0;  // files per second of this process's CPU time: what other load leaves be
};

double processCpuSeconds() {
  timespec now{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs `one(thread, i)` perThread times on each of `threads` threads; one returns the latency in
// microseconds or -1 for a failure.
Result measure(int threads, int perThread, const std::function<long(int, int)>& one) {
  builtBytes = 0;
  std::vector<std::vector<long>> latencies(static_cast<std::size_t>(threads));
  std::vector<int> failures(static_cast<std::size_t>(threads), 0);
  const double cpuStart = processCpuSeconds();
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      auto& mine = latencies[static_cast<std::size_t>(t)];
      mine.reserve(static_cast<std::size_t>(perThread));
      for (int i = 0; i < perThread; ++i) {
        const long micros = one(t, i);
        if (micros < 0) {
          ++failures[static_cast<std::size_t>(t)];
        } else {
          mine.push_back(micros);
        }
      }
    });
  }
  for (std::thread& worker : workers) {
    worker.join();
  }
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpuSeconds = processCpuSeconds() - cpuStart;
  std::vector<long> all;
  Result r;
  for (int t = 0; t < threads; ++t) {
    all.insert(all.end(), latencies[static_cast<std::size_t>(t)].begin(),
               latencies[static_cast<std::size_t>(t)].end());
    r.failed += failures[static_cast<std::size_t>(t)];
  }
  std::sort(all.begin(), all.end());
  const auto at = [&all](double q) {
    return all.empty() ? 0L
                       : all[std::min(all.size() - 1, static_cast<std::size_t>(q * all.size()))];
  };
  const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
  r.rate = static_cast<double>(all.size()) / seconds;
  r.cpuRate = cpuSeconds > 0 ? static_cast<double>(all.size()) / cpuSeconds : 0;
  r.perCore = r.rate / std::min<double>(threads, cores);
  r.p50 = at(0.50);
  r.p99 = at(0.99);
  r.bytesPerFile = all.empty() ? 0L : builtBytes.load() / static_cast<long>(all.size());
  return r;
}

void print(const char* name, const Result& r, const char* peerName = nullptr,
           const Result* peer = nullptr) {
  std::printf(
      "%-30s %8.0f files/s %8.0f files/s/core  p50 %6.2f ms  p99 %6.2f ms  %6ld B/file  "
      "failed %d",
      name, r.rate, r.perCore, r.p50 / 1000.0, r.p99 / 1000.0, r.bytesPerFile, r.failed);
  if (peer != nullptr && peer->rate > 0) {
    std::printf("  x%.2f of %s", r.rate / peer->rate, peerName);
  }
  std::printf("\n");
}

constexpr int kRounds = 3;

// Keeps in `kept` the faster of two runs of one workload, and the better of their CPU rates.
void keepBest(Result& kept, const Result& run) {
  const double cpuRate = std::max(kept.cpuRate, run.cpuRate);
  if (run.rate > kept.rate) {
    kept = run;
  }
  kept.cpuRate = cpuRate;
}

// Plain files on 8 requesters against 1 (with 8 idle cores), and their 99th percentile.
constexpr double kPlainScalingAim = 4.0;
constexpr double kPlainP99AimMs = 10.0;

// One ratio: ours against its peer, by the clock and per CPU-second, and whether its aim is met
// (an aim of 0: a ratio printed for scale, with no aim). Per CPU-second, a ratio of requesters
// near x1.00 says the added threads wasted no CPU waiting for each other, whatever else ran.
void printRatio(const std::string& name, const Result& ours, const Result& peer, double aim) {
  const double ratio = peer.rate > 0 ? ours.rate / peer.rate : 0;
  const double cpu = peer.cpuRate > 0 ? ours.cpuRate / peer.cpuRate : 0;
  char aimText[16] = "    -";
  if (aim > 0) {
    std::snprintf(aimText, sizeof aimText, "x%.2f", aim);
  }
  std::printf("%-44s %9.0f %9.0f   x%.2f  %s  x%.2f%s\n", name.c_str(), ours.rate, peer.rate, ratio,
              aimText, cpu, aim <= 0 || ratio >= aim ? "" : "  (below the aim)");
}

Result workload(ConfigFileBuilder& builder, const PhoneKind& kind, RequestedFileType type,
                int phones, int threads, int perThread, bool cold) {
  if (cold) {
    TFTPList::ClearTableCache(-1);
  }
  return measure(threads, perThread, [&](int t, int i) {
    return buildOne(builder, phoneId(kind, (t * perThread + i) % phones), type);
  });
}

// A bare RSA PKCS#1 v1.5 SHA-256 signature of `size` bytes with the signer's key: kept in memory,
// or read from its PEM file for every signature (as the service's signer reads it).
Result bareSign(EVP_PKEY* key, const std::string& keyFile, std::size_t size, int threads,
                int perThread, bool readKeyEachTime) {
  const std::vector<unsigned char> bytes(size, 'x');
  return measure(threads, perThread, [&](int, int) -> long {
    const auto start = Clock::now();
    trust::PKeyPtr fromFile;
    EVP_PKEY* use = key;
    if (readKeyEachTime) {
      FILE* in = std::fopen(keyFile.c_str(), "r");
      if (in == nullptr) {
        return -1;
      }
      fromFile.reset(PEM_read_PrivateKey(in, nullptr, nullptr, nullptr));
      std::fclose(in);
      use = fromFile.get();
    }
    trust::MdCtxPtr ctx(EVP_MD_CTX_new());
    EVP_PKEY_CTX* keyCtx = nullptr;
    unsigned char signature[512];
    std::size_t length = sizeof signature;
    if (use == nullptr || EVP_DigestSignInit(ctx.get(), &keyCtx, EVP_sha256(), nullptr, use) != 1 ||
        EVP_PKEY_CTX_set_rsa_padding(keyCtx, RSA_PKCS1_PADDING) <= 0 ||
        EVP_DigestSign(ctx.get(), signature, &length, bytes.data(), bytes.size()) != 1) {
      return -1;
    }
    builtBytes += static_cast<long>(length);
    return std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - start).count();
  });
}

// The full build of a generated cluster (tools/clustergen, its cluster profile: `devices`
// devices of every class, their lines, users and groups, gateways, templates, dial plans) loaded
// from SQLite into the in-memory tables, in this (child) process so that the tables of the
// request workloads never count. Writes "seconds files devices groupFiles loadSeconds" to
// `resultFile`; phones (built at request time) are walked and skipped, as the full build does.
int fullBuildChild(int devices, const std::string& resultFile) {
  installIMDBLockHooks();
  qtftp::test::TempRoot root;
  const auto folder = root.makeDir("/tmp/bench");
  const std::string script = (folder / "cluster.sql").string();
  const std::string db = (folder / "config.db").string();
  const std::string generate =
      "python3 " QTFTP_SOURCE_DIR "/tools/clustergen/clustergen.py --devices " +
      std::to_string(devices) + " --seed 11 --dialect sqlite --out " + script;
  if (std::system(generate.c_str()) != 0 ||
      std::system(("cat " QTFTP_IMDB_GENERATED_DIR "/schema_sqlite.sql " + script + " | sqlite3 " +
                   db + " > /dev/null")
                      .c_str()) != 0) {
    std::fprintf(stderr, "the generated cluster could not be made\n");
    return 1;
  }
  qtftp::test::setDsn(dbl::kDsnKey, "Driver=SQLite3;Database=" + db + ";Timeout=10000;");
  auto start = Clock::now();
  IMDBLoader().loadAll();
  const double load = std::chrono::duration<double>(Clock::now() - start).count();
  auto fake = std::make_unique<qtftp::test::FakeBuildHost>();
  const qtftp::test::FakeBuildHost* host = fake.get();
  ConfigFileBuilder builder(std::move(fake));
  CNF_BUILD_INFO info;
  start = Clock::now();
  builder.BuildFiles(BUILD_ALL, info, false);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  const int deviceFiles = BuildStatistics::instance().count(BuildStatistics::Kind::Devices);
  const int cached = static_cast<int>(host->cachedNames().size());
  std::FILE* out = std::fopen(resultFile.c_str(), "w");
  if (out == nullptr) {
    return 1;
  }
  std::fprintf(out, "%f %d %d %d %f\n", seconds, qtftpdb_get_device_table().size(), deviceFiles,
               cached, load);
  std::fclose(out);
  return 0;
}

struct FullBuild {
  bool ran = false;
  double seconds = 0;
  int devices = 0;
  int deviceFiles = 0;
  int cachedFiles = 0;
  double loadSeconds = 0;
};

FullBuild runFullBuild(int devices, const std::filesystem::path& folder) {
  const std::string resultFile = (folder / "full-build.txt").string();
  std::fflush(stdout);
  const pid_t child = ::fork();
  if (child == 0) {
    const int code = fullBuildChild(devices, resultFile);
    std::fflush(stdout);
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  FullBuild r;
  std::FILE* in = std::fopen(resultFile.c_str(), "r");
  if (in != nullptr) {
    r.ran = std::fscanf(in, "%lf %d %d %d %lf", &r.seconds, &r.devices, &r.deviceFiles,
                        &r.cachedFiles, &r.loadSeconds) == 5 &&
            WIFEXITED(status) && WEXITSTATUS(status) == 0;
    std::fclose(in);
  }
  return r;
}

void print(const FullBuild& r, const Result& onePlain) {
  if (!r.ran) {
    std::printf("%-30s failed\n", "full-build");
    return;
  }
  const double files = r.deviceFiles + r.cachedFiles;
  const double rate = r.seconds > 0 ? files / r.seconds : 0;
  std::printf(
      "%-30s %8.2f s  %d devices walked (%.0f/s): %d device files built (not stored), %d files "
      "cached  %8.0f files/s",
      "full-build", r.seconds, r.devices, r.seconds > 0 ? r.devices / r.seconds : 0, r.deviceFiles,
      r.cachedFiles, rate);
  if (onePlain.rate > 0) {
    std::printf("  x%.2f of plain-1-requester-warm", rate / onePlain.rate);
  }
  std::printf("  (start-up load %.2f s, x%.2f of the build)\n", r.loadSeconds,
              r.seconds > 0 ? r.loadSeconds / r.seconds : 0);
}

}  // namespace

int main(int argc, char** argv) {
  const int phones = argc > 1 ? std::atoi(argv[1]) : 2000;
  const int perThread = argc > 2 ? std::atoi(argv[2]) : 2000;
  const int clusterDevices = argc > 3 ? std::atoi(argv[3]) : 10000;
  qtftp::test::TempRoot root;
  // First, before any table is filled here: the full build, in a child process of its own (none
  // when asked for a cluster of 0 devices).
  const FullBuild full =
      clusterDevices > 0 ? runFullBuild(clusterDevices, root.path()) : FullBuild{};
  installIMDBLockHooks();
  qtftp::test::SqlShell shell(root.path(), QTFTP_IMDB_GENERATED_DIR "/schema_sqlite.sql");
  // The seeds in their order (their names begin with a number).
  shell.readSeeds(QTFTP_SOURCE_DIR "/data");
  qtftp::test::setDsn(dbl::kDsnKey, shell.dsn());

  // The signer (RSA-2048, SHA-256) and a phone's own RSA-2048 key, made for this run.
  qtftp::test::setParameters({{"TFTPFileSignatureAlgorithm", kDigestSha256}});
  const qtftp::test::TestSigner signer = qtftp::test::installSigner(2048);
  if (!EnvelopeWriter::start()) {
    std::fprintf(stderr, "the envelope writer did not start\n");
    return 1;
  }
  const trust::PKeyPtr phoneKey = qtftp::test::makeRsaKey(2048);

  const PhoneKind plain{"bench-phone-", "", "", 0};
  const PhoneKind encryptedRsa{"bench-enc-rsa-", "bench-encrypting",
                               qtftp::test::rsaPublicPkcs1Pem(phoneKey.get()), kAuthorityDeviceKey};
  const PhoneKind encryptedAes{"bench-enc-aes-", "bench-encrypting", kSymmetricKey,
                               kAuthoritySymmetricKey};
  addSecurityRows();
  for (const PhoneKind* kind : {&plain, &encryptedRsa, &encryptedAes}) {
    addPhones(*kind, 0, phones);
  }
  auto fake = std::make_unique<qtftp::test::FakeBuildHost>();
  qtftp::test::FakeBuildHost* host = fake.get();
  ConfigFileBuilder builder(std::move(fake));
  std::printf(
      "build bench: %d phones per kind, %d builds per requester, %u cores, on request; full "
      "build of %d devices\n",
      phones, perThread, std::thread::hardware_concurrency(), clusterDevices);

  print("warm-up (all plain phones)", workload(builder, plain, FILE_XML, phones, 1, phones, false));
  const Result plain1Cold = workload(builder, plain, FILE_XML, phones, 1, perThread, true);
  print("plain-1-requester-cold", plain1Cold);
  const Result plain8Cold = workload(builder, plain, FILE_XML, phones, 8, perThread, true);
  print("plain-8-requesters-cold", plain8Cold);
  // The scaling of plain files: 1, 4 and 8 requesters interleaved, the best run of each kept.
  Result plain1;
  Result plain4;
  Result plain8;
  for (int round = 0; round < kRounds; ++round) {
    keepBest(plain1, workload(builder, plain, FILE_XML, phones, 1, perThread, false));
    keepBest(plain4, workload(builder, plain, FILE_XML, phones, 4, perThread, false));
    keepBest(plain8, workload(builder, plain, FILE_XML, phones, 8, perThread, false));
  }
  print("plain-1-requester-warm", plain1);
  print("plain-4-requesters-warm", plain4, "plain-1", &plain1);
  print("plain-8-requesters-warm", plain8, "plain-1", &plain1);

  // Signed and encrypted forms exist in a secure cluster only. Fewer builds: each costs an RSA
  // signature. At each concurrency the bare signature runs right after the signed build, so that
  // each ratio compares runs made under the same outside load.
  host->secure = true;
  const int securePerThread = std::max(1, perThread / 4);
  const std::size_t plainSize = static_cast<std::size_t>(std::max(1L, plain1.bytesPerFile));
  const std::string keyFile = EnvelopeWriter::signerFiles(false).privateKey;
  struct Concurrency {
    int threads;
    const Result* plain;
    const char* suffix;  // "1-requester" or "8-requesters"
  };
  struct Secure {
    Result signedBuild;
    Result bare;
    Result encryptedRsa;
    Result encryptedAes;
  };
  std::vector<Secure> secure;
  for (const Concurrency& c :
       {Concurrency{1, &plain1, "1-requester"}, Concurrency{8, &plain8, "8-requesters"}}) {
    const std::string plainName = "plain-" + std::to_string(c.threads);
    const std::string signedName = "signed-" + std::to_string(c.threads);
    const auto name = [&c](const char* kind) {
      return std::string(kind) + "-" + c.suffix + "-warm";
    };
    // Each workload kRounds times, interleaved, keeping its best run: on a shared machine the
    // best of a few runs is the one the other load disturbed least.
    Secure r;
    for (int round = 0; round < kRounds; ++round) {
      keepBest(r.signedBuild,
               workload(builder, plain, FILE_XML_SGN, phones, c.threads, securePerThread, false));
      keepBest(r.bare,
               bareSign(signer.key.get(), keyFile, plainSize, c.threads, securePerThread, false));
      keepBest(r.encryptedRsa, workload(builder, encryptedRsa, FILE_ENC_SGN, phones, c.threads,
                                        securePerThread, false));
      keepBest(r.encryptedAes, workload(builder, encryptedAes, FILE_ENC_SGN, phones, c.threads,
                                        securePerThread, false));
    }
    print(name("signed").c_str(), r.signedBuild, plainName.c_str(), c.plain);
    const std::string bareName = "bare-sign-" + std::to_string(c.threads) + "-key-in-memory";
    print(bareName.c_str(), r.bare, signedName.c_str(), &r.signedBuild);
    print(name("encrypted-rsa").c_str(), r.encryptedRsa, signedName.c_str(), &r.signedBuild);
    print(name("encrypted-aes").c_str(), r.encryptedAes, signedName.c_str(), &r.signedBuild);
    secure.push_back(r);
  }
  const Result bareFile1 = bareSign(signer.key.get(), keyFile, plainSize, 1, securePerThread, true);
  print("bare-sign-1-key-from-file", bareFile1, "signed-1", &secure[0].signedBuild);
  host->secure = false;

  // The aims, each as ours against its peer of the same run: by the clock, and per second of
  // this process's CPU time (which the other load of a shared machine leaves alone).
  std::printf("%-44s %9s %9s %7s %6s %8s\n", "ratio", "ours/s", "peer/s", "ours/peer", "aim",
              "per-CPU");
  printRatio("plain 8/1 requesters", plain8, plain1, kPlainScalingAim);
  printRatio("plain 4/1 requesters", plain4, plain1, 0);
  std::printf("%-44s %6.2f ms (aim under %.0f ms)%s\n", "plain 8 requesters p99",
              plain8.p99 / 1000.0, kPlainP99AimMs,
              plain8.p99 / 1000.0 < kPlainP99AimMs ? "" : "  (above the aim)");
  const char* const requesters[] = {"1 requester", "8 requesters"};
  for (std::size_t i = 0; i < secure.size(); ++i) {
    const Secure& r = secure[i];
    printRatio(std::string("signed/bare-sig ") + requesters[i], r.signedBuild, r.bare, 0.6);
  }
  for (std::size_t i = 0; i < secure.size(); ++i) {
    const Secure& r = secure[i];
    printRatio(std::string("encrypted/signed ") + requesters[i] + " (device key)", r.encryptedRsa,
               r.signedBuild, 0.8);
    printRatio(std::string("encrypted/signed ") + requesters[i] + " (configured key)",
               r.encryptedAes, r.signedBuild, 0.8);
  }

  if (clusterDevices > 0) {
    print(full, plain1);
  }
  EnvelopeWriter::stop();
  return 0;
}
