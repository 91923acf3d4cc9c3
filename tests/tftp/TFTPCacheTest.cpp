// The file cache against real files in a private QTFTP_ROOT: lookups by requested name and by
// record, the life of a record's slot, the listings' bounds, buffers that outlive removals, the
// whole-file cache of the trust list and the list of files on disk (kept as it was when a rebuild
// finds no descriptor to read the folder with).
#include "tftp/TFTPCache.h"

#include <gtest/gtest.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include "service/TraceCapture.h"
#include "servicecore/RequestedNameAnalysis.h"
#include "support/FifoRelease.h"
#include "support/OpenFilesLimit.h"
#include "support/TempRoot.h"
#include "tftp/ServingThrottle.h"

namespace tftp {
namespace {

namespace fs = std::filesystem;

std::string text(const TFTPCache::SharedBuffer& buffer, int length) {
  return buffer == nullptr ? std::string("<null>")
                           : std::string(reinterpret_cast<const char*>(buffer.get()),
                                         static_cast<std::size_t>(length));
}

const unsigned char* bytes(const std::string& s) {
  return reinterpret_cast<const unsigned char*>(s.data());
}

// The forms of one record as names and contents; an empty content is stored without a buffer.
struct Forms {
  std::string key;
  std::string cnf, cnfContent;
  std::string xml, xmlContent;
  std::string enc, encContent;
};

class TFTPCacheTest : public ::testing::Test {
 protected:
  // The record borrows the strings of `f`, which outlive the insert.
  static FilePathName record(const Forms& f, unsigned long buildTime = 0) {
    return FilePathName(f.cnf, bytes(f.cnfContent), static_cast<int>(f.cnfContent.size()), f.key,
                        f.xml, bytes(f.xmlContent), static_cast<int>(f.xmlContent.size()),
                        buildTime, f.enc, bytes(f.encContent),
                        static_cast<int>(f.encContent.size()), "pubkey", 2, "hash", 7, 11);
  }
  void insert(const Forms& f, unsigned long buildTime = 0) {
    cache.DeviceInsert(record(f, buildTime));
  }
  static FilePathName keyProbe(const std::string& key) {
    FilePathName probe;
    probe.key = key;
    return probe;
  }
  // The content found for a requested name, "<null>" for a record without content, "" when
  // nothing matches.
  std::string found(const char* name) {
    int length = -1;
    std::string key = "untouched";
    E_RecordState state = RECORD_FREE;
    const TFTPCache::SharedBuffer buffer = cache.Find(name, length, key, state);
    return key == "untouched" ? "" : text(buffer, length);
  }
  fs::path folder() const { return root.makeDir("/usr/local/vx/tftp"); }
  static void write(const fs::path& path, const std::string& content) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << content;
  }

