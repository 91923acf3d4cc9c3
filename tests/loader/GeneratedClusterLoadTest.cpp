// The start-up load of a generated cluster of a thousand devices (tools/clustergen, the same
// seed on both databases): every table reads the generator's rows, the row with an empty key is
// read and refused, the enums 0 and -1 are kept, and sampled rows arrive field by field with
// NULL read as each kind says.
#include <gtest/gtest.h>

#include <jansson.h>

#include <cstdlib>
#include <map>
#include <memory>
#include <string>

#include "SchemaDatabaseTest.h"
#include "generated/imdb/device.h"
#include "generated/imdb/typemodel.h"
#include "generated/loader/TableReaders.h"
#include "service/IMDBLoad.h"
#include "service/TraceCapture.h"

namespace qtftp::test {
namespace {

constexpr int kDevices = 1000;

struct JsonRelease {
  void operator()(json_t* json) const { json_decref(json); }
};
using JsonPtr = std::unique_ptr<json_t, JsonRelease>;

class GeneratedClusterLoadTest : public SchemaDatabaseTest {
 protected:
  // Generates the cluster for this database, loads it with the database's own program and
  // reads the manifest.
  void generate() {
    const std::string dialect = m_shell->postgres() ? "postgresql" : "sqlite";
    const auto folder = m_root.makeDir("/tmp/cluster");
    const auto script = folder / "cluster.sql";
    const auto manifest = folder / "cluster.json";
    const std::string command = "python3 " QTFTP_SOURCE_DIR
                                "/tools/clustergen/clustergen.py --devices " +
                                std::to_string(kDevices) + " --seed 7 --dialect " + dialect +
                                " --out " + script.string() + " --manifest " + manifest.string();
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    m_shell->run(m_shell->postgres() ? "\\i " + script.string() : ".read " + script.string());
    json_error_t error;
    m_manifest.reset(json_load_file(manifest.c_str(), 0, &error));
    ASSERT_NE(m_manifest, nullptr) << error.text;
  }

  json_t* sample(const char* table) const {
    return json_object_get(json_object_get(m_manifest.get(), "samples"), table);
  }

  JsonPtr m_manifest;
};

// "name" -> {total, inserted} from the load's per-table trace lines.
std::map<std::string, std::pair<long, long>> loadedRows(const TraceCapture& trace) {
  std::map<std::string, std::pair<long, long>> rows;
  const std::string head = "main -- Table:name=";
  for (const std::string& line : trace.lines()) {
    if (line.rfind(head, 0) != 0) {
      continue;
    }
    const std::string name = line.substr(head.size(), line.find(':', head.size()) - head.size());
    const auto total = line.find(":total-rows=");
    const auto inserted = line.find(":inserted-rows=");
    rows[name] = {std::atol(line.c_str() + total + 12), std::atol(line.c_str() + inserted + 15)};
  }
  return rows;
}

std::string textOf(json_t* row, const char* column) {
  json_t* value = json_object_get(row, column);
  return json_is_string(value) ? json_string_value(value) : "";  // SQL NULL reads empty
}

TEST_P(GeneratedClusterLoadTest, EveryTableReadsTheGeneratedRows) {
  generate();
  TraceCapture trace;
  IMDBLoader().loadAll();
  const auto rows = loadedRows(trace);
  ASSERT_EQ(rows.size(), QTFTPDB_dBLoad::loadOrder().size());
  const char* name = nullptr;
  json_t* count = nullptr;
  json_object_foreach(json_object_get(m_manifest.get(), "counts"), name, count) {
    SCOPED_TRACE(name);
    const auto found = rows.find(name);
    if (found == rows.end()) {
      continue;  // a table the service keeps but never loads at start-up
    }
    const long generated = static_cast<long>(json_integer_value(count));
    const bool enumKey = json_object_get(sample(name), "enum") != nullptr;
    // Enum tables also hold 0 and -1, keyed tables the row with the empty key.
    EXPECT_EQ(found->second.first, generated + (enumKey ? 2 : 1));
    EXPECT_EQ(found->second.second, found->second.first);
  }
  // Read, but refused: the row with the empty key.
  EXPECT_EQ(qtftpdb_get_device_table().size(), kDevices);

  json_t* device = sample("device");
  QTFTPDB_DEVICE row;
  ASSERT_TRUE(qtftpdb_get_device_table().find(textOf(device, "pkid"), row));
  for (const char* column : {"name", "description", "versionstamp", "ecpublickeycurve"}) {
    SCOPED_TRACE(column);
    const std::string expected = textOf(device, column);
    const std::string actual = std::string(column) == "name"           ? row.name_m
                               : std::string(column) == "description"  ? row.description_m
                               : std::string(column) == "versionstamp" ? row.versionstamp_m
                                                                       : row.ecpublickeycurve_m;
    EXPECT_EQ(actual, expected);
  }
  json_t* model = json_object_get(device, "tkmodel");
  EXPECT_EQ(row.tkmodel_m, json_is_integer(model) ? json_integer_value(model) : 0);
  json_t* pool = json_object_get(device, "fkdevicepool");
  EXPECT_EQ(*row.fkdevicepool_m, json_is_string(pool) ? json_string_value(pool) : "");

  QTFTPDB_TYPEMODEL zero;
  EXPECT_TRUE(qtftpdb_get_typemodel_table().find(0, zero));
  QTFTPDB_TYPEMODEL negative;
  EXPECT_TRUE(qtftpdb_get_typemodel_table().find(-1, negative));
}

INSTANTIATE_TEST_SUITE_P(Backends, GeneratedClusterLoadTest,
                         testing::Values(Backend::SQLite, Backend::PostgreSQL), backendName);

}  // namespace
}  // namespace qtftp::test
