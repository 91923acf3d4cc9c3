// The SIP text configuration file of models 7 and 8.
#include "cnfbuild/CCNFData_SIP_P460_20.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cnfbuild/BuildFileNames.h"
#include "cnfbuild/CCNFFileGrp.h"
#include "cnfbuild/TFTPList.h"
#include "generated/imdb/datetimesetting.h"
#include "generated/imdb/ntpserver.h"
#include "generated/imdb/processnode.h"
#include "generated/imdb/quillon.h"
#include "generated/imdb/srst.h"
#include "generated/imdb/telvane.h"
#include "generated/imdb/typetimezone.h"
#include "generated/imdb/typezzntpmode.h"
#include "phonexml/DscpPrecedenceParams.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ClusterSecurity.h"
#include "xml/CDeviceVersionRecords.h"
#include "xml/CXMLStatic.h"
#include "xml/Global.h"
#include "xml/HardCodeCache.h"
#include "xml/Tokenizer.h"

// The caller's buffer as a NUL-terminated text that grows by whole lines and never past its
// capacity: a line that does not fit marks the text as overflowed and nothing more is written.
class CCNFData_SIP_P460_20::Text {
 public:
  // Whenever there is room for the terminator, the buffer starts as an empty string. With a
  // capacity of zero or less it is left untouched, and every append overflows: for any size, size
  // >= 0 - 0.
  Text(unsigned char* buffer, long capacity) : m_buffer(buffer), m_capacity(capacity) {
    if (m_capacity > 0) {
      m_buffer[0] = '\0';
    }
  }

  // One line: the formatted text and a line feed.
  void line(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    // The call with a null buffer only measures. It returns the formatted length without the NUL.
    // `args` is used up by it, so the real formatting pass needs the copy made above.
    const int size = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    // Two bytes more than the text: the first takes the NUL that vsnprintf writes at index size,
    // which becomes the line feed; the second stays zero. For "a : 1" the vector has 7 bytes, the
    // text fills 0..4, the NUL lands at 5, and index 6 is the final zero.
    std::vector<char> text(static_cast<size_t>(size > 0 ? size : 0) + 2);
    std::vsnprintf(text.data(), text.size(), format, again);
    va_end(again);
    // Replaces vsnprintf's terminator with the line feed. The zero after it is never copied,
    // because append writes its own NUL.
    text[text.size() - 2] = '\n';
    // Passes the text and its line feed but not the trailing zero. In the example that is 6 bytes,
    // "a : 1\n".
    append(text.data(), text.size() - 1);
  }

  void append(const char* text, size_t size) {
    // Overflow is sticky. A later, shorter line that would fit is still dropped, so the text never
    // has a missing line in its middle.
    if (m_overflow) {
      return;
    }
    // Example: with capacity 10 and length 4, a 5-byte line fits (5 < 6) and leaves length 9 with
    // the NUL at index 9. A 6-byte line does not fit (6 >= 6) and sets the overflow flag.
    if (static_cast<long>(size) >= m_capacity - m_length) {  // the NUL must fit too
      m_overflow = true;
      return;
    }
    std::memcpy(m_buffer + m_length, text, size);
    m_length += static_cast<long>(size);
    m_buffer[m_length] = '\0';
  }

  long length() const { return m_length; }
  long capacity() const { return m_capacity; }
  bool overflow() const { return m_overflow; }
  // Drops everything written (a text that does not fit is no file).
  void discard() {
    // The overflow flag stays set, so nothing can be appended after a discard. finish reads the
    // flag before it calls this.
    m_length = 0;
    if (m_capacity > 0) {
      m_buffer[0] = '\0';
    }
  }

 private:
  unsigned char* const m_buffer;
  const long m_capacity;
  long m_length = 0;
  bool m_overflow = false;
};

