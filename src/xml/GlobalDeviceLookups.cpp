// A device's vendor configuration XML from the blob tables, its digest credentials, whether a
// line's directory number is shared, and its extended JSON configuration as flat text lines.
#include <jansson.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

#include "generated/imdb/devicejson.h"
#include "generated/imdb/devicenumplanmap.h"
#include "generated/imdb/devicexml16k.h"
#include "generated/imdb/devicexml4k.h"
#include "generated/imdb/devicexml8k.h"
#include "generated/imdb/enduser.h"
#include "generated/imdb/enduserdevicemap.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLStatic.h"
#include "xml/Global.h"
#include "xml/Utf8Cut.h"

namespace {

// The first non-empty xml of the device's rows in one blob table, or null.
template <class Table, class List>
const std::string* firstXml(Table& table, const std::string& devPkid, const char* size) {
  // The lookup's result is ignored: an empty list just yields null.
  List rows;
  table.build_list_given_fkdevice(devPkid, rows, nullptr, nullptr, QTFTPDB_CLEAR);
  for (const auto& row : rows) {
    // Rows with no xml or empty xml are skipped, so a later row of the same table can still win.
    if (row.xml_m != nullptr && !row.xml_m->empty()) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
             "Global::Get_device_xml_given_device_pkid(%s)found %s xml of size %d", devPkid.c_str(),
             size, static_cast<int>(row.xml_m->size()));
      return row.xml_m;
    }
  }
  return nullptr;
}

// Only end-user mappings with this association type count as the digest user.
constexpr int kDigestUserAssociation = 3;
// A decrypted password longer than this many bytes is cut with cutUtf8.
constexpr std::size_t kDigestPasswordMax = 32;

// The end user of the device's first digest-user mapping, or null when it has none.
const std::string* digestUserOf(const std::string& devPkid) {
  QTFTPDB_ENDUSERDEVICEMAP_LIST maps;
  qtftpdb_get_enduserdevicemap_table().build_list_given_fkdevice(devPkid, maps, nullptr, nullptr,
                                                                 QTFTPDB_CLEAR);
  for (const QTFTPDB_ENDUSERDEVICEMAP& map : maps) {
    // The first mapping of the digest type decides. If its end-user key is empty, the result is
    // null even when a later mapping of that type has one.
    if (map.tkuserassociation_m == kDigestUserAssociation) {
      return map.fkenduser_m->empty() ? nullptr : map.fkenduser_m;
    }
  }
  return nullptr;
}

// The clear text of a stored credential; empty when it does not decrypt.
std::string decryptedPassword(const std::string& stored) {
  unsigned char* clear = nullptr;
  const bool ok =
      decryptCredentials(reinterpret_cast<const unsigned char*>(stored.c_str()), &clear);
  // The decrypted buffer is freed with std::free on every path, after its text has been copied
  // into the returned string.
  const std::unique_ptr<unsigned char, decltype(&std::free)> owner(clear, &std::free);
  if (!ok || clear == nullptr) {
    // A failed decryption gives the same empty text as an empty password, so callers cannot tell
    // the two apart.
    return std::string();
  }
  return reinterpret_cast<const char*>(clear);
}

}  // namespace

void Global::Get_digest_credential_given_device_pkid(const std::string& devPkid,
                                                     const std::string& devName,
                                                     std::string& authName, std::string& passwd,
                                                     unsigned iAuthLenMax) {
  // Both outputs are cleared first, so every early return leaves them empty.
  authName.clear();
  passwd.clear();
  const std::string* userPkid = digestUserOf(devPkid);
  if (userPkid == nullptr) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "Global::Get_digest_credential_given_device_pkid(%s)Device[%s] *** digest user not set "
           "***",
           devPkid.c_str(), devName.c_str());
    return;
  }
  QTFTPDB_ENDUSER user;
  if (!qtftpdb_get_enduser_row_given_enduser_pkid(*userPkid, user)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "Global::Get_digest_credential_given_device_pkid(%s)Device[%s] *** enduser Record[%s] "
           "Not Found ***",
           devPkid.c_str(), devName.c_str(), userPkid->c_str());
    return;
  }
  authName = user.userid_m;
  // The limit is compared against the user id's length in bytes.
  if (authName.size() > iAuthLenMax) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "Global::Get_digest_credential_given_device_pkid(%s)Device[%s] authname Len[%d] "
           "Out-Of-Range, Truncating to Len[%d]",
           devPkid.c_str(), devName.c_str(), static_cast<int>(authName.size()),
           static_cast<int>(iAuthLenMax));
    cutUtf8(authName, iAuthLenMax);
  }
  // A user with no stored password keeps its auth name, and passwd stays empty.
  if (user.passwordreverse_m.empty()) {
    return;
  }
  passwd = decryptedPassword(user.passwordreverse_m);
  if (passwd.size() > kDigestPasswordMax) {
    // Lengths only: the password itself never reaches a trace.
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "Global::Get_digest_credential_given_device_pkid(%s)Device[%s] authPassword Len[%d] "
           "Out-Of-Range, Truncating to Len[%d]",
           devPkid.c_str(), devName.c_str(), static_cast<int>(passwd.size()),
           static_cast<int>(kDigestPasswordMax));
    cutUtf8(passwd, kDigestPasswordMax);
  }
}

