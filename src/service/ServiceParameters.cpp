// The parameter table and its read rules, and the database query of the parameter source.
#include "service/ServiceParameters.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/AsciiCase.h"
#include "platform/dbl/Connector.h"
#include "platform/odbc/PreparedStatement.h"
#include "platform/odbc/ResultSet.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"

namespace {

using K = ServiceParameters::Kind;
using M = ServiceParameters::Mapping;
// Short names for the E_ConfigState work bits used in the changeBits column; read() ORs a changed
// row's bits into the caller's state, so EnableIPV6 adds 1|2 = 3 and each DSCPForSCCP row adds
// 32|2 = 34.
constexpr int kRebuild = VIRIZUDU_STATE_CHANGE_REBUILD;
constexpr int kRestart = VIRIZUDU_STATE_CHANGE_RESTART;
constexpr int kDscp = VIRIZUDU_STATE_CHANGE_DSCP;
constexpr int kTrace = VIRIZUDU_STATE_CHANGE_TRACE;

// clang-format off
const std::array<ServiceParameters::Spec, ServiceParameters::kCount> kTable = {{
    {"BuildCNFType", 'S', K::Int, 1, kRebuild, M::BuildCnfType},
    {"MaximumServingThreadCount", 'S', K::Int, 500, 0, M::None},
    {"AuditRemoteFiles", 'S', K::Int, 1, 0, M::None},
    {"AlwaysUseDialtoneSetting", 'S', K::Int, 1, kRebuild, M::None},
    {"ExitOnException", 'S', K::Bool, 1, 0, M::None},
    {"ClusterSecurityMode", 'E', K::Int, 0, kRebuild, M::None},
    {"MLPPDomainIdentifier", 'E', K::Text, 0, kRebuild, M::None},
    {"MLPPIndicationStatus", 'E', K::Text, 0, kRebuild, M::None},
    {"MLPPPreemptionSetting", 'E', K::Text, 0, kRebuild, M::None},
    {"DSCPForSCCPPhoneServices", 'E', K::Int, 0, kDscp | kRebuild, M::None},
    {"DSCPForSCCPPhoneConfig", 'E', K::Int, 0, kDscp | kRebuild, M::None},
    {"AutoRegistrationPhoneProtocol", 'E', K::Int, 0, kRebuild, M::AutoRegProtocol},
    {"AlwayUsePrimeLine", 'E', K::Bool, 1, kRebuild, M::None},
    {"AlwayUsePrimeLineForVoiceMail", 'E', K::Bool, 1, kRebuild, M::None},
    {"BLFForCallLists", 'E', K::Int, 0, kRebuild, M::None},
    {"AdvertiseG722Codec", 'E', K::Int, 1, kRebuild, M::None},
    {"CAPFPhonePort", 'E', K::Int, 0, kRebuild, M::None},
    {"DefaultNetworkLocale", 'E', K::Int, 0, kRebuild, M::None},
    {"DefaultUserLocale", 'E', K::Int, 0, kRebuild, M::None},
    {"DeviceRingSetting", 'E', K::Int, 0, kRebuild, M::None},
    {"ExecutiveOverrideCallPreemptable", 'E', K::Bool, 0, kRebuild, M::None},
    {"DSCPForAudioCalls", 'E', K::Int, 0, kRebuild, M::None},
    {"DSCPForPriorityVideoCalls", 'E', K::Int, 0, kRebuild, M::None},
    {"DSCPForImmediateVideoCalls", 'E', K::Int, 0, kRebuild, M::None},
    {"DSCPForFlashVideoCalls", 'E', K::Int, 0, kRebuild, M::None},
    {"DSCPForFlashOverrideVideoCalls", 'E', K::Int, 0, kRebuild, M::None},
    {"DSCPForExecutiveOverrideVideoCalls", 'E', K::Int, 0, kRebuild, M::None},
    {"DSCPForPriorityAudioCalls", 'E', K::Int, 0, kRebuild, M::None},
    {"DSCPForImmediateAudioCalls", 'E', K::Int, 0, kRebuild, M::None},
    {"DSCPForFlashAudioCalls", 'E', K::Int, 0, kRebuild, M::None},
    {"DSCPForFlashOverrideAudioCalls", 'E', K::Int, 0, kRebuild, M::None},
    {"DSCPForExecutiveOverrideAudioCalls", 'E', K::Int, 0, kRebuild, M::None},
    {"DSCPForTelepresence", 'E', K::Int, 0, kRebuild, M::None},
    {"DSCPForAudioPortionOfTelepresence", 'E', K::Int, 0, kRebuild, M::None},
    {"DSCPForVx2Dvce", 'E', K::Int, 0, kRebuild, M::None},
    {"DSCPForVideoCalls", 'E', K::Int, 0, kRebuild, M::None},
    {"DSCPForAudioPortionOfVideoCalls", 'E', K::Int, 0, kRebuild, M::None},
    {"LineRingSetting", 'E', K::Int, 0, kRebuild, M::None},
    {"MWLPolicy", 'E', K::Int, 0, kRebuild, M::None},
    {"OverrideAutoAnswerIfDisableSpeakerFlag", 'E', K::Bool, 0, kRebuild, M::None},
    {"TimerForAutoAnswer", 'E', K::Int, 0, kRebuild, M::None},
    {"TransferOnhookEnabled", 'E', K::Bool, 1, kRebuild, M::None},
    {"URLDirectories", 'E', K::Text, 0, kRebuild, M::None},
    {"URLAuthentication", 'E', K::Text, 0, kRebuild, M::None},
    {"URLIdle", 'E', K::Text, 0, kRebuild, M::None},
    {"URLIdleTime", 'E', K::Int, 0, kRebuild, M::None},
    {"URLInformation", 'E', K::Text, 0, kRebuild, M::None},
    {"URLMessages", 'E', K::Text, 0, kRebuild, M::None},
    {"URLProxy", 'E', K::Text, 0, kRebuild, M::None},
    {"URLServices", 'E', K::Text, 0, kRebuild, M::None},
    {"SecureDirectoryURL", 'E', K::Text, 0, kRebuild, M::None},
    {"SecureUDSUsersAccessURL", 'E', K::Text, 0, kRebuild, M::None},
    {"SecureAuthenticationURL", 'E', K::Text, 0, kRebuild, M::None},
    {"SecureIdleURL", 'E', K::Text, 0, kRebuild, M::None},
    {"SecureInformationURL", 'E', K::Text, 0, kRebuild, M::None},
    {"SecureMessagesURL", 'E', K::Text, 0, kRebuild, M::None},
    {"SecureServicesURL", 'E', K::Text, 0, kRebuild, M::None},
    {"ConsecutiveRingOption", 'E', K::Text, 0, kRebuild, M::None},
    {"AlternateIdlePhoneAutoAnswerBehavior", 'E', K::Text, 0, kRebuild, M::None},
    {"DtmfCnfCode", 'E', K::Text, 0, kRebuild, M::None},
    {"DtmfExclusiveHoldCode", 'E', K::Text, 0, kRebuild, M::None},
    {"DtmfHoldCode", 'E', K::Text, 0, kRebuild, M::None},
    {"DtmfResumeCode", 'E', K::Text, 0, kRebuild, M::None},
    {"DtmfTxfCode", 'E', K::Text, 0, kRebuild, M::None},
    {"RetainFwdInfoAfterOffhook", 'E', K::Text, 0, kRebuild, M::None},
    {"AudibleMWIPolicy", 'E', K::Text, 0, kRebuild, M::None},
    {"PhonePersonalization", 'E', K::Int, 0, kRebuild, M::None},
    {"SingleButtonBargeCBargePolicy", 'E', K::Int, 0, kRebuild, M::None},
    {"JoinAcrossLinesPolicy", 'E', K::Int, 0, kRebuild, M::None},
    {"AutoCallPickupEnabled", 'E', K::Bool, 0, kRebuild, M::None},
    {"BLFAudibleAlertSettingIdleStation", 'E', K::Int, 0, kRebuild, M::None},
    {"BLFAudibleAlertSettingBusyStation", 'E', K::Int, 0, kRebuild, M::None},
    {"EnableTraceCompression", 'E', K::Int, 0, kTrace, M::None},
    {"ConnectionMonitorDuration", 'E', K::Int, 0, kRebuild, M::None},
    {"PhoneServiceDisplay", 'E', K::Int, 0, kRebuild, M::None},
    {"TimerT302_msec", 'E', K::Int, 0, kRebuild, M::None},
    {"TLSResumptionTimer", 'E', K::Int, 0, kRebuild, M::None},
    {"RollBackToPreRookmoor", 'E', K::Bool, 0, kRebuild, M::None},
    {"EnableIPV6", 'E', K::Bool, 0, kRestart | kRebuild, M::None},
    {"IPAddressingModePrefMedia", 'E', K::Int, 0, kRebuild, M::None},
    {"IPAddressingModePrefControl", 'E', K::Int, 0, kRebuild, M::None},
    {"AllowAutoConfigurationForPhones", 'E', K::Int, 1, kRebuild, M::None},
    {"AllowDuplicateAddressDetection", 'E', K::Int, 1, kRebuild, M::None},
    {"AcceptRedirectMessages", 'E', K::Int, 1, kRebuild, M::None},
    {"ReplyMulticastEchoRequest", 'E', K::Int, 1, kRebuild, M::None},
    {"FeatureControlPolicy", 'E', K::Text, 0, kRebuild, M::None},
    {"ForwardMaximumHopCount", 'E', K::Int, 12, kRebuild, M::None},
    {"MaxRedirectionCount", 'E', K::Int, 70, kRebuild, M::None},
    {"DropAdhocConference", 'E', K::Int, 3, kRebuild, M::None},
    {"SilenceSuppressionWithGateways", 'E', K::Bool, 0, kRebuild, M::None},
    {"SilenceSuppressionSystemWide", 'E', K::Bool, 0, kRebuild, M::None},
    {"SdlTraceDataFlags", 'T', K::Long, 0x111L, kTrace, M::None},
    {"SdlTraceFlushImmed", 'T', K::Bool, 0, kTrace, M::None},
    {"SdlTraceDataSize", 'T', K::Int, 0, kTrace, M::None},
    {"SdlTraceFlag", 'T', K::Bool, 1, kTrace, M::None},
    {"SdlTraceMaxFileSize", 'T', K::Int, 1, kTrace, M::None},
    {"SdlTraceTotalNumFiles", 'T', K::Int, 200, kTrace, M::None},
    {"SdlTraceTypeFlags", 'T', K::Long, 0x8000EB15L, kTrace, M::None},
    {"OrganizationDomain", 'E', K::Text, 0, kRebuild, M::None},
    {"URIDialingDisplayPreference", 'E', K::Text, 0, kRebuild, M::None},
    {"VXMUserOptionsPortalDefaultServer", 'E', K::Text, 0, kRebuild, M::None},
    {"WifiHotspotProfile", 'E', K::Text, 0, kRebuild, M::None},
}};
// clang-format on

// The parameter cache's GetInt: base 10; stored empty gives the default, stored nowhere 0.
long readInt(const std::optional<std::string>& stored, long defaultValue) {
  // A name the source does not hold reads as 0, not as the table default; only an empty stored
  // text takes the default.
  if (!stored) {
    return 0;
  }
  // strtol stops at the first non-digit, so "12x" reads as 12 and "abc" reads as 0.
  return stored->empty() ? defaultValue : std::strtol(stored->c_str(), nullptr, 10);
}

// GetLong: hexadecimal after a "0x" prefix, else decimal.
long readLong(const std::optional<std::string>& stored, long defaultValue) {
  // Same missing and empty rules as readInt; only the parsing of a non-empty text differs.
  if (!stored) {
    return 0;
  }
  if (stored->empty()) {
    return defaultValue;
  }
  // The size test needs at least one digit after the prefix, so "0x111" reads as 273, while a bare
  // "0x" falls through to decimal and reads as 0.
  if (stored->size() > 2 && (*stored)[0] == '0' && ((*stored)[1] == 'x' || (*stored)[1] == 'X')) {
    return static_cast<long>(std::strtoul(stored->c_str() + 2, nullptr, 16));
  }
  // Text without the prefix is decimal, so "273" and "0x111" give the same value.
  return std::strtol(stored->c_str(), nullptr, 10);
}

// Booleans come through GetString: empty (stored empty or nowhere) takes the default; only "T"
// is true.
long readBool(const std::optional<std::string>& stored, long defaultValue) {
  // Unlike the numeric rules, a missing name also takes the default: ExitOnException, default 1,
  // stays true when the source has no row for it.
  const std::string text = stored.value_or("");
  // The comparison is exact and case-sensitive: "t", "1" and "TRUE" all read as 0.
  return text.empty() ? defaultValue : (text == "T" ? 1 : 0);
}

}  // namespace