namespace {

// The NTP mode number that AddDateTimeInfo writes as "Directedbroadcast" without looking it up in
// the mode table.
constexpr int kNtpModeDirectedBroadcast = 3;

// Index 0 of the months has no name; the misspelt January is what the phones expect.
constexpr const char* kMonths[] = {"",        "Januray",  "February", "March",  "April",
                                   "May",     "June",     "July",     "August", "September",
                                   "October", "November", "December"};
// Indexed by the rule's weekday number, with 0 for Sunday.
constexpr const char* kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                 "Thursday", "Friday", "Saturday"};

// A name from a table, empty for a number outside it (a rule may hold any number).
template <size_t N>
const char* nameOf(const char* const (&names)[N], int i) {
  // A negative index or one past the end gives an empty name. For example, month 13 against the
  // 13-entry month table gives "", and so does weekday 7 against the 7-entry day table.
  return i >= 0 && static_cast<size_t>(i) < N ? names[i] : "";
}

// A daylight-saving rule "day/month/weekday/week/hour:minute" (any of "/", ",", ":" between).
struct DstRule {
  // The fields in the order they appear in the rule text. parseDstRule fills them positionally.
  int day = 0;
  int month = 0;
  int dayOfWeek = 0;
  int week = 0;
  int hour = 0;
  int minute = 0;
};

// The leading decimal digits of a field; 0 without any.
int leadingNumber(const std::string& field) {
  // Reads digits until the first non-digit. "02x" gives 2 and "x2" gives 0. With the cap below,
  // the value is at most 9999999 when the loop stops, which still fits in an int.
  long value = 0;
  for (char c : field) {
    if (std::isdigit(static_cast<unsigned char>(c)) == 0) {
      break;
    }
    value = value * 10 + (c - '0');
    if (value > 999999) {
      break;  // no field of a rule is near this; stop before the number overflows
    }
  }
  return static_cast<int>(value);
}

// Each rule starts from zeros: a short rule must not take fields from the rule read before it.
DstRule parseDstRule(const std::string& rule) {
  int fields[6] = {};
  Tokenizer tokens(rule);
  std::string field;
  for (int& value : fields) {
    // A rule with fewer than six fields leaves the rest at zero, and fields after the sixth are
    // ignored. Example: "0/3/0/2/2:0" gives day 0, month 3 (March), weekday 0 (Sunday), week 2 and
    // time 2:00.
    if (!tokens.next("/,:", field)) {
      break;
    }
    value = leadingNumber(field);
  }
  return {fields[0], fields[1], fields[2], fields[3], fields[4], fields[5]};
}

bool paramIsT(const char* name) {
  // True only when the parameter's text is exactly "T". Any other text, including empty, counts as
  // off.
  return CXMLStatic::XMLEnterpriseParamsCache.GetString(name) == "T";
}

// The text between the first <tag> and the first </tag> after it; "<notfound>" without the
// start tag, empty without the end tag.
std::string elementText(const std::string& xml, const std::string& tag) {
  // Example: in "<a><garp>1</garp></a>" with tag "garp" the result is "1". The "<notfound>" marker
  // is written into the file unchanged by AddImageVersion.
  const std::string start = "<" + tag + ">";
  const size_t at = xml.find(start);
  if (at == std::string::npos) {
    return "<notfound>";
  }
  const size_t from = at + start.size();
  const size_t end = xml.find("</" + tag + ">", from);
  return end == std::string::npos ? std::string() : xml.substr(from, end - from);
}

// The active load of the defaults of model 7/8 for SIP.
std::string activeLoad(int model) {
  std::string load;
  // The load text is filled by the defaults cache for the given model and the SIP protocol
  // constant. Whatever the cache leaves in it is returned as is.
  CXMLStatic::XMLDefaultsCache.GetLoadInformationFromIMDB(model, CCNFData_SIP_P460_20::kProtocolSip,
                                                          load, true);
  return load;
}

}  // namespace

// Only stores the pointer. The file group is shared and is never deleted here.
CCNFData_SIP_P460_20::CCNFData_SIP_P460_20(CCNFFileGrp* fileGroup) : m_pFileGroup(fileGroup) {}

