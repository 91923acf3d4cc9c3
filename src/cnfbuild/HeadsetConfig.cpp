// The headset text: "{"headsetConfig":{ ", the template part, ", " and the user's own settings
// when there are any, then "} }".
#include "cnfbuild/HeadsetConfig.h"

#include <strings.h>

#include "generated/imdb/defaultucuserprofile.h"
#include "generated/imdb/enduser.h"
#include "generated/imdb/headsetenduserconfig.h"
#include "generated/imdb/headsettemplate.h"
#include "generated/imdb/ucuserprofileheadsettemplatemap.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/FileSignals.h"

namespace {

// The first row in key order that accepts takes, or nothing.
template <class Row, class List, class Table, class Accepts>
bool firstRow(Table& table, Row& found, Accepts accepts) {
  // The scan hands accepts to this capture-free lambda through the void pointer. Setting quit to
  // the predicate's verdict ends the scan at the first accepted row, and returning the same
  // verdict keeps that row as the list's only entry.
  List rows;
  auto match = [](const Row& row, const Row&, bool& quit, void* predicate) {
    quit = (*static_cast<Accepts*>(predicate))(row);
    return quit;
  };
  // QTFTPDB_CLEAR empties rows before the scan. A failed build or no accepted row returns false
  // and leaves found as it was, so callers must not read found then.
  if (!table.build_custom_list(Row(), rows, match, &accepts, QTFTPDB_CLEAR) || rows.empty()) {
    return false;
  }
  found = *rows.begin();
  return true;
}

// A stored JSON object without its braces (its first and last characters).
std::string inside(const std::string& json) {
  // Strips exactly one character at each end without checking what they are. For example,
  // "{\"a\":1}" gives "\"a\":1", while "{}" or any text shorter than two characters gives an empty
  // string.
  return json.size() < 2 ? std::string() : json.substr(1, json.size() - 2);
}

// The template part of a user whose UC profile is profile.
std::string templatePart(const std::string& profile, const std::string& standard) {
  QTFTPDB_UCUSERPROFILEHEADSETTEMPLATEMAP_LIST maps;
  qtftpdb_get_ucuserprofileheadsettemplatemap_table().build_list_given_fkucuserprofile(
      profile, maps, nullptr, nullptr, QTFTPDB_CLEAR);
  // A profile with no template mapping gets the standard part, which is empty when no template is
  // marked standard.
  if (maps.empty()) {
    return standard;
  }
  QTFTPDB_HEADSETTEMPLATE mapped;
  // Only the first mapping in list order is used. A mapping whose template row is not found gives
  // an empty templateconfiguration object, not the standard part.
  if (!qtftpdb_get_headsettemplate_table().find(*maps.begin()->fkheadsettemplate_m, mapped)) {
    return "\"templateconfiguration\":{ }";
  }
  return inside(mapped.data_m);
}

void storeFound(FileResponseInfo& response, const std::string& text) {
  if (text.empty()) {
    response.cnfData = SdlDataBuffer();
  } else {
    // The content length is set from the same size, so fileContentLength always matches the buffer
    // that is stored.
    response.cnfData.setBuffer(text.data(), static_cast<int>(text.size()));
  }
  response.fileStatus = FILE_FOUND;
  response.fileContentLength = static_cast<std::int64_t>(text.size());
}

}  // namespace

void getStandardHeadsetTemplate(std::string& stdHeadsetTemplate) {
  QTFTPDB_HEADSETTEMPLATE standard;
  // The first template in key order whose isstandard is set wins. Without one, stdHeadsetTemplate
  // keeps whatever the caller passed in.
  if (firstRow<QTFTPDB_HEADSETTEMPLATE, QTFTPDB_HEADSETTEMPLATE_LIST>(
          qtftpdb_get_headsettemplate_table(), standard,
          [](const QTFTPDB_HEADSETTEMPLATE& row) { return static_cast<bool>(row.isstandard_m); })) {
    stdHeadsetTemplate = inside(standard.data_m);
  }
}

void BuildHeadSetConfig(FileResponseInfo& response, const std::string& userid) {
  std::string text = "{\"headsetConfig\":{ ";
  std::string standard;
  getStandardHeadsetTemplate(standard);
  // With no user named, the text is the prefix, the standard part and the closing braces. For
  // example, a standard part "\"x\":1" gives "{\"headsetConfig\":{ \"x\":1} }".
  if (userid.empty()) {
    storeFound(response, text + standard + "} }");
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "Request without any UserID : File Found - 200 OK - Success.");
    return;
  }
  QTFTPDB_ENDUSER user;
  // The end user's id is matched case-insensitively, and the first match in key order wins. With
  // no match, only fileStatus is set and no content is stored.
  if (!firstRow<QTFTPDB_ENDUSER, QTFTPDB_ENDUSER_LIST>(
          qtftpdb_get_enduser_table(), user, [&userid](const QTFTPDB_ENDUSER& row) {
            return strcasecmp(row.userid_m.c_str(), userid.c_str()) == 0;
          })) {
    response.fileStatus = FILE_NOT_FOUND;
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, "File NOT  Found - 404 .");
    return;
  }
  std::string profile = *user.fkucuserprofile_m;
  // A user without a UC profile falls back to the first default UC profile row. When that is empty
  // too, no template part is added at all.
  if (profile.empty()) {
    QTFTPDB_DEFAULTUCUSERPROFILE defaultProfile;
    if (firstRow<QTFTPDB_DEFAULTUCUSERPROFILE, QTFTPDB_DEFAULTUCUSERPROFILE_LIST>(
            qtftpdb_get_defaultucuserprofile_table(), defaultProfile,
            [](const QTFTPDB_DEFAULTUCUSERPROFILE&) { return true; })) {
      profile = *defaultProfile.fkucuserprofile_m;
    }
  }
  if (!profile.empty()) {
    text += templatePart(profile, standard);
  }
  QTFTPDB_HEADSETENDUSERCONFIG own;
  // The user's own settings row is matched on userid by exact, case-sensitive comparison, unlike
  // the end-user lookup above.
  if (firstRow<QTFTPDB_HEADSETENDUSERCONFIG, QTFTPDB_HEADSETENDUSERCONFIG_LIST>(
          qtftpdb_get_headsetenduserconfig_table(), own,
          [&userid](const QTFTPDB_HEADSETENDUSERCONFIG& row) { return row.userid_m == userid; })) {
    text += ", " + inside(own.data_m);
  }
  storeFound(response, text + "} }");
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, "File Found - 200 OK - Success.");
}