// The table's order fixes the index of every held value and the order in which read() visits the
// parameters.
const std::array<ServiceParameters::Spec, ServiceParameters::kCount>& ServiceParameters::table() {
  return kTable;
}

// A linear scan with case-sensitive strcmp; the first matching row wins.
std::size_t ServiceParameters::indexOf(const char* name) {
  for (std::size_t i = 0; i < kCount; ++i) {
    if (std::strcmp(kTable[i].name, name) == 0) {
      return i;
    }
  }
  // kCount is the not-found mark; number() and text() answer 0 and an empty string for it.
  return kCount;
}

// Prints the raw stored texts from the source, not the parsed held values, so an Int stored as ""
// shows empty rather than as its default.
int ServiceParameters::ParamListPrint(ParameterSource& source, char* buf, int bufsize) {
  tracef(SDI_TFTP_SERVE | SDI_LEVEL_DETAILED, "CServiceModule::ParamListPrint()");
  if (buf == nullptr || bufsize <= 0) {
    return 0;
  }
  // No name is started past this mark, which leaves room for one full 255-character line; with
  // bufsize 1000 names stop once written exceeds 744.
  const int limit = bufsize - 256;
  int written = 0;
  // Makes the buffer a valid empty C string before anything is appended.
  buf[0] = '\0';
  // Appends one formatted line, cut where the caller's buffer ends.
  const auto append = [&](const char* format, int width, const char* a, const char* b) {
    // snprintf returns the length it wanted, which can exceed the 255 characters that fit in line.
    // The length is capped to what line holds, and a negative (error) result is treated as 0.
    char line[256];
    const int n = b == nullptr ? std::snprintf(line, sizeof line, format, width, a)
                               : std::snprintf(line, sizeof line, format, width, a, b);
    const int length = std::min(std::max(n, 0), static_cast<int>(sizeof line) - 1);
    // One byte is kept for the NUL. With bufsize 10 and written 7, room is 2, so a 20-character
    // line copies 2 characters and the NUL goes at index 9.
    const int room = bufsize - 1 - written;
    const int copied = std::min(length, std::max(room, 0));
    std::memcpy(buf + written, line, static_cast<std::size_t>(copied));
    written += copied;
    buf[written] = '\0';
  };
  // Each group writes its title, then one line per name until the limit is passed; the limit is
  // checked before each name, never mid-list.
  const auto group = [&](const char* title, const char* titleFormat, const std::string* names,
                         std::size_t count) {
    // Centres the title near column 41: "TFTP Service Parameters" (23 characters) gets width 41 +
    // 11 = 52, so it spans columns 30 to 52.
    append(titleFormat, 41 + static_cast<int>(std::strlen(title)) / 2, title, nullptr);
    for (std::size_t i = 0; i < count && written <= limit; ++i) {
      // A name the source lacks prints with an empty value; find may query the database here.
      const std::string value = source.find(names[i]).value_or("");
      // Names are right-aligned in 40 columns, followed by one space and the value.
      append("%*s %s\n", 40, names[i].c_str(), value.c_str());
    }
  };
  // Only the service and enterprise lists are printed; the 'T' rows of the table do not appear. A
  // bufsize under 256 gives a negative limit, so only the titles are written, cut to fit.
  group("TFTP Service Parameters", "%*s\n\n", serviceParams().data(), serviceParams().size());
  group("Enterprise Parameters", "\n\n%*s\n\n", entParams().data(), entParams().size());
  // The count excludes the terminating NUL.
  return written;
}