std::string CCNFData_SIP_P460_20::GetCNFFileName(const QTFTPDB_DEVICE& dRow) {
  const std::string name = GetSipCnfFileName(dRow.name_m);
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CCNFData_SIP_P460_20::GetCNFFileName(), Return[%s]",
         name.c_str());
  return name;
}

bool CCNFData_SIP_P460_20::includeDigest(const CDeviceVersionRecords& dRec) {
  const QTFTPDB_SECURITYPROFILE& profile = dRec.m_securityprofileRow;
  // Without digest authentication for all devices no credentials are written. With it, they are
  // written unless the profile excludes them. Even when excluded, they are written when the
  // cluster is secure and the profile's TFTP files are encrypted.
  if (!profile.digestauthall_m) {
    return false;
  }
  return (clusterSecurity().clusterIsSecure() && profile.tftpencryptedflag_m) ||
         !profile.excludedigestcredflag_m;
}

// Turns the Text's state into the caller's result. An overflowed text becomes no file at all
// rather than a truncated one. Otherwise the caller gets the text's length and this object's error
// value.
unsigned CCNFData_SIP_P460_20::finish(const char* what, Text& out, long* length) {
  if (out.overflow()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           "CCNFData_SIP_P460_20::%s(), the file does not fit its buffer of [%ld] bytes; no file",
           what, out.capacity());
    // Empties the caller's buffer so it holds "" instead of the lines that did fit before the
    // overflow.
    out.discard();
    *length = 0;
    return CNF_GENERAL;
  }
  *length = out.length();
  return m_Error;
}

unsigned CCNFData_SIP_P460_20::GetCnf(CDeviceVersionRecords& dRec, unsigned char* const& buffer,
                                      long* length, BuildFailureHandling& failures) {
  // On entry *length is the buffer's capacity. Text never writes past it.
  Text out(buffer, *length);
  try {
    // The sections appear in the file in this call order. An exception from any of them skips the
    // remaining sections, but the lines already written stay and are reported by finish.
    AddImageVersion(dRec, out);
    AddDateTimeInfo(dRec, out);
    AddTelvaneInfo(dRec, out);
    // The digest decision is made once for the whole device, so either every line carries
    // credentials or none does.
    AddSipLines(dRec, out, includeDigest(dRec));
    AddSipProfileInfo(dRec, out);
    AddDeviceInfo(dRec, out);
    AddHardcodes(out, failures);
  } catch (const odbc::SQLException& e) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           "CCNFData_SIP_P460_20::GetCnf(), Caught exception:[%x][%s]",
           static_cast<unsigned>(e.getErrorCode()), e.what());
    failures.handleException(e);
  } catch (...) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           "CCNFData_SIP_P460_20::GetCnf(), Caught unknown exception");
    failures.handleException();
  }
  // Runs after a caught exception too. A partial file is therefore returned with its length,
  // unless it also overflowed.
  return finish("GetCnf", out, length);
}

unsigned CCNFData_SIP_P460_20::GetCnfMinime(const CDeviceVersionRecords& dRec,
                                            unsigned char* const& buffer, long* length) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CCNFData_SIP_P460_20::GetCnfMinime()");
  Text out(buffer, *length);
  const QTFTPDB_DEVICE& device = dRec.m_deviceRow;
  // A device-specific load, when set, replaces the model's active load.
  const std::string load = device.specialloadinformation_m.empty()
                               ? activeLoad(device.tkmodel_m)
                               : device.specialloadinformation_m;
  out.line("image_version : \"%s\"", load.c_str());
  return finish("GetCnfMinime", out, length);
}