bool Global::Is_DN_Shared_given_DNPM(const std::string& dnpmPkid, const std::string&) {
  QTFTPDB_DEVICENUMPLANMAP line;
  if (!qtftpdb_get_devicenumplanmap_row_given_devicenumplanmap_pkid(dnpmPkid, line)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "warning: no dnpm row given dnpm_pkid [%s]",
           dnpmPkid.c_str());
    return false;
  }
  // Every line row on the same directory number is counted, including this one.
  const std::string& numplan = *line.fknumplan_m;
  QTFTPDB_DEVICENUMPLANMAP_LIST lines;
  qtftpdb_get_devicenumplanmap_table().build_list_given_fknumplan(numplan, lines, nullptr, nullptr,
                                                                  QTFTPDB_CLEAR);
  const int count = static_cast<int>(lines.size());
  if (count == 0) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "dnpmlist is empty for fknumplan [%s]",
           numplan.c_str());
    return false;
  }
  // One row means not shared; two or more, for example 3, mean shared. An empty list is traced as
  // an error and also gives false.
  const bool shared = count >= 2;
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "DN shared=[%s] devices:[%d] dnpmPkid[%s] fknumplan[%s]", shared ? "true" : "false", count,
         dnpmPkid.c_str(), numplan.c_str());
  return shared;
}

// The blob tables are tried in the order 4k, 8k, 16k, and the first non-empty xml found wins. With
// none, the shared XMLEmpty is returned.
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
  // Only the first devicejson row of the device is used.
  const std::string& json = rows.begin()->data_m;
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
         "Global::Get_device_xml_given_device_pkid(%s)found in deviceJson table of size %d",
         devPkid.c_str(), static_cast<int>(json.size()));
  return getExtendedConfigFromJson(json);
}

std::string Global::getExtendedConfigFromJson(const std::string& jsonString) {
  json_error_t error;
  // On a parse error the result is an empty string, and the parser's line and text are traced.
  json_t* root = json_loads(jsonString.c_str(), 0, &error);
  if (root == nullptr) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           "Global::getExtendedConfigFromJsonerror parsing json line %d: %s", error.line,
           error.text);
    return std::string();
  }
  std::string out;
  // The output holds copies of the JSON text, so the document can be released straight afterwards.
  parseJsonStruct(root, std::string(), out);
  json_decref(root);
  return out;
}

// Nested keys are joined with spaces, and each scalar becomes one line. {"a":{"b":1}} recurses
// with keyStr "a" and gives a b:"1". A top-level scalar {"x":"y"} gives " x:\"y\"", with a leading
// space because keyStr is empty. Lines are separated by '\n', with none after the last.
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
    // Arrays, booleans and nulls yield no text; they are traced and skipped.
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
    // The string's stored length is used, so embedded NUL bytes are kept.
    valueStr.assign(json_string_value(jsonObj), json_string_length(jsonObj));
    return true;
  }
  if (json_is_integer(jsonObj)) {
    // Integers are written in decimal, for example 42 → "42".
    valueStr = std::to_string(static_cast<long long>(json_integer_value(jsonObj)));
    return true;
  }
  if (json_is_real(jsonObj)) {
    // "%f" of any double, however long its text (no fixed scratch buffer).
    const double number = json_real_value(jsonObj);
    // The first call only measures the text. For example, 1.5 gives 8, for "1.500000".
    const int length = std::snprintf(nullptr, 0, "%f", number);
    // One byte more than the text is allocated for snprintf's terminator, and the resize below
    // drops it.
    valueStr.assign(static_cast<std::size_t>(length) + 1, '\0');
    std::snprintf(valueStr.data(), valueStr.size(), "%f", number);
    valueStr.resize(static_cast<std::size_t>(length));
    return true;
  }
  return false;
}
