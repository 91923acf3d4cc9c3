// A device's vendor configuration XML from the blob tables and its extended JSON
// configuration as flat text lines.
#include <jansson.h>

#include <cstdio>

#include "generated/imdb/devicejson.h"
#include "generated/imdb/devicexml16k.h"
#include "generated/imdb/devicexml4k.h"
#include "generated/imdb/devicexml8k.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "xml/CXMLStatic.h"
#include "xml/Global.h"

namespace {

// The first non-empty xml of the device's rows in one blob table, or null.
template <class Table, class List>
const std::string* firstXml(Table& table, const std::string& devPkid, const char* size) {
  List rows;
  table.build_list_given_fkdevice(devPkid, rows, nullptr, nullptr, QTFTPDB_CLEAR);
  for (const auto& row : rows) {
    if (row.xml_m != nullptr && !row.xml_m->empty()) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
             "Global::Get_device_xml_given_device_pkid(%s)found %s xml of size %d", devPkid.c_str(),
             size, static_cast<int>(row.xml_m->size()));
      return row.xml_m;
    }
  }
  return nullptr;
}

}  // namespace

const std::string& Global::Get_device_xml_given_device_pkid(const std::string& devPkid) {
  // The texts are interned in the string dictionary and live as long as the process.
  if (const std::string* xml = firstXml<QTFTPDB_DEVICEXML4K_TABLE, QTFTPDB_DEVICEXML4K_LIST>(
          qtftpdb_get_devicexml4k_table(), devPkid, "device4k")) {
    return *xml;
  }
  if (const std::string* xml = firstXml<QTFTPDB_DEVICEXML8K_TABLE, QTFTPDB_DEVICEXML8K_LIST>(
          qtftpdb_get_devicexml8k_table(), devPkid, "device8k")) {
    return *xml;
  }
  if (const std::string* xml = firstXml<QTFTPDB_DEVICEXML16K_TABLE, QTFTPDB_DEVICEXML16K_LIST>(
          qtftpdb_get_devicexml16k_table(), devPkid, "device16k")) {
    return *xml;
  }
  return CXMLStatic::XMLEmpty;
}

std::string Global::Get_device_ExtendedConfig_given_device_pkid(const std::string& devPkid) {
  QTFTPDB_DEVICEJSON_LIST rows;
  if (!qtftpdb_get_devicejson_table().build_list_given_fkdevice(devPkid, rows, nullptr, nullptr,
                                                                QTFTPDB_CLEAR)) {
    return std::string();
  }
  const std::string& json = rows.begin()->data_m;
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
         "Global::Get_device_xml_given_device_pkid(%s)found in deviceJson table of size %d",
         devPkid.c_str(), static_cast<int>(json.size()));
  return getExtendedConfigFromJson(json);
}

std::string Global::getExtendedConfigFromJson(const std::string& jsonString) {
  json_error_t error;
  json_t* root = json_loads(jsonString.c_str(), 0, &error);
  if (root == nullptr) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           "Global::getExtendedConfigFromJsonerror parsing json line %d: %s", error.line,
           error.text);
    return std::string();
  }
  std::string out;
  parseJsonStruct(root, std::string(), out);
  json_decref(root);
  return out;
}

void Global::parseJsonStruct(json_t* jsonObj, const std::string& keyStr, std::string& outputStr) {
  const char* key = nullptr;
  json_t* value = nullptr;
  // Not an object (the top of a document may be anything): no members, no lines.
  json_object_foreach(jsonObj, key, value) {
    if (json_is_object(value)) {
      parseJsonStruct(value, keyStr.empty() ? std::string(key) : keyStr + " " + key, outputStr);
      continue;
    }
    std::string text;
    if (!getJsonValue(value, text)) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
             "Global::parseJsonStructskipping: %s from extended config", key);
      continue;
    }
    if (!outputStr.empty()) {
      outputStr += '\n';
    }
    outputStr += keyStr + " " + key + ":\"" + text + "\"";
  }
}

bool Global::getJsonValue(json_t* jsonObj, std::string& valueStr) {
  if (json_is_string(jsonObj)) {
    valueStr.assign(json_string_value(jsonObj), json_string_length(jsonObj));
    return true;
  }
  if (json_is_integer(jsonObj)) {
    valueStr = std::to_string(static_cast<long long>(json_integer_value(jsonObj)));
    return true;
  }
  if (json_is_real(jsonObj)) {
    // "%f" of any double, however long its text (no fixed scratch buffer).
    const double number = json_real_value(jsonObj);
    const int length = std::snprintf(nullptr, 0, "%f", number);
    valueStr.assign(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(valueStr.data(), valueStr.size(), "%f", number);
    valueStr.resize(static_cast<std::size_t>(length));
    return true;
  }
  return false;
}