unsigned CCNFData_SIP_P460_20::GetDefaultPhoneCnf(unsigned char* const& buffer, long* length,
                                                  BuildFailureHandling& failures) {
  SDIScope scope("CCNFData_SIP_P460_20::GetDefaultPhoneCnf()", SDI_TFTP_BUILD);
  Text out(buffer, *length);
  // The default file always uses kModel's load, whichever of the two models asks for it.
  out.line("image_version : \"%s\"", activeLoad(kModel).c_str());
  QTFTPDB_TELVANEGROUPMEMBER_LIST members;
  Global::Get_telvanegroupmember_List_given_fktelvanegroup(
      Global::autoRegTelvaneGroupCache.GetPkid(), members);
  int n = 0;
  for (const QTFTPDB_TELVANEGROUPMEMBER& member : members) {
    QTFTPDB_TELVANE server;
    QTFTPDB_PROCESSNODE node;
    // A member whose server or node cannot be found is skipped without using up a number. With
    // three members and the second one missing, the file names proxy1 and proxy2.
    if (!findServerAndNode(*member.fktelvane_m, server, node)) {
      continue;
    }
    ++n;
    out.line("proxy%d_address : \"USETELVANE\"", n);
    out.line("telvane%d_addr : \"%s\"", n, node.name_m.c_str());
    out.line("telvane%d_sip_port : %d", n, server.sipport_m);
  }
  // n holds the last number used, so blanks start one past it and run to 5. With two servers,
  // slots 3 to 5 get empty proxy and address lines (no port line). With more than four servers, no
  // blanks are written.
  for (++n; n <= 5; ++n) {
    out.line("proxy%d_address : \"\"", n);
    out.line("telvane%d_addr : \"\"", n);
  }
  out.line("line1_name : \"AUTO-REG\"");
  for (int line = 2; line <= 6; ++line) {
    out.line("line%d_name : \"\"", line);
  }
  out.line("tftp_cfg_dir : \"\"");
  AddHardcodes(out, failures);
  return finish("GetDefaultPhoneCnf", out, length);
}

void CCNFData_SIP_P460_20::AddImageVersion(CDeviceVersionRecords& dRec, Text& out) {
  const QTFTPDB_DEVICE& device = dRec.m_deviceRow;
  CXMLURLCache& urls = CXMLStatic::XMLURLCache;
  std::string directories;
  std::string services;
  std::string proxy;
  QTFTPDB_QUILLON_LIST rows;
  // Only the first quillon row of the device is used. Without one, all three URLs fall back to the
  // cluster values below.
  if (qtftpdb_get_quillon_table().build_list_given_fkdevice(device.pkid_m, rows, nullptr, nullptr,
                                                            QTFTPDB_CLEAR) &&
      rows.begin() != rows.end()) {
    directories = rows.begin()->directoryservicesurl2_m;
    services = rows.begin()->voicemailurl2_m;
    proxy = rows.begin()->proxyurl_m;
  } else {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CCNFData_SIP_P460_20::AddImageVersion(), *** quillon Record Not Found[%s] ***",
           device.pkid_m.c_str());
  }
  // Each URL falls back on its own, so a device can mix its own directory URL with the cluster's
  // services URL.
  if (directories.empty()) {
    directories = urls.GetDirectoriesURL();
  }
  if (services.empty()) {
    services = urls.GetServicesURL();
  }
  if (proxy.empty()) {
    proxy = urls.GetProxyURL();
  }
  std::string proxyAddress;
  std::string proxyPort;
  if (!proxy.empty()) {
    std::vector<std::string> parts;
    Tokenizer tokens(proxy);
    // Splits the proxy on ':'. "host:8080" gives address "host" and port "8080". "host" gives an
    // empty port. "a:b:c" has three parts, so it is traced and both values stay empty.
    for (std::string part; tokens.next(":", part);) {
      parts.push_back(part);
    }
    if (parts.size() <= 2) {
      proxyAddress = parts[0];
      proxyPort = parts.size() == 2 ? parts[1] : "";
    } else {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "proxyURL(%s) is malformated", proxy.c_str());
    }
  }
  out.line("version_stamp : \"%s\"", dRec.getversionstamp().c_str());
  out.line("directory_url : \"%s\"", directories.c_str());
  out.line("services_url : \"%s\"", services.c_str());
  out.line("http_proxy_addr : \"%s\"", proxyAddress.c_str());
  out.line("http_proxy_port : \"%s\"", proxyPort.c_str());
  out.line("transfer_onhook_enabled : \"%d\"", paramIsT("TransferOnhookEnabled") ? 1 : 0);
  // DSCP values are written unquoted, exactly as the enterprise parameter text reads.
  const auto dscpLine = [&out](const DscpParam& dscp) {
    out.line("%s : %s", dscp.key,
             CXMLStatic::XMLEnterpriseParamsCache.GetString(dscp.param).c_str());
  };
  // Audio comes first, then every entry of the shared precedence table in its order, then the two
  // telepresence values.
  dscpLine({"dscpForAudio", "DSCPForAudioCalls"});
  for (const DscpParam& dscp : kDscpPrecedenceParams) {
    dscpLine(dscp);
  }
  dscpLine({"dscpForTelepresence", "DSCPforTelepresence"});
  dscpLine({"dscpAudioForTelepresence", "DSCPForAudioPortionOfTelepresence"});
  const std::string dialRules = *device.fkdialrules_m;
  // The temporary "DR" string lives until the end of this full expression, so its c_str() pointer
  // is valid while the line is formatted. Without dial rules the value is empty rather than "DR".
  out.line("dial_template : \"%s\"", dialRules.empty() ? "" : ("DR" + dialRules).c_str());
  // The value is the text of the device XML's first garp element, or "<notfound>" when the XML has
  // none.
  out.line("garp_enable : \"%s\"",
           elementText(Global::Get_device_xml_given_device_pkid(device.pkid_m), "garp").c_str());
}