  qtftp::test::TraceCapture trace;
  qtftp::test::TempRoot root;
  TFTPCache cache;
};

const Forms kPhone{"pk-1",         "KXP1.cnf",  "cnf bytes",
                   "KXP1.cnf.xml", "xml bytes", "KXP1.cnf.xml.enc.sgn",
                   "enc bytes"};

// ---- Configuration-file records ----

TEST_F(TFTPCacheTest, FindChoosesTheFormByTheRequestedNameIgnoringCase) {
  insert(kPhone);
  insert({"", "a.xyz.cnf", "dotted cnf", "", "", "", ""});
  insert({"", "", "", "", "", "firmware.x", "x form"});
  insert({"", "", "", "Dial.xml.sgn", "signed xml", "", ""});
  insert({"", "v.x1.x", "x twice", "", "", "", ""});
  insert({"", "One.cnf", "1", "", "", "", ""});
  struct Case {
    const char* request;
    const char* content;
  };
  const Case cases[] = {
      {"KXP1.cnf.xml.enc.sgn", "enc bytes"},
      {"kxp1.CNF.XML.ENC.SGN", "enc bytes"},
      {"kxp1.cnf.xml", "xml bytes"},
      {"KXP1.CNF", "cnf bytes"},
      {"firmware.x", "x form"},
      {"dial.XML.sgn", "signed xml"},
      {"A.XYZ.CNF", "dotted cnf"},
      {"V.X1.X", "x twice"},
      {"one.cnf", "1"},
      {"KXP1.cnf.xml.enc", ""},
      {"missing.cnf", ""},
      {"", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    EXPECT_EQ(found(c.request), c.content);
  }
}

TEST_F(TFTPCacheTest, FindReportsKeyStateAndTheNameAsTheRecordHoldsIt) {
  insert({"pk-2", "Term2.cnf", "", "Term2.cnf.xml", "xml", "", ""});
  int length = -1;
  std::string key;
  E_RecordState state = RECORD_FREE;
  std::string realName;
  // A form without content: no buffer, the name under which the file is on disk.
  EXPECT_EQ(cache.Find("TERM2.CNF", length, key, state, &realName), nullptr);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(key, "pk-2");
  EXPECT_EQ(state, RECORD_IN_USE);
  EXPECT_EQ(realName, "Term2.cnf");

  FilePathName out;
  ASSERT_TRUE(cache.MarkChanged(out, keyProbe("PK-2"), RECORD_MARKED_FOR_CHANGE));
  const TFTPCache::SharedBuffer changing = cache.Find("term2.cnf.xml", length, key, state);
  EXPECT_EQ(text(changing, length), "xml");
  EXPECT_EQ(state, RECORD_MARKED_FOR_CHANGE);

  ASSERT_TRUE(cache.MarkChanged(out, keyProbe("pk-2"), RECORD_MARKED_FOR_DELETE));
  EXPECT_EQ(found("term2.cnf.xml"), "");
  FilePathName again;
  EXPECT_FALSE(cache.Find(again, keyProbe("pk-2")));
}

TEST_F(TFTPCacheTest, InsertStoresCopiesAndSkipsFormsWithoutLengthOrName) {
  Forms f{"pk-3", "Copy.cnf", "original", "", "xml without name", "Copy.enc", ""};
  cache.DeviceInsert(record(f));
  f.cnfContent.replace(0, 8, "CHANGED!");
  EXPECT_EQ(found("copy.cnf"), "original");
  EXPECT_EQ(found("copy.enc"), "<null>");

  FilePathName out;
  ASSERT_TRUE(cache.Find(out, keyProbe("pk-3")));
  EXPECT_EQ(out.m_xmlfilebuff, nullptr);
  EXPECT_EQ(out.m_xmlfilelength, 0);
  EXPECT_EQ(out.m_encfilelength, 0);
}

TEST_F(TFTPCacheTest, RecordProbesMatchByKeyElseByTheFirstNameGiven) {
  insert(kPhone);
  insert({"", "SoftKey.cnf", "sk", "", "", "", ""});
  FilePathName out;
  FilePathName byName;
  byName.m_cnffilename = "softkey.CNF";
  ASSERT_TRUE(cache.Find(out, byName));
  EXPECT_EQ(out.m_cnffilename, "SoftKey.cnf");
  EXPECT_FALSE(cache.Find(out, FilePathName()));

  std::string publicKey;
  std::string certHash;
  int from = 0;
  int model = 0;
  EXPECT_TRUE(cache.FindEncryptInfo("kxp1.cnf.xml", publicKey, from, certHash, model));
  EXPECT_EQ(publicKey, "pubkey");
  EXPECT_EQ(from, 2);
  EXPECT_EQ(certHash, "hash");
  EXPECT_EQ(model, 7);
  EXPECT_TRUE(cache.FindEncryptInfo("KXP1.CNF", publicKey, from, certHash, model));
  EXPECT_FALSE(cache.FindEncryptInfo("KXP1.cnf.xml.enc.sgn", publicKey, from, certHash, model));
}

TEST_F(TFTPCacheTest, DeviceRemoveMatchesByKeyOrAmongKeylessRecordsByName) {
  insert(kPhone);
  insert({"", "", "", "Global.xml", "g", "", ""});
  FilePathName byXml;
  byXml.m_xmlfilename = "GLOBAL.XML";
  EXPECT_TRUE(cache.DeviceRemove(byXml));
  EXPECT_EQ(found("global.xml"), "");
  EXPECT_FALSE(cache.DeviceRemove(byXml));
  EXPECT_TRUE(trace.contains("TFTPCache::DeviceRemove(), Not Found."));

  EXPECT_TRUE(cache.DeviceRemove(keyProbe("PK-1")));
  EXPECT_EQ(found("KXP1.cnf.xml"), "");
  EXPECT_EQ(cache.markedDeleteCount(), 2);
  cache.LazyDeviceRemove();
  EXPECT_EQ(cache.markedDeleteCount(), 0);
}

// The identity of a record as "key|cnf|xml|enc", "" for none.
std::string identity(const FilePathName& r) {
  return r.key + "|" + r.m_cnffilename + "|" + r.m_xmlfilename + "|" + r.m_encfilename;
}

// A probe's search term is the first of its key, cnf, xml and enc name that is not empty, and it
// is looked for only in that field of the records: a term that misses finds nothing, even when a
// later field of the probe would match. A record marked for delete is passed over for a later one.
TEST_F(TFTPCacheTest, AProbeIsLookedForByItsFirstFieldGivenAndInThatFieldOnly) {
  insert({"pk-7", "Dev7.cnf", "c7", "Dev7.cnf.xml", "x7", "Dev7.enc", "e7"});
  insert({"", "Shared.cnf", "sc", "", "", "", ""});
  insert({"", "", "", "Shared.xml", "sx", "", ""});
  insert({"", "", "", "", "", "Shared.enc", "se"});
  insert({"old", "Twice.cnf", "t1", "", "", "", ""});
  insert({"new", "Twice.cnf", "t2", "", "", "", ""});
  FilePathName gone;
  ASSERT_TRUE(cache.MarkChanged(gone, keyProbe("old"), RECORD_MARKED_FOR_DELETE));
  const std::string dev7 = "pk-7|Dev7.cnf|Dev7.cnf.xml|Dev7.enc";
  struct Case {
    const char* name;
    Forms probe;  // only the names and the key are used
    std::string found;
  };
  const Case cases[] = {
      {"the key, case ignored", {"PK-7", "", "", "", "", "", ""}, dev7},
      {"the key before a name that misses", {"pk-7", "none.cnf", "", "", "", "", ""}, dev7},
      {"a key that misses before a cnf name that hits",
       {"pk-9", "Dev7.cnf", "", "Dev7.cnf.xml", "", "Dev7.enc", ""},
       ""},
      {"a cnf name", {"", "shared.CNF", "", "", "", "", ""}, "|Shared.cnf||"},
      {"a cnf name that misses before an xml name that hits",
       {"", "none.cnf", "", "Shared.xml", "", "", ""},
       ""},
      {"an xml name", {"", "", "", "SHARED.xml", "", "", ""}, "||Shared.xml|"},
      {"an xml name that misses before an enc name that hits",
       {"", "", "", "none.xml", "", "Shared.enc", ""},
       ""},
      {"an enc name", {"", "", "", "", "", "shared.ENC", ""}, "|||Shared.enc"},
      {"a key that is another record's cnf name", {"Shared.cnf", "", "", "", "", "", ""}, ""},
      {"a cnf name that is another record's xml name", {"", "Shared.xml", "", "", "", "", ""}, ""},
      {"an xml name that is another record's enc name", {"", "", "", "Shared.enc", "", "", ""}, ""},
      {"the key of a record marked for delete", {"old", "", "", "", "", "", ""}, ""},
      {"a name a record marked for delete had first",
       {"", "twice.cnf", "", "", "", "", ""},
       "new|Twice.cnf||"},
      {"nothing", {"", "", "", "", "", "", ""}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FilePathName probe = record(c.probe);
    FilePathName out;
    EXPECT_EQ(cache.Find(out, probe) ? identity(out) : "", c.found);
    FilePathName marked;
    EXPECT_EQ(cache.MarkChanged(marked, probe, RECORD_IN_USE) ? identity(marked) : "", c.found);
  }
}

// The names the listing shows, one per form, records in slot order.
std::vector<std::string> listedNames(const TFTPCache& cache) {
  std::vector<char> buf(4096);
  const int n = cache.ConfigFileCachePrint(buf.data(), static_cast<int>(buf.size()));
  std::vector<std::string> names;
  std::istringstream lines(std::string(buf.data(), static_cast<std::size_t>(n)));
  std::string line;
  std::getline(lines, line);  // the heading
  while (std::getline(lines, line)) {
    const std::string name = line.substr(0, line.find('\t'));
    if (name != "total") {
      names.push_back(name);
    }
  }
  return names;
}

// A probe with a key removes the first live record of that key and nothing else; one without a
// key removes only a record without a key: the first whose name of the form of the probe's first
// name (xml, then cnf, then enc) is that name, or with no name given the first such record.
TEST_F(TFTPCacheTest, DeviceRemoveTakesTheRecordOfTheKeyOrAKeylessOneByTheFirstNameGiven) {
  struct Case {
    const char* name;
    Forms probe;
    std::string removed;  // the names of the record removed, "" for none
  };
  const Case cases[] = {
      {"the key, case ignored",
       {"PK-7", "Both.cnf", "", "", "", "", ""},
       "Dev7.cnf Dev7.cnf.xml Dev7.enc"},
      {"a key that misses before a name that hits", {"pk-9", "", "", "Both.xml", "", "", ""}, ""},
      {"a cnf name a keyed record has first", {"", "dev7.CNF", "", "", "", "", ""}, "Dev7.cnf"},
      {"an xml name only a keyed record has", {"", "", "", "Dev7.cnf.xml", "", "", ""}, ""},
      {"an enc name a keyed record has first", {"", "", "", "", "", "DEV7.enc", ""}, "Dev7.enc"},
      {"an xml name before a cnf name",
       {"", "Dev7.cnf", "", "Both.xml", "", "", ""},
       "Both.cnf Both.xml"},
      {"an xml name that misses before a cnf name that hits",
       {"", "Both.cnf", "", "none.xml", "", "", ""},
       ""},
      {"a cnf name before an enc name",
       {"", "Both.cnf", "", "", "", "Dev7.enc", ""},
       "Both.cnf Both.xml"},
      {"a cnf name that is a keyless record's xml name", {"", "Both.xml", "", "", "", "", ""}, ""},
      {"no key and no name", {"", "", "", "", "", "", ""}, "Both.cnf Both.xml"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TFTPCache fresh;
    for (const Forms& f :
         {Forms{"pk-7", "Dev7.cnf", "c", "Dev7.cnf.xml", "x", "Dev7.enc", "e"},
          Forms{"", "Both.cnf", "c", "Both.xml", "x", "", ""},
          Forms{"", "Dev7.cnf", "c", "", "", "", ""}, Forms{"", "", "", "", "", "Dev7.enc", "e"}}) {
      fresh.DeviceInsert(record(f));
    }
    const std::vector<std::string> before = listedNames(fresh);
    EXPECT_EQ(fresh.DeviceRemove(record(c.probe)), !c.removed.empty());
    EXPECT_EQ(fresh.markedDeleteCount(), c.removed.empty() ? 0 : 1);
    // The records removed are one run of lines of the listing, which keeps slot order.
    const std::vector<std::string> after = listedNames(fresh);
    std::size_t at = 0;
    while (at < after.size() && before[at] == after[at]) {
      ++at;
    }
    std::string removed;
    for (std::size_t i = at; i < at + before.size() - after.size(); ++i) {
      removed += (removed.empty() ? "" : " ") + before[i];
    }
    EXPECT_EQ(removed, c.removed);
  }
}

TEST_F(TFTPCacheTest, FreedSlotsAreReusedBeforeTheArrayGrows) {
  for (const char* key : {"a", "b", "c"}) {
    insert({key, std::string(key) + ".cnf", "x", "", "", "", ""});
  }
  EXPECT_TRUE(cache.DeviceRemove(keyProbe("a")));
  EXPECT_TRUE(cache.DeviceRemove(keyProbe("c")));
  cache.LazyDeviceRemove();
  EXPECT_TRUE(trace.contains("size[3], used[1], empty[0](2), removed[2]"));
  insert({"d", "d.cnf", "d", "", "", "", ""});
  insert({"e", "e.cnf", "e", "", "", "", ""});
  cache.LazyDeviceRemove();
  EXPECT_TRUE(trace.contains("size[3], used[3], empty[0](0), removed[0]"));
  EXPECT_EQ(found("E.CNF"), "e");
  EXPECT_FALSE(cache.configFileCacheEmpty());
  cache.RefreshConfigFileCache();
  EXPECT_TRUE(cache.configFileCacheEmpty());
}

TEST_F(TFTPCacheTest, AReaderKeepsValidBytesAcrossRemoveMarkLazyRemoveAndRefresh) {
  insert(kPhone);
  int length = 0;
  std::string key;
  E_RecordState state = RECORD_FREE;
  const TFTPCache::SharedBuffer held = cache.Find("KXP1.cnf.xml", length, key, state);
  FilePathName markedOut;
  ASSERT_TRUE(cache.MarkChanged(markedOut, keyProbe("pk-1"), RECORD_MARKED_FOR_DELETE));
  insert(kPhone);
  ASSERT_TRUE(cache.DeviceRemove(keyProbe("pk-1")));
  cache.LazyDeviceRemove();
  insert({"pk-new", "", "", "KXP1.cnf.xml", "new bytes", "", ""});
  cache.RefreshConfigFileCache();
  markedOut = FilePathName();
  // The cache and every copy let go; the reader's reference is the last one.
  EXPECT_EQ(held.use_count(), 1);
  EXPECT_EQ(text(held, length), "xml bytes");
}

TEST_F(TFTPCacheTest, ReadersOnOtherThreadsNeverSeeBytesChangeUnderThem) {
  // Each version's content is one letter repeated, so a torn or freed buffer shows.
  auto version = [](int i) { return std::string(4096, static_cast<char>('a' + i % 26)); };
  std::vector<std::string> contents;
  for (int i = 0; i < 26; ++i) {
    contents.push_back(version(i));
  }
  insert({"pk", "", "", "Shared.xml", contents[0], "", ""});
  std::atomic<bool> stop{false};
  std::atomic<int> bad{0};
  auto reader = [&] {
    for (int n = 0; n < 5000 && !stop; ++n) {
      int length = 0;
      std::string key;
      E_RecordState state = RECORD_FREE;
      const TFTPCache::SharedBuffer held = cache.Find("shared.xml", length, key, state);
      std::this_thread::yield();
      if (held != nullptr && text(held, length) != std::string(4096, char(held.get()[0]))) {
        ++bad;
      }
    }
  };
  std::thread first(reader);
  std::thread second(reader);
  for (int i = 1; i < 500; ++i) {
    cache.DeviceRemove(keyProbe("pk"));
    if (i % 50 == 0) {
      cache.RefreshConfigFileCache();
    } else if (i % 5 == 0) {
      cache.LazyDeviceRemove();
    }
    insert({"pk", "", "", "Shared.xml", contents[static_cast<std::size_t>(i % 26)], "", ""});
  }
  stop = true;
  first.join();
  second.join();
  EXPECT_EQ(bad.load(), 0);
}

TEST_F(TFTPCacheTest, ConfigFileCachePrintShowsBuildTimeOnceAndStaysInItsBuffer) {
  char small[256];
  EXPECT_EQ(cache.ConfigFileCachePrint(small, sizeof small), 0);
  EXPECT_EQ(cache.ConfigFileCachePrint(nullptr, 4096), 0);

  insert({"pk-4", "Dev.cnf", "12345", "Dev.cnf.xml", "123", "", ""}, 42);
  char buf[1024];
  const int n = cache.ConfigFileCachePrint(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)),
            "Filename\tLen(In Cache)\tBuild Time\n"
            "Dev.cnf\t5\t42\n"
            "Dev.cnf.xml\t3\t0\n"
            "total\tMemory Used:8b\tBuild Time:42ms\n");

  // Names far longer than the slack a listing keeps: the text never runs past the buffer.
  const std::string longName(300, 'n');
  for (int i = 0; i < 20; ++i) {
    insert({"k" + std::to_string(i), longName + std::to_string(i), "c", "", "", "", ""});
  }
  std::vector<char> bounded(700, '#');
  const int size = 600;
  const int written = cache.ConfigFileCachePrint(bounded.data(), size);
  EXPECT_GT(written, 0);
  EXPECT_LT(written, size);
  EXPECT_EQ(std::strlen(bounded.data()), static_cast<std::size_t>(written));
  EXPECT_NE(std::string(bounded.data()).find("total\tMemory Used:"), std::string::npos);
  EXPECT_EQ(bounded[static_cast<std::size_t>(size)], '#');
}

// Devices by name, letter case ignored, as the device tables answer.
class NameDirectory : public DeviceDirectory {
 public:
  std::vector<std::string> devices;
  std::vector<std::string> visitors;

  // DeviceDirectory
  std::optional<Device> findDevice(const std::string& name) override { return in(devices, name); }
  std::optional<Device> findCrossClusterDevice(const std::string& name) override {
    return in(visitors, name);
  }

 private:
  static std::optional<Device> in(const std::vector<std::string>& names, const std::string& n) {
    for (const std::string& name : names) {
      if (strcasecmp(name.c_str(), n.c_str()) == 0) {
        return Device{"pk-" + name, 1};
      }
    }
    return std::nullopt;
  }
};

TEST_F(TFTPCacheTest, FindMatchingLooksForTheDeviceUnderItsThreeNamesThenAsAVisitor) {
  EXPECT_FALSE(cache.FindMatching("0011aabbccdd"));  // no device directory yet
  NameDirectory directory;
  directory.devices = {"KXP0011AABBCCDD", "BARE01", "ATA0022"};
  directory.visitors = {"kxpvisit99"};
  cache.setDeviceDirectory(&directory);
  EXPECT_TRUE(cache.FindMatching("0011aabbccdd"));
  EXPECT_TRUE(cache.FindMatching("bare01"));
  EXPECT_TRUE(cache.FindMatching("0022"));
  EXPECT_TRUE(cache.FindMatching("VISIT99"));
  EXPECT_FALSE(cache.FindMatching("0033"));
  EXPECT_TRUE(trace.contains("TFTPCache::FindMatching(0033), Not Found"));
}

// ---- Whole files ----

class CountingThrottle : public ServingThrottle {
 public:
  int throttled = 0;
  int resumed = 0;
  // ServingThrottle
  void SendThrottleSignal() override { ++throttled; }
  void SendListenSignal() override { ++resumed; }
};

TEST_F(TFTPCacheTest, TrustListIsReadWholeAndFoundIgnoringCase) {
  // Read in three pieces, no two alike.
  std::string content;
  for (int i = 0; content.size() < 3000; ++i) {
    content += std::to_string(i) + ",";
  }
  content.resize(3000);
  write(folder() / "CTLFile.tlv", content);
  const std::string path = folder().string();
  ASSERT_TRUE(cache.BinFileCacheInsert(path.c_str(), "CTLFile.tlv"));
  EXPECT_FALSE(cache.BinFileCacheInsert(path.c_str(), "ctlfile.tlv"));
  EXPECT_TRUE(
      trace.contains("TFTPCache::BinFileCacheInsert() [ctlfile.tlv] - file already "
                     "present in cache"));
  int length = 0;
  const TFTPCache::SharedBuffer buffer = cache.BinFileCacheFind("CTLFILE.TLV", length);
  EXPECT_EQ(text(buffer, length), content);
  EXPECT_EQ(cache.binFileCacheSize(), 3000);
  EXPECT_EQ(cache.BinFileCacheFind("other.tlv", length), nullptr);
}

TEST_F(TFTPCacheTest, AnEmptyFileIsCachedWithLengthZero) {
  write(folder() / "CTLFile.tlv", "");
  ASSERT_TRUE(cache.BinFileCacheInsert(folder().c_str(), "CTLFile.tlv"));
  int length = -1;
  EXPECT_NE(cache.BinFileCacheFind("CTLFile.tlv", length), nullptr);
  EXPECT_EQ(length, 0);
}

// The FIFO is refused without a wait for its writer (a guard frees a read still waiting after
// 20 s).
TEST_F(TFTPCacheTest, WhatIsNotASafeRegularFileIsNeverRead) {
  const fs::path dir = folder();
  write(root.path() / "secret.txt", "secret");
  fs::create_symlink(root.path() / "secret.txt", dir / "link.tlv");
  ASSERT_EQ(::mkfifo((dir / "fifo.tlv").c_str(), 0600), 0);
  fs::create_directory(dir / "folder.tlv");
  write(dir / "sub" / "in.tlv", "inner");
  const qtftp::test::FifoRelease release({dir / "fifo.tlv"}, std::chrono::seconds(20));
  for (const char* name :
       {"link.tlv", "fifo.tlv", "folder.tlv", "missing.tlv", "../secret.txt", "/etc/passwd", ""}) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(cache.BinFileCacheInsert(dir.c_str(), name));
  }
  EXPECT_FALSE(release.released()) << "the read waited for a writer of the FIFO";
  EXPECT_TRUE(cache.BinFileCacheInsert(dir.c_str(), "sub/in.tlv"));
  EXPECT_EQ(cache.binFileCacheSize(), 5);
}

TEST_F(TFTPCacheTest, InsertingABufferTakesItOnlyWhenTheNameIsNew) {
  auto first = std::make_unique<unsigned char[]>(4);
  std::memcpy(first.get(), "abcd", 4);
  const TFTPCache::SharedBuffer stored = cache.BinFileCacheInsert("Mem.bin", first, 4);
  EXPECT_EQ(first, nullptr);
  EXPECT_EQ(text(stored, 4), "abcd");

  auto second = std::make_unique<unsigned char[]>(2);
  EXPECT_EQ(cache.BinFileCacheInsert("MEM.BIN", second, 2), nullptr);
  EXPECT_NE(second, nullptr);  // the caller keeps its buffer
  EXPECT_EQ(cache.BinFileCacheInsert("other.bin", second, 0), nullptr);
  EXPECT_NE(second, nullptr);
  std::unique_ptr<unsigned char[]> none;
  EXPECT_EQ(cache.BinFileCacheInsert("null.bin", none, 3), nullptr);
}

TEST_F(TFTPCacheTest, ReloadSwapsTheFileUnderThrottleWhileReadersKeepTheOldBytes) {
  CountingThrottle throttle;
  cache.setServingThrottle(&throttle);
  const std::string dir = folder().string();
  // Not cached before: the trust list is loaded all the same, any other name is not.
  write(folder() / "CTLFile.tlv", "first");
  EXPECT_TRUE(cache.reloadFileInBinFileCache(dir.c_str(), "CTLFile.tlv"));
  EXPECT_FALSE(cache.reloadFileInBinFileCache(dir.c_str(), "Other.tlv"));
  EXPECT_TRUE(trace.contains("Could not delete Other.tlv from Bin File Cache"));
  EXPECT_EQ(throttle.throttled, 2);
  EXPECT_EQ(throttle.resumed, 2);

  int length = 0;
  const TFTPCache::SharedBuffer old = cache.BinFileCacheFind("CTLFile.tlv", length);
  write(folder() / "CTLFile.tlv", "second!");
  EXPECT_TRUE(cache.reloadFileInBinFileCache(dir.c_str(), "CTLFile.tlv"));
  int newLength = 0;
  const TFTPCache::SharedBuffer reloaded = cache.BinFileCacheFind("CTLFile.tlv", newLength);
  EXPECT_EQ(text(reloaded, newLength), "second!");
  EXPECT_EQ(cache.binFileCacheSize(), 7);
  cache.RefreshBinFileCache();
  EXPECT_EQ(cache.binFileCacheSize(), 0);
  EXPECT_EQ(old.use_count(), 1);
  EXPECT_EQ(text(old, length), "first");
}

// A reader that looks while a new trust list is being read finds the old one whole: the new
// content takes the old one's place only once it is read. The read traces the file's length
// before its first piece: the reader looks at that moment of every reload.
TEST_F(TFTPCacheTest, AReaderDuringAReloadFindsTheOldTrustListWholeNeverNone) {
  const std::string dir = folder().string();
  write(folder() / "CTLFile.tlv", "first");
  ASSERT_TRUE(cache.reloadFileInBinFileCache(dir.c_str(), "CTLFile.tlv"));
  std::vector<std::string> seen;
  trace.onLine([&](const std::string& line) {
    if (line.find("CacheFile::ReadBinFile(" + dir + "), sizeleft[") == 0) {
      int length = -1;
      const TFTPCache::SharedBuffer now = cache.BinFileCacheFind("CTLFile.tlv", length);
      seen.push_back(text(now, length));
    }
  });
  write(folder() / "CTLFile.tlv", "second!");
  EXPECT_TRUE(cache.reloadFileInBinFileCache(dir.c_str(), "CTLFile.tlv"));
  write(folder() / "CTLFile.tlv", "third");
  EXPECT_TRUE(cache.reloadFileInBinFileCache(dir.c_str(), "CTLFile.tlv"));
  trace.onLine(nullptr);
  EXPECT_EQ(seen, (std::vector<std::string>{"first", "second!"}));
  int length = -1;
  const TFTPCache::SharedBuffer last = cache.BinFileCacheFind("CTLFile.tlv", length);
  EXPECT_EQ(text(last, length), "third");
  EXPECT_EQ(cache.binFileCacheSize(), 5);

  // Deleted: the old list goes with the failed read, and so does its size.
  fs::remove(folder() / "CTLFile.tlv");
  EXPECT_FALSE(cache.reloadFileInBinFileCache(dir.c_str(), "CTLFile.tlv"));
  EXPECT_EQ(cache.BinFileCacheFind("CTLFile.tlv", length), nullptr);
  EXPECT_EQ(cache.binFileCacheSize(), 0);
  EXPECT_EQ(trace.count("Deleted CTLFile.tlv from Bin File Cache"), 4u);
}

// A trust list rewritten while it is read (it shrinks between its length and its bytes) keeps
// the cached one whole; the rewrite's own close loads the new list. A link in the file's place
// is no trust list: the old one goes.
TEST_F(TFTPCacheTest, ATrustListThatShrinksWhileItIsReadKeepsTheCachedOne) {
  const std::string dir = folder().string();
  const fs::path file = folder() / "CTLFile.tlv";
  write(file, "first");
  ASSERT_TRUE(cache.reloadFileInBinFileCache(dir.c_str(), "CTLFile.tlv"));
  write(file, "second!");
  trace.onLine([&](const std::string& line) {
    if (line.find("CacheFile::ReadBinFile(" + dir + "), sizeleft[7]") == 0) {
      fs::resize_file(file, 3);  // a writer truncates it to write it again
    }
  });
  EXPECT_FALSE(cache.reloadFileInBinFileCache(dir.c_str(), "CTLFile.tlv"));
  trace.onLine(nullptr);
  int length = -1;
  TFTPCache::SharedBuffer now = cache.BinFileCacheFind("CTLFile.tlv", length);
  EXPECT_EQ(text(now, length), "first");
  EXPECT_EQ(cache.binFileCacheSize(), 5);
  EXPECT_EQ(trace.count("Kept CTLFile.tlv in Bin File Cache, the file could not be read whole"),
            1u);

  write(file, "second!");
  EXPECT_TRUE(cache.reloadFileInBinFileCache(dir.c_str(), "CTLFile.tlv"));
  now = cache.BinFileCacheFind("CTLFile.tlv", length);
  EXPECT_EQ(text(now, length), "second!");

  // Read whole, but written again (or replaced) before the read was done: what was read may be
  // the next writer's first part.
  write(file, "third, in part");
  EXPECT_FALSE(cache.reloadFileInBinFileCache(dir.c_str(), "CTLFile.tlv", [] { return false; }));
  now = cache.BinFileCacheFind("CTLFile.tlv", length);
  EXPECT_EQ(text(now, length), "second!");
  EXPECT_EQ(trace.count("Kept CTLFile.tlv in Bin File Cache, the file is written again"), 1u);
  write(file, "second!");

  // Found empty: its next writer emptied it before the last close was handled.
  write(file, "");
  EXPECT_FALSE(cache.reloadFileInBinFileCache(dir.c_str(), "CTLFile.tlv"));
  now = cache.BinFileCacheFind("CTLFile.tlv", length);
  EXPECT_EQ(text(now, length), "second!");
  EXPECT_EQ(cache.binFileCacheSize(), 7);
  EXPECT_EQ(trace.count("Kept CTLFile.tlv in Bin File Cache, the file is empty"), 1u);

  fs::remove(file);
  fs::create_symlink(root.path() / "elsewhere.tlv", file);
  write(root.path() / "elsewhere.tlv", "not a trust list of this folder");
  EXPECT_FALSE(cache.reloadFileInBinFileCache(dir.c_str(), "CTLFile.tlv"));
  EXPECT_EQ(cache.BinFileCacheFind("CTLFile.tlv", length), nullptr);
  EXPECT_EQ(cache.binFileCacheSize(), 0);

  // With none cached, an empty list is the only one there is: cached with length 0.
  fs::remove(file);
  write(file, "");
  EXPECT_TRUE(cache.reloadFileInBinFileCache(dir.c_str(), "CTLFile.tlv"));
  now = cache.BinFileCacheFind("CTLFile.tlv", length);
  ASSERT_NE(now, nullptr);
  EXPECT_EQ(length, 0);
}

TEST_F(TFTPCacheTest, BinFileCachePrintListsIntoTheBufferOrTheTrace) {
  auto a = std::make_unique<unsigned char[]>(10);
  auto b = std::make_unique<unsigned char[]>(20);
  ASSERT_NE(cache.BinFileCacheInsert("A.tlv", a, 10), nullptr);
  ASSERT_NE(cache.BinFileCacheInsert("B.tlv", b, 20), nullptr);
  EXPECT_EQ(cache.BinFileCachePrint(nullptr, 0), 0);
  EXPECT_TRUE(trace.contains("TFTPCache::BinFileCachePrint(), [A.tlv] = [10]"));
  EXPECT_TRUE(trace.contains("TFTPCache::BinFileCachePrint(), [B.tlv] = [20]"));
  EXPECT_TRUE(trace.contains("TFTPCache::BinFileCachePrint(), [total] = [30]"));

  char buf[512];
  const int n = cache.BinFileCachePrint(buf, sizeof buf);
  EXPECT_EQ(std::string(buf, static_cast<std::size_t>(n)), "A.tlv\t10\nB.tlv\t20\ntotal\t30\n");
  char tiny[8] = "#######";
  EXPECT_LT(cache.BinFileCachePrint(tiny, 4), 4);
  EXPECT_EQ(tiny[4], '#');
}

// ---- The list of files on disk ----

TEST_F(TFTPCacheTest, BuildFilelistListsRegularFilesOnlyRelativeToTheFolder) {
  const fs::path dir = folder();
  write(dir / "a.bin", "a");
  write(dir / "KXP1.cnf.xml", "device");
  write(dir / "s" / "b.txt", "b");
  write(dir / "s" / "deep" / "c.loa", "c");
  write(root.path() / "outside" / "x.bin", "x");
  fs::create_symlink(dir / "a.bin", dir / "link.bin");
  fs::create_directory_symlink(root.path() / "outside", dir / "linkdir");
  ASSERT_EQ(::mkfifo((dir / "pipe").c_str(), 0600), 0);

  for (const std::string& path : {dir.string(), dir.string() + "/"}) {
    SCOPED_TRACE(path);
    cache.build_filelist(path.c_str());
    char buf[1024];
    const int n = cache.FileListPrint(buf, sizeof buf);
    std::multiset<std::string> names;
    std::string listing(buf, static_cast<std::size_t>(n));
    for (std::size_t start = 0, end; (end = listing.find('\n', start)) != std::string::npos;
         start = end + 1) {
      names.insert(listing.substr(start, end - start));
    }
    EXPECT_EQ(names, (std::multiset<std::string>{"a.bin", "s/b.txt", "s/deep/c.loa"}));
  }
  cache.build_filelist((dir / "gone").c_str());
  EXPECT_TRUE(trace.contains("Failed to load files"));
  char buf[64];
  EXPECT_EQ(cache.FileListPrint(buf, sizeof buf), 0);
}

TEST_F(TFTPCacheTest, AListThatCannotBeReadForWantOfDescriptorsStaysAsItWas) {
  const fs::path dir = folder();
  write(dir / "a.bin", "a");
  write(dir / "s" / "b.txt", "b");
  cache.build_filelist(dir.c_str());
  write(dir / "c.bin", "c");
  {
    qtftp::test::OpenFilesLimit limit;
    ASSERT_TRUE(limit.exhaust());
    cache.build_filelist(dir.c_str());
  }
  EXPECT_TRUE(trace.contains("not read for want of resources: list kept"));
  // The files there are still found, as before the failed rebuild; the next one sees the new.
  for (std::string name : {"a.bin", "s/b.txt"}) {
    EXPECT_TRUE(cache.getNameOnDisk(name)) << name;
  }
  std::string added = "c.bin";
  EXPECT_FALSE(cache.getNameOnDisk(added));
  cache.build_filelist(dir.c_str());
  EXPECT_TRUE(cache.getNameOnDisk(added));
}

TEST_F(TFTPCacheTest, GetNameOnDiskGivesTheSpellingOnDisk) {
  write(folder() / "a.bin", "a");
  write(folder() / "s" / "b.txt", "b");
  cache.build_filelist(folder().c_str());
  char upper[] = "A.BIN";
  EXPECT_TRUE(cache.getNameOnDisk(upper));
  EXPECT_STREQ(upper, "a.bin");
  std::string nested = "S/B.TXT";
  EXPECT_TRUE(cache.getNameOnDisk(nested));
  EXPECT_EQ(nested, "s/b.txt");
  char missing[] = "C.BIN";
  EXPECT_FALSE(cache.getNameOnDisk(missing));
  EXPECT_STREQ(missing, "C.BIN");
  cache.erase_filelist();
  std::string again = "a.bin";
  EXPECT_FALSE(cache.getNameOnDisk(again));
}

TEST_F(TFTPCacheTest, FileListPrintStaysInItsBuffer) {
  // Relative names longer than the slack the listing keeps.
  for (char c : {'a', 'b'}) {
    write(folder() / std::string(200, c) / std::string(200, c), "x");
  }
  write(folder() / "short.bin", "x");
  cache.build_filelist(folder().c_str());
  std::vector<char> buf(400, '#');
  const int n = cache.FileListPrint(buf.data(), 300);
  EXPECT_LT(n, 300);
  EXPECT_EQ(std::strlen(buf.data()), static_cast<std::size_t>(n));
  EXPECT_EQ(buf[300], '#');
  EXPECT_EQ(cache.FileListPrint(nullptr, 300), 0);
}

TEST_F(TFTPCacheTest, FilesReportedByTheMonitorEnterAndLeaveTheListAtOnce) {
  const fs::path dir = folder();
  cache.build_filelist(dir.c_str());
  write(dir / "New.bin", "n");
  write(dir / "KXP9.cnf.xml", "device");
  fs::create_symlink(root.path(), dir / "escape");
  fs::create_directory(dir / "newdir");
  EXPECT_TRUE(cache.addToFilelist(dir.c_str(), "New.bin"));
  EXPECT_FALSE(cache.addToFilelist(dir.c_str(), "New.bin"));  // listed once
  for (const char* refused : {"KXP9.cnf.xml", "escape", "newdir", "gone.bin", "../x", "a/b"}) {
    SCOPED_TRACE(refused);
    EXPECT_FALSE(cache.addToFilelist(dir.c_str(), refused));
  }
  std::string name = "NEW.BIN";
  EXPECT_TRUE(cache.getNameOnDisk(name));
  EXPECT_EQ(name, "New.bin");
  EXPECT_TRUE(cache.removeFromFilelist("New.bin"));
  EXPECT_FALSE(cache.removeFromFilelist("New.bin"));
  name = "new.bin";
  EXPECT_FALSE(cache.getNameOnDisk(name));
}

}  // namespace
}  // namespace tftp
