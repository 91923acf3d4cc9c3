// The route-map store's file procedures.
#include "cluster/RouteMapFile.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <vector>

#include "imdb/Table.h"

namespace {

constexpr size_t kLineLimit = 0x20000;

struct FileCloser {
  void operator()(FILE* fd) const { std::fclose(fd); }
};
using File = std::unique_ptr<FILE, FileCloser>;

// Lines gathered but not yet written, and how many rows were gathered since the last write.
struct CRMDB_TO_XML {
  CRMDB_STRING_LIST xml_list;
  int xml_list_length = 0;
  FILE* fd = nullptr;
};

void writeGathered(CRMDB_TO_XML& dump) {
  for (const std::string& line : dump.xml_list) {
    std::fwrite(line.data(), 1, line.size(), dump.fd);
  }
  dump.xml_list.clear();
}

// Every row matches; the gathered lines go to the file in chunks of 256 rows.
bool crmdb_any_table_match_func(const CRMDB_CLUSTERROUTEMAP_ROW&, const CRMDB_CLUSTERROUTEMAP_ROW&,
                                bool&, void* app_object) {
  auto& dump = *static_cast<CRMDB_TO_XML*>(app_object);
  if (dump.xml_list_length >= CRMDB_dBProcs::kBatchLines) {
    writeGathered(dump);
    dump.xml_list_length = 0;
  }
  ++dump.xml_list_length;
  return true;
}

}  // namespace

int CRMDB_UTIL::readFile(FILE* fd, std::list<std::string>& fileList, int record_cnt) {
  if (fd == nullptr) {
    return 0;
  }
  std::vector<char> buffer(kLineLimit);
  int read = 0;
  while (read < record_cnt && std::fgets(buffer.data(), static_cast<int>(buffer.size()), fd)) {
    fileList.emplace_back(buffer.data());
    ++read;
  }
  return read;
}

std::string CRMDB_dBProcs::tableFile(const std::string& base_path) {
  return base_path + "/" + CRMDB_CLUSTERROUTEMAP_TABLE::name() + "_table.xml";
}

// The file is written whole under a temporary name beside it and then renamed over it: a crash
// or a full disk mid-write leaves the previous file, and a link planted under the file's name
// is replaced, never written through.
bool CRMDB_dBProcs::CRMDB_ToXml_CLUSTERROUTEMAP_TABLE(const std::string& base_path) {
  const std::string target = tableFile(base_path);
  std::string temporary = target + ".XXXXXX";
  const int descriptor = ::mkstemp(temporary.data());
  if (descriptor < 0) {
    return false;
  }
  File fd(::fdopen(descriptor, "w"));
  if (!fd) {
    ::close(descriptor);
    ::unlink(temporary.c_str());
    return false;
  }
  CRMDB_TO_XML dump;
  dump.fd = fd.get();
  dump.xml_list.emplace_back("<msgs>\n");
  crmdb_get_clusterroutemap_table().to_xml_list(CRMDB_CLUSTERROUTEMAP_ROW(), dump.xml_list,
                                                crmdb_any_table_match_func, &dump, CRMDB_APPEND);
  dump.xml_list.emplace_back("</msgs>\n");
  writeGathered(dump);
  const bool written = std::fflush(fd.get()) == 0 && std::ferror(fd.get()) == 0 &&
                       ::fsync(::fileno(fd.get())) == 0 && std::fclose(fd.release()) == 0 &&
                       std::rename(temporary.c_str(), target.c_str()) == 0;
  if (!written) {
    ::unlink(temporary.c_str());
  }
  return written;
}

bool CRMDB_dBProcs::CRMDB_ToXml_ALL_TABLES(const std::string& base_path) {
  CRMDB_ToXml_CLUSTERROUTEMAP_TABLE(base_path);
  return true;
}

bool CRMDB_dBProcs::CRMDB_ToXml_Any_TABLE(const std::string& tablename,
                                          const std::string& base_path) {
  using Dump = bool (CRMDB_dBProcs::*)(const std::string&);
  static const std::map<std::string, Dump> dumps{
      {CRMDB_CLUSTERROUTEMAP_TABLE::name(), &CRMDB_dBProcs::CRMDB_ToXml_CLUSTERROUTEMAP_TABLE}};
  CRMDB_LOCK lock;
  auto it = dumps.find(qtftpdb_lower_key(tablename));
  if (it == dumps.end()) {
    return false;
  }
  (this->*(it->second))(base_path);
  return true;
}

bool CRMDB_dBProcs::CRMDB_FromXml_CLUSTERROUTEMAP_TABLE(const std::string& base_path,
                                                        void* callers_context) {
  File fd(std::fopen(tableFile(base_path).c_str(), "r"));
  if (!fd) {
    return false;
  }
  std::list<std::string> batch;
  while (CRMDB_UTIL::readFile(fd.get(), batch, kBatchLines) > 0) {
    crmdb_get_clusterroutemap_table().from_xml_list(batch, callers_context);
    batch.clear();
  }
  return true;
}

bool CRMDB_dBProcs::CRMDB_FromXml_ALL_TABLES(const std::string& base_path, void* callers_context) {
  CRMDB_FromXml_CLUSTERROUTEMAP_TABLE(base_path, callers_context);
  return true;
}