void CCNFData_SIP_P460_20::AddDateTimeInfo(const CDeviceVersionRecords& dRec, Text& out) {
  const std::string settingId = *dRec.m_devicepoolRow.fkdatetimesetting_m;
  QTFTPDB_DATETIMESETTING setting;
  std::string ntpServer;
  int ntpMode = 0;
  // With no date/time setting on the pool, the setting stays default-constructed, the NTP server
  // stays empty and the mode stays 0. That mode is then looked up in the mode table like any
  // other.
  if (!settingId.empty()) {
    if (!qtftpdb_get_datetimesetting_row_given_datetimesetting_pkid(settingId, setting)) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
             "CCNFData_SIP_P460_20::AddDateTimeInfo(), *** datetimesetting Record[%s] not Found "
             "***",
             settingId.c_str());
      // Resets the row so that the date template and time zone read below come from a default row.
      setting = QTFTPDB_DATETIMESETTING();
    }
    QTFTPDB_NTPSERVER ntp;
    if (Global::Get_ntpserver_given_fkdatetimesetting(settingId, ntp)) {
      ntpServer = ntp.name_m;
      ntpMode = ntp.tkzzntpmode_m;
    }
  }
  std::string modeName;
  // A missing mode row leaves sntp_mode empty; the line is still written.
  if (ntpMode == kNtpModeDirectedBroadcast) {
    modeName = "Directedbroadcast";
  } else {
    QTFTPDB_TYPEZZNTPMODE mode;
    if (qtftpdb_get_typezzntpmode_row_given_typezzntpmode_enum(ntpMode, mode)) {
      modeName = mode.name_m;
    } else {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
             "CCNFData_SIP_P460_20::AddDateTimeInfo(), *** typezzntpmode Record[%d] not Found ***",
             ntpMode);
    }
  }
  out.line("sntp_server : \"%s\"", ntpServer.c_str());
  out.line("sntp_mode : \"%s\"", modeName.c_str());
  const std::string& dateTemplate = setting.datetemplate_m;
  if (dateTemplate.empty()) {
    out.line("date_format : \"\"");
    out.line("time_format_24hr : \"\"");
  } else {
    // The template's first five characters are the date format, and an 'A' or 'a' in the sixth
    // chooses 12-hour time. "M/D/YA" gives date "M/D/Y" and time_format_24hr 0. "D/M/Y" gives 1. A
    // template shorter than five characters is written whole.
    out.line("date_format : \"%s\"", dateTemplate.substr(0, 5).c_str());
    const bool twelveHour =
        dateTemplate.size() > 5 && (dateTemplate[5] == 'A' || dateTemplate[5] == 'a');
    out.line("time_format_24hr : %d", twelveHour ? 0 : 1);
  }
  QTFTPDB_TYPETIMEZONE zone;
  if (!qtftpdb_get_typetimezone_row_given_typetimezone_enum(setting.tktimezone_m, zone)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CCNFData_SIP_P460_20::AddDateTimeInfo(), *** timezone Record[%d] not Found ***",
           setting.tktimezone_m);
    // Without a time zone row the file gets no time_zone and no DST lines at all.
    return;
  }
  out.line("time_zone : \"%s\"", zone.abbreviation_m.c_str());
  // Automatic adjustment is on when either bias is non-zero.
  out.line("dst_auto_adjust : %d", zone.stdbias_m != 0 || zone.dstbias_m != 0 ? 1 : 0);
  // The DST bias is split by 60 into two two-digit fields. A bias of -60 gives "01/00", and 90
  // gives "01/30".
  const int offset = std::abs(zone.dstbias_m);
  out.line("dst_offset : %02d/%02d", offset / 60, offset % 60);
  // The entries hold references into `zone`, which outlives the loop. The start rule comes from
  // the DST date and the stop rule from the standard date.
  const struct {
    const char* which;
    const std::string& rule;
  } rules[] = {{"start", zone.dstdate_m}, {"stop", zone.stddate_m}};
  for (const auto& r : rules) {
    const DstRule rule = parseDstRule(r.rule);
    out.line("dst_%s_day : %d", r.which, rule.day);
    // A weekday or month number outside its table is written as an empty name, while the day, week
    // and time numbers are written as parsed.
    out.line("dst_%s_day_of_week : %s", r.which, nameOf(kDays, rule.dayOfWeek));
    out.line("dst_%s_month : %s", r.which, nameOf(kMonths, rule.month));
    out.line("dst_%s_week_of_month : %d", r.which, rule.week);
    // The time uses "/" between hour and minute: 2:00 is written "02/00".
    out.line("dst_%s_time : \"%02d/%02d\"", r.which, rule.hour, rule.minute);
  }
}