std::vector<std::string> ServiceParameters::summary(const std::string& folder) const {
  // kLines fixes the order and labels of the summary; each label is joined to its bracketed value
  // as written, with no separator added.
  struct Line {
    const char* label;
    const char* parameter;  // "@folder" and "@audit" are not parameters of the table
    char style;             // 'd' number, 's' text (true/false for a boolean), 'b' both
  };
  // clang-format off
  static constexpr Line kLines[] = {
    {"AlwayUsePrimeLine ", "AlwayUsePrimeLine", 's'},
    {"AlwayUsePrimeLineForVoiceMail ", "AlwayUsePrimeLineForVoiceMail", 's'},
    {"m_iTransferOnhookEnabled ", "TransferOnhookEnabled", 's'},
    {"MainFileSearchPath ", "@folder", 's'},
    {"BuildCNFType ", "BuildCNFType", 'd'},
    {"MaximumServingCount ", "MaximumServingThreadCount", 'd'},
    {"AuditRemoteFiles ", "@audit", 'd'},
    {"AlwaysUseDialtoneSetting ", "AlwaysUseDialtoneSetting", 'd'},
    {"ExitOnException ", "ExitOnException", 'b'},
    {"m_iOverrideAutoAnswerIfDisableSpeakerFlag ", "OverrideAutoAnswerIfDisableSpeakerFlag", 'b'},
    {"ClusterSecurityMode ", "ClusterSecurityMode", 'd'},
    {"MLPPDomainIdentifier ", "MLPPDomainIdentifier", 's'},
    {"MLPPIndicationStatus ", "MLPPIndicationStatus", 's'},
    {"MLPPPreemptionSetting ", "MLPPPreemptionSetting", 's'},
    {"DSCPForSCCPPhoneServices ", "DSCPForSCCPPhoneServices", 'd'},
    {"DSCPForSCCPPhoneConfig ", "DSCPForSCCPPhoneConfig", 'd'},
    {"AutoRegPhoneProtocol", "AutoRegistrationPhoneProtocol", 'd'},
    {"BLFForCallLists", "BLFForCallLists", 'd'},
    {"AdvertiseG722Codec", "AdvertiseG722Codec", 'd'},
    {"CAPFPhonePort", "CAPFPhonePort", 'd'},
    {"DefaultNetworkLocale", "DefaultNetworkLocale", 'd'},
    {"DefaultUserLocale", "DefaultUserLocale", 'd'},
    {"ConsecutiveRingOption", "ConsecutiveRingOption", 's'},
    {"RetainFwdInfoAfterOffhook ", "RetainFwdInfoAfterOffhook", 's'},
    {"AlternateIdlePhoneAutoAnswerBehavior ", "AlternateIdlePhoneAutoAnswerBehavior", 's'},
    {"LineRingSetting", "LineRingSetting", 'd'},
    {"DSCPForVideoCalls", "DSCPForVideoCalls", 'd'},
    {"DSCPForAudioPortionOfVideoCalls", "DSCPForAudioPortionOfVideoCalls", 'd'},
    {"DeviceRingSetting", "DeviceRingSetting", 'd'},
    {"ExecutiveOverrideCallPreemptable", "ExecutiveOverrideCallPreemptable", 'd'},
    {"DSCPForAudioCalls", "DSCPForAudioCalls", 'd'},
    {"DSCPForPriorityAudioCalls", "DSCPForPriorityAudioCalls", 'd'},
    {"DSCPForImmediateAudioCalls", "DSCPForImmediateAudioCalls", 'd'},
    {"DSCPForFlashAudioCalls", "DSCPForFlashAudioCalls", 'd'},
    {"DSCPForFlashOverrideAudioCalls", "DSCPForFlashOverrideAudioCalls", 'd'},
    {"DSCPForExecutiveOverrideAudioCalls", "DSCPForExecutiveOverrideAudioCalls", 'd'},
    {"DSCPForPriorityVideoCalls", "DSCPForPriorityVideoCalls", 'd'},
    {"DSCPForImmediateVideoCalls", "DSCPForImmediateVideoCalls", 'd'},
    {"DSCPForFlashVideoCalls", "DSCPForFlashVideoCalls", 'd'},
    {"DSCPForFlashOverrideVideoCalls", "DSCPForFlashOverrideVideoCalls", 'd'},
    {"DSCPForExecutiveOverrideVideoCalls", "DSCPForExecutiveOverrideVideoCalls", 'd'},
    {"DSCPForTelepresence", "DSCPForTelepresence", 'd'},
    {"DSCPForAudioPortionOfTelepresence", "DSCPForAudioPortionOfTelepresence", 'd'},
    {"DSCPForVx2Dvce", "DSCPForVx2Dvce", 'd'},
    {"MWLPolicy", "MWLPolicy", 'd'},
    {"TimerForAutoAnswer", "TimerForAutoAnswer", 'd'},
    {"URLDirectories", "URLDirectories", 's'},
    {"URLAuthentication", "URLAuthentication", 's'},
    {"URLIdle", "URLIdle", 's'},
    {"URLIdleTime", "URLIdleTime", 'd'},
    {"URLMessages", "URLMessages", 's'},
    {"URLInformation", "URLInformation", 's'},
    {"URLProxy", "URLProxy", 's'},
    {"SecureDirectoryURL", "SecureDirectoryURL", 's'},
    {"SecureUDSUsersAccessURL", "SecureUDSUsersAccessURL", 's'},
    {"SecureAuthenticationURL", "SecureAuthenticationURL", 's'},
    {"SecureIdleURL", "SecureIdleURL", 's'},
    {"SecureMessagesURL", "SecureMessagesURL", 's'},
    {"SecureInformationURL", "SecureInformationURL", 's'},
    {"SecureServicesURL", "SecureServicesURL", 's'},
    {"DtmfHoldCode", "DtmfHoldCode", 's'},
    {"URLServices", "URLServices", 's'},
    {"AudibleMWIPolicy", "AudibleMWIPolicy", 's'},
    {"PhonePersonalization", "PhonePersonalization", 'd'},
    {"SingleButtonBargeCBargePolicy", "SingleButtonBargeCBargePolicy", 'd'},
    {"JoinAcrossLinesPolicy", "JoinAcrossLinesPolicy", 'd'},
    {"AutoCallPickupEnabled ", "AutoCallPickupEnabled", 's'},
    {"BLFAudibleAlertSettingIdleStation", "BLFAudibleAlertSettingIdleStation", 'd'},
    {"BLFAudibleAlertSettingBusyStation", "BLFAudibleAlertSettingBusyStation", 'd'},
    {"EnableTraceCompression ", "EnableTraceCompression", 'b'},
    {"ConnectionMonitorDuration", "ConnectionMonitorDuration", 'd'},
    {"PhoneServicesProvisioning", "PhoneServiceDisplay", 'd'},
    {"TimerT302", "TimerT302_msec", 'd'},
    {"EnableIpv6", "EnableIPV6", 's'},
    {"IPAddressingModePrefMedia", "IPAddressingModePrefMedia", 'd'},
    {"IPAddressingModePrefControl", "IPAddressingModePrefControl", 'd'},
    {"AllowAutoConfigurationForPhones", "AllowAutoConfigurationForPhones", 'd'},
    {"AllowDuplicateAddressDetection", "AllowDuplicateAddressDetection", 'd'},
    {"AcceptRedirectMessages", "AcceptRedirectMessages", 'd'},
    {"ReplyMulticastEchoRequest", "ReplyMulticastEchoRequest", 'd'},
    {"FeatureControlPolicy", "FeatureControlPolicy", 's'},
    {"RollBackToPreRookmoor", "RollBackToPreRookmoor", 's'},
    {"TLSResumptionTimer", "TLSResumptionTimer", 'd'},
    {"ForwardMaximumHopCount", "ForwardMaximumHopCount", 'd'},
    {"MaxRedirectionCount", "MaxRedirectionCount", 'd'},
    {"DropAdhocConference", "DropAdhocConference", 'd'},
    {"SilenceSuppressionWithGateways", "SilenceSuppressionWithGateways", 'b'},
    {"SilenceSuppressionSystemWide", "SilenceSuppressionSystemWide", 'b'},
    {"OrganizationDomain", "OrganizationDomain", 's'},
    {"URIDialingDisplayPreference", "URIDialingDisplayPreference", 's'},
    {"VXMUserOptionsPortalDefaultServer", "VXMUserOptionsPortalDefaultServer", 's'},
    {"WifiHotspotProfile", "WifiHotspotProfile", 's'},
  };
  // clang-format on
  std::vector<std::string> lines;
  // Every table-backed entry reads the held values through the locked accessors, one call at a
  // time, so a concurrent read() can change values between lines.
  for (const Line& line : kLines) {
    const std::string name = line.parameter;
    std::string value;
    // The folder comes from the caller, not from the parameter table.
    if (name == "@folder") {
      value = "[" + folder + "]";
    } else if (name == "@audit") {
      // AuditRemoteFiles counts 30-day units of 2592000 seconds: the default 1 prints as
      // "[2592000]", and 0 prints as "[0]".
      value = "[" + std::to_string(number("AuditRemoteFiles") * 2592000L) + "]";
    } else {
      const std::size_t index = indexOf(line.parameter);
      const long n = number(index);
      // For Text rows the held number is always 0, so a Text parameter printed in 'd' or 'b' style
      // shows 0 or false.
      const std::string truth = n != 0 ? "true" : "false";
      const bool isText = kTable[index].kind == K::Text;
      if (line.style == 'd') {
        // For example, BuildCNFType held at 1 prints "BuildCNFType [1]".
        value = "[" + std::to_string(n) + "]";
      } else if (line.style == 'b') {
        // ExitOnException held at 1 prints "ExitOnException [true][1]".
        value = "[" + truth + "][" + std::to_string(n) + "]";
      } else {
        // Text parameters print their held text; numeric ones print true or false, so EnableIPV6
        // at 0 gives "EnableIpv6[false]".
        value = "[" + (isText ? text(index) : truth) + "]";
      }
    }
    lines.push_back(line.label + value);
  }
  return lines;
}