void CCNFData_SIP_P460_20::AddTelvaneInfo(const CDeviceVersionRecords& dRec, Text& out) {
  SDIScope scope("CCNFData_SIP_P460_20::AddTelvaneInfo()", SDI_TFTP_BUILD);
  const std::string poolId = *dRec.m_deviceRow.fkdevicepool_m;
  if (poolId.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "Empty Device Pool Info");
    return;
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "dpid[%s]", poolId.c_str());
  // The list is a copy. The file group rebuilds its pool map when this pool is not cached yet.
  const VXMIDList list = m_pFileGroup->getVxList(poolId);
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "List has[%d] Managers", list.m_count);
  // An empty list returns before any server, SRST, connection-monitor or executive-override line
  // is written.
  if (list.m_empty) {
    return;
  }
  if (list.m_count > list.stored()) {
    // Numbers 4 and 5 belong to the remote site and a placeholder: the file names three servers.
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "Only the first [%d] of [%d] Managers are listed",
           list.stored(), list.m_count);
  }
  for (int i = 0; i < list.stored(); ++i) {
    const std::string id = list.Get(i);
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "VX id [%s]", id.c_str());
    QTFTPDB_TELVANE server;
    QTFTPDB_PROCESSNODE node;
    // A missing server keeps its slot number, unlike in the default file. If the first of three is
    // missing, only proxy2 and proxy3 are written and slot 1 gets no line.
    if (!findServerAndNode(id, server, node)) {
      continue;
    }
    const int n = i + 1;
    out.line("proxy%d_address : \"USETELVANE\"", n);
    out.line("telvane%d_addr : \"%s\"", n, node.name_m.c_str());
    out.line("telvane%d_sip_port : %d", n, server.sipport_m);
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "Added Telvane[%s][%d]", node.name_m.c_str(),
           server.sipport_m);
  }
  // Every slot after the stored servers, up to kMaxIds, gets an empty address line.
  for (int n = list.stored() + 1; n <= VXMIDList::kMaxIds; ++n) {
    out.line("telvane%d_addr : \"\"", n);
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "Added Dummy Telvane[%d]", n);
  }
  const QTFTPDB_DEVICEPOOL& pool = dRec.m_devicepoolRow;
  QTFTPDB_SRST srst;
  // The pool's SRST reference takes server slot 4. Without an SRST row, slot 4 gets an empty
  // address.
  if (qtftpdb_get_srst_row_given_srst_pkid(*pool.fksrst_m, srst)) {
    out.line("proxy4_address : \"USETELVANE\"");
    out.line("telvane4_addr : \"%s\"", srst.sipipaddr1_m.c_str());
    out.line("telvane4_sip_port : %d", srst.sipport1_m);
  } else {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "srstInfo[%s] = empty", pool.fksrst_m->c_str());
    out.line("telvane4_addr : \"\"");
  }
  out.line("telvane5_addr : \"\"");
  long monitor = pool.connectionmonitorduration_m;
  // -1 means the pool defers to the enterprise parameter, and the parameter's default is 0.
  if (monitor == -1) {
    monitor = CXMLStatic::XMLEnterpriseParamsCache.GetInt("ConnectionMonitorDuration", 0);
  }
  out.line("connection_monitor_duration : %ld", monitor);
  out.line("executiveOverridePreemptable : \"%d\"",
           paramIsT("ExecutiveOverrideCallPreemptable") ? 1 : 0);
}

void CCNFData_SIP_P460_20::AddSipLines(const CDeviceVersionRecords& dRec, Text& out,
                                       bool withDigest) {
  const QTFTPDB_DEVICE& device = dRec.m_deviceRow;
  SipLines lines;
  // The file group gathers the lines from the tables again on each call.
  m_pFileGroup->getSipLines(device.pkid_m, lines);
  int buttons = 0;
  // Without a phone template, buttons stays 0, so no blank lines are written, and `written` has
  // only its unused index 0.
  if (dRec.m_is_phonetemplate) {
    buttons = dRec.m_phonetemplateRow.numofbuttons_m;
  } else {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CCNFData_SIP_P460_20::AddSipLines(), Pkid[%s], Name[%s], No phonetemplate Record[%s] "
           "Found.",
           device.pkid_m.c_str(), device.name_m.c_str(), device.fkphonetemplate_m->c_str());
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CCNFData_SIP_P460_20::AddLineInfo(), Has[%d] Lines",
         static_cast<int>(lines.size()));
  // One entry more than the button count so that button numbers 1 to buttons index it directly.
  // Index 0 is never used.
  std::vector<bool> written(static_cast<size_t>(buttons > 0 ? buttons : 0) + 1, false);
  std::string messages;
  for (const lineInfo& line : lines) {
    const int n = line.m_buttonnum;
    out.line("line%d_shortname : \"%s\"", n, line.m_shortname.c_str());
    out.line("line%d_name : \"%s\"", n, line.m_dn.c_str());
    out.line("line%d_displayname : \"%s\"", n, line.m_displayname.c_str());
    if (withDigest) {
      // The phone reads its digest credentials from these lines; they are never traced.
      out.line("line%d_authname : \"%s\"", n, line.m_authname.c_str());
      out.line("line%d_password : \"%s\"", n, line.m_password.c_str());
    }
    // Lines numbered outside 1 to buttons are still written, but they are not marked.
    if (n >= 1 && n <= buttons) {
      written[static_cast<size_t>(n)] = true;
    }
    if (n == 1) {
      messages = line.m_vmdn;
    }
  }
  // Every button without a line gets empty lines, including buttons that are not line buttons.
  // With 4 buttons and lines on 1 and 3, blanks are written for 2 and 4.
  for (int n = 1; n <= buttons; ++n) {
    if (written[static_cast<size_t>(n)]) {
      continue;
    }
    out.line("line%d_shortname : \"\"", n);
    out.line("line%d_name : \"\"", n);
    out.line("line%d_displayname : \"\"", n);
    if (withDigest) {
      out.line("line%d_authname : \"\"", n);
      out.line("line%d_password : \"\"", n);
    }
  }
  out.line("messages_uri : \"%s\"", messages.c_str());
}