// The other values keep Value's defaults of 0 and empty text. These starting values are the
// baseline for the first read's comparisons, so a first read that finds the same numbers reports
// no change and adds no bits.
ServiceParameters::ServiceParameters() {
  m_values[indexOf("BuildCNFType")].number = CNF_BUILD_SELECTIVE;
  m_values[indexOf("MaximumServingThreadCount")].number = DefaultServingCount;
  m_values[indexOf("ExitOnException")].number = 1;
}

// Bits are only ORed in, never cleared, so the caller picks the starting state. Rows with
// changeBits 0, such as MaximumServingThreadCount, report a change only through the trace line.
void ServiceParameters::read(ParameterSource& source, int& state) {
  for (std::size_t i = 0; i < kCount; ++i) {
    if (readOne(i, source)) {
      state |= kTable[i].changeBits;
    }
  }
}

// Parsing and the source lookup, which may query the database, happen before the lock. The lock is
// held only to compare and store, so readers of other values are not held up by the query.
bool ServiceParameters::readOne(std::size_t index, ParameterSource& source) {
  const Spec& spec = kTable[index];
  const std::optional<std::string> stored = source.find(spec.name);
  Value fresh;
  // Text rows leave fresh.number at 0, and numeric rows leave fresh.text empty; the stores below
  // rely on this.
  switch (spec.kind) {
    case K::Int:
      fresh.number = readInt(stored, spec.defaultValue);
      break;
    case K::Long:
      fresh.number = readLong(stored, spec.defaultValue);
      break;
    case K::Bool:
      fresh.number = readBool(stored, spec.defaultValue);
      break;
    case K::Text:
      // A missing Text parameter becomes empty text, the same as one stored empty.
      fresh.text = stored.value_or("");
      break;
  }
  std::scoped_lock guard(m_lock);
  Value& held = m_values[index];
  long before = held.number;
  long kept = fresh.number;
  // The two mapped parameters compare what was read with the held form (the read 7 of
  // BuildCNFType against the stored 1 reports a change each time).
  if (spec.mapping == M::BuildCnfType) {
    // A read value within the CNF_BUILD_NONE to CNF_BUILD_ALL range is kept as read; any other
    // value is held as CNF_BUILD_SELECTIVE.
    const bool known = fresh.number >= CNF_BUILD_NONE && fresh.number <= CNF_BUILD_ALL;
    kept = known ? fresh.number : static_cast<long>(CNF_BUILD_SELECTIVE);
  } else if (spec.mapping == M::AutoRegProtocol) {
    // AutoRegistrationPhoneProtocol is held as 11 or 0, and the held value is folded back to 1 or
    // 0 before comparing. A read of 1 then stores 11, and the next read of 1 compares 1 with 1 and
    // reports no change.
    before = before != 0 ? 1 : 0;
    kept = fresh.number != 0 ? 11 : 0;
  }
  // Numeric rows compare the raw read value, not the mapped one kept below.
  const bool changed = spec.kind == K::Text ? held.text != fresh.text : before != fresh.number;
  // Both fields are overwritten on every read, changed or not, so a parameter that disappears from
  // the source falls back to its missing-name rule.
  held.number = kept;
  held.text = fresh.text;
  // The trace shows the value as read, before any mapping.
  if (changed) {
    if (spec.kind == K::Text) {
      tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_SIGNIFICANT, "%s = %s", spec.name, fresh.text.c_str());
    } else if (spec.kind == K::Long) {
      // Long parameters such as the SDL trace flags are traced in hexadecimal.
      tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_SIGNIFICANT, "%s = %lX", spec.name,
             static_cast<unsigned long>(fresh.number));
    } else {
      tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_SIGNIFICANT, "%s = %d", spec.name,
             static_cast<int>(fresh.number));
    }
  }
  return changed;
}

// An index of kCount, from an indexOf miss, returns 0 without taking the lock.
long ServiceParameters::number(std::size_t index) const {
  if (index >= kCount) {
    return 0;
  }
  // The lock covers this one value only; two calls are not one consistent snapshot.
  std::scoped_lock guard(m_lock);
  return m_values[index].number;
}

std::string ServiceParameters::text(std::size_t index) const {
  if (index >= kCount) {
    return "";
  }
  // Returns a copy made under the lock, so the caller's string is unaffected by later reads.
  std::scoped_lock guard(m_lock);
  return m_values[index].text;
}

DatabaseParameterSource::DatabaseParameterSource(std::string nodeId)
    : m_nodeId(std::move(nodeId)) {}

// The next find() runs the query again, so each full read that starts with clear() sees the
// database as it is at that moment.
void DatabaseParameterSource::clear() {
  m_loaded = false;
  m_rows.clear();
}

// Names match without regard to ASCII case, because load() lower-cases the keys and the lookup
// lowers the name.
std::optional<std::string> DatabaseParameterSource::find(const std::string& name) {
  if (!m_loaded) {
    load();
  }
  // This covers the first use after construction or clear().
  auto found = m_rows.find(platform::asciiLower(name));
  if (found == m_rows.end()) {
    // A miss reloads once, as the cache does: a row added since the load is then seen.
    load();
    found = m_rows.find(platform::asciiLower(name));
    if (found == m_rows.end()) {
      return std::nullopt;
    }
  }
  // The caller gets its own copy of the row's value.
  return found->second;
}

// Rows from an earlier load are dropped first, so a reload replaces rather than merges. m_loaded
// is set only after all rows have been read.
void DatabaseParameterSource::load() {
  m_rows.clear();
  dbl::Connector db(dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
  dbl::PreparedStatementPtr statement = db.prepareStatement(ServiceParameters::parameterQuery());
  // The same node id is bound to each of the kNodeIdPlaces placeholders, numbered from 1 as the
  // prepared statement expects.
  for (int place = 1; place <= ServiceParameters::kNodeIdPlaces; ++place) {
    statement->setString(place, m_nodeId);
  }
  dbl::XResultSetPtr rs = db.executeQuery(statement);
  // A null result set leaves the map empty but still counts as loaded, so every later find misses,
  // reloads once and returns nullopt.
  while (rs != nullptr && rs->next()) {
    const std::string value = rs->getString("paramvalue");
    // emplace keeps the first row for a lower-cased name, so later rows differing only in case are
    // ignored. An empty value here makes readInt and readLong return the table default, while a
    // missing row makes them return 0.
    m_rows.emplace(platform::asciiLower(rs->getString("paramname")), rs->wasNull() ? "" : value);
  }
  m_loaded = true;
}