void CCNFData_SIP_P460_20::AddSipProfileInfo(const CDeviceVersionRecords& dRec, Text& out) {
  const std::string profileId = *dRec.m_deviceRow.fksipprofile_m;
  // A copy of the cached profile text. The file group renders and stores it on a miss, and returns
  // the empty profile when the row is missing or building throws.
  const sipProfileInfo profile = m_pFileGroup->getSipProfile(profileId);
  if (profile.m_empty) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CCNFData_SIP_P460_20::AddSipProfileInfo(), SipProfileInfo[%s] = empty",
           profileId.c_str());
    return;
  }
  // The profile text is already line-feed terminated, one line per setting, so it is appended raw.
  out.append(profile.m_2060sipTXTStr.data(), profile.m_2060sipTXTStr.size());
}

void CCNFData_SIP_P460_20::AddDeviceInfo(const CDeviceVersionRecords& dRec, Text& out) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CCNFData_SIP_P460_20::AddDeviceInfo()");
  const QTFTPDB_DEVICE& device = dRec.m_deviceRow;
  // Same load rule as GetCnfMinime, so both files name the same image.
  const std::string load = device.specialloadinformation_m.empty()
                               ? activeLoad(device.tkmodel_m)
                               : device.specialloadinformation_m;
  out.line("image_version : \"%s\"", load.c_str());
  // The unlock password comes only from a common phone config row. Without one, the line is
  // written empty.
  const std::string unlock =
      dRec.m_is_commonphoneconfig ? dRec.m_commonphoneconfigRow.zzunlockpassword_m : "";
  out.line("phone_password : \"%s\"", unlock.c_str());
  out.line("voip_control_port : \"%d\"", dRec.m_securityprofileRow.incomingport_m);
}

void CCNFData_SIP_P460_20::AddHardcodes(Text& out, BuildFailureHandling& failures) {
  // Failures here are handled inside, so in GetCnf they reach `failures` once and never reach
  // GetCnf's own handlers.
  try {
    // Without a cache for the model and protocol, no fixed lines are added and nothing is
    // reported.
    const HardCodeCache* fixed = HardCodeCache::instance(kModel, kProtocolSip);
    if (fixed == nullptr) {
      return;
    }
    // A zeroed stack buffer of the quillon size limit. getCnfBuf fills it and sets `size`, and
    // append checks that size against the remaining capacity.
    unsigned char lines[maxBufLenForQuillon] = {};
    unsigned short size = 0;
    fixed->getCnfBuf(lines, size);
    out.append(reinterpret_cast<const char*>(lines), size);
  } catch (const odbc::SQLException& e) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           "CCNFData_SIP_P460_20::AddHardcodes(), Caught exception:[%x][%s]",
           static_cast<unsigned>(e.getErrorCode()), e.what());
    failures.handleException(e);
  } catch (...) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           "CCNFData_SIP_P460_20::AddHardcodes(), Caught unknown exception");
    failures.handleException();
  }
}
