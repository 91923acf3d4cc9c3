// The names of the parameters the service reads and the one query that loads them.
#include "servicecore/ParameterSource.h"

#include "platform/AsciiCase.h"
#include "servicecore/ServiceUtilities.h"

// Starts at 0 and stays there until the configuration thread's first read of the parameters stores
// the value it found.
std::atomic<long> AutoRegPhoneProtocol{0};

namespace {

// The enterprise node's id, whose rows the query loads along with this node's. It is written into
// the query text as a quoted literal, while this node's id goes into the "?" beside it.
constexpr const char* kEnterpriseNode = "00000000-1111-0000-0000-000000000000";

// A name is one parameter whatever its letter case (the cache keys them in lower case), and a
// row may spell it otherwise than the list does ("DSCPForTelepresence" against
// "DSCPforTelepresence"): the query compares lowered names on both sides.
template <std::size_t N>
std::string quotedList(const std::array<std::string, N>& names) {
  // Lowers a copy, so the static name arrays keep their stored spelling for callers that read them
  // directly. For example, "DSCPforTelepresence" and "DSCPForTelepresence" both become
  // "dscpfortelepresence" and then match the same row.
  std::array<std::string, N> lowered = names;
  for (std::string& name : lowered) {
    platform::asciiLowerInPlace(name);
  }
  return buildCsvFromArray(lowered.data(), static_cast<unsigned>(N), true);
}

}  // namespace

// Built once on first call; the returned reference stays valid for the life of the process.
// monitoredParams() places these 15 names ahead of the enterprise list in a single IN list.
const std::array<std::string, 15>& ParameterNames::serviceParams() {
  static const std::array<std::string, 15> names = {
      "AlternateFileLocation1",  "AlternateFileLocation2", "AlternateFileLocation3",
      "AlternateFileLocation4",  "AlternateFileLocation5", "AlternateFileLocation6",
      "AlternateFileLocation7",  "AlternateFileLocation8", "AlternateFileLocation9",
      "AlternateFileLocation10", "BuildCNFType",           "MaximumServingThreadCount",
      "AuditRemoteFiles",        "ExitOnException",        "AlwaysUseDialtoneSetting"};
  return names;
}

// The runtime trace names, kept out of monitoredParams() because the query matches their rows by
// tkservice = 1 rather than by node.
const std::array<std::string, 7>& ParameterNames::sdlserviceParams() {
  static const std::array<std::string, 7> names = {
      "SdlTraceDataFlags",   "SdlTraceFlushImmed",    "SdlTraceDataSize", "SdlTraceFlag",
      "SdlTraceMaxFileSize", "SdlTraceTotalNumFiles", "SdlTraceTypeFlags"};
  return names;
}

// The size 96 counts the repeated entries, so only 94 distinct names are loaded. A name listed
// twice in an SQL IN list matches exactly as if it were listed once.
const std::array<std::string, 96>& ParameterNames::entParams() {
  // The list as the cache has always loaded it: two names twice, one spelled with a small f.
  static const std::array<std::string, 96> names = {"PhonePersonalization",
                                                    "SingleButtonBargeCBargePolicy",
                                                    "JoinAcrossLinesPolicy",
                                                    "AutoCallPickupEnabled",
                                                    "BLFAudibleAlertSettingIdleStation",
                                                    "BLFAudibleAlertSettingBusyStation",
                                                    "PhoneServiceDisplay",
                                                    "ExecutiveOverrideCallPreemptable",
                                                    "ClusterSecurityMode",
                                                    "MLPPDomainIdentifier",
                                                    "MLPPIndicationStatus",
                                                    "MLPPPreemptionSetting",
                                                    "DSCPForSCCPPhoneServices",
                                                    "DSCPForSCCPPhoneConfig",
                                                    "DSCPForAudioCalls",
                                                    "DSCPforTelepresence",
                                                    "DSCPForVx2Dvce",
                                                    "DSCPForPriorityAudioCalls",
                                                    "DSCPForImmediateAudioCalls",
                                                    "DSCPForFlashAudioCalls",
                                                    "DSCPForFlashOverrideAudioCalls",
                                                    "DSCPForExecutiveOverrideAudioCalls",
                                                    "DSCPForVideoCalls",
                                                    "CAPFPhonePort",
                                                    "DSCPForPriorityVideoCalls",
                                                    "DSCPForImmediateVideoCalls",
                                                    "DSCPForFlashVideoCalls",
                                                    "DSCPForFlashOverrideVideoCalls",
                                                    "DSCPForExecutiveOverrideVideoCalls",
                                                    "DSCPForAudioPortionOfVideoCalls",
                                                    "DSCPForAudioPortionOfTelepresence",
                                                    "AutoRegistrationPhoneProtocol",
                                                    "AlwayUsePrimeLine",
                                                    "AlwayUsePrimeLineForVoiceMail",
                                                    "BLFForCallLists",
                                                    "DefaultNetworkLocale",
                                                    "DefaultUserLocale",
                                                    "DeviceRingSetting",
                                                    "LineRingSetting",
                                                    "ConnectionMonitorDuration",
                                                    "MWLPolicy",
                                                    "AudibleMWIPolicy",
                                                    "OverrideAutoAnswerIfDisableSpeakerFlag",
                                                    "TimerForAutoAnswer",
                                                    "TransferOnhookEnabled",
                                                    "URLDirectories",
                                                    "URLAuthentication",
                                                    "URLIdle",
                                                    "URLIdleTime",
                                                    "URLInformation",
                                                    "URLMessages",
                                                    "URLProxy",
                                                    "URLServices",
                                                    "ConsecutiveRingOption",
                                                    "AlternateIdlePhoneAutoAnswerBehavior",
                                                    "DtmfCnfCode",
                                                    "DtmfExclusiveHoldCode",
                                                    "DtmfHoldCode",
                                                    "DtmfResumeCode",
                                                    "DtmfTxfCode",
                                                    "RetainFwdInfoAfterOffhook",
                                                    "AdvertiseG722Codec",
                                                    "EnableTraceCompression",
                                                    "TimerT302_msec",
                                                    "TLSResumptionTimer",
                                                    "SecureDirectoryURL",
                                                    "SecureUDSUsersAccessURL",
                                                    "SecureAuthenticationURL",
                                                    "SecureIdleURL",
                                                    "SecureInformationURL",
                                                    "SecureMessagesURL",
                                                    "SecureServicesURL",
                                                    "ClusterSIPOAuthMode",
                                                    "EnableIPV6",
                                                    "IPAddressingModePrefMedia",
                                                    "IPAddressingModePrefControl",
                                                    "EnableIPV6",
                                                    "IPAddressingModePrefControl",
                                                    "AllowAutoConfigurationForPhones",
                                                    "AllowDuplicateAddressDetection",
                                                    "AcceptRedirectMessages",
                                                    "ReplyMulticastEchoRequest",
                                                    "FeatureControlPolicy",
                                                    "TVSPort",
                                                    "RollBackToPreRookmoor",
                                                    "ForwardMaximumHopCount",
                                                    "MaxRedirectionCount",
                                                    "SilenceSuppressionWithGateways",
                                                    "SilenceSuppressionSystemWide",
                                                    "DropAdhocConference",
                                                    "OrganizationDomain",
                                                    "URIDialingDisplayPreference",
                                                    "VXMUserOptionsPortalDefaultServer",
                                                    "WifiHotspotProfile",
                                                    "TFTPFileSignatureAlgorithm",
                                                    "EndpointEncryptionAlgorithms"};
  return names;
}

// Built once, on the first call, from 15 + 96 = 111 lowered names in one parenthesised list. The
// initialisation of a function-local static is thread-safe, so concurrent first callers all see
// the same finished text.
const std::string& ParameterNames::monitoredParams() {
  static const std::string text =
      "(" + quotedList(serviceParams()) + "," + quotedList(entParams()) + ")";
  return text;
}

// The same treatment for the 7 trace names, giving "(" + seven names + ")".
const std::string& ParameterNames::sdlMonitoredParams() {
  static const std::string text = "(" + quotedList(sdlserviceParams()) + ")";
  return text;
}

// Four SELECTs joined by UNION. The first takes processconfig rows for the monitored names on this
// node or the enterprise node. The second takes processconfig rows for the trace names with
// tkservice = 1. The third takes the stored defaults of monitored names that have no processconfig
// row on those two nodes. The fourth takes the defaults of trace names that have no tkservice = 1
// row. UNION also drops identical rows. The node filter appears exactly twice, once in the first
// SELECT and once in the third's subquery, so there are two "?" to bind, which is kNodeIdPlaces.
std::string ParameterNames::parameterQuery() {
  const std::string& m = monitoredParams();
  const std::string& s = sdlMonitoredParams();
  // docs/design.md §7: the node id is data; it is bound, never pasted into the text.
  const std::string nodes = std::string(" AND fkprocessnode IN (?, '") + kEnterpriseNode + "')";
  // Every comparison lowers paramname on the database side, because the lists hold lowered names.
  // Without that, a row spelled "DSCPforTelepresence" would fall through to its default even
  // though a value is stored.
  return "select paramname, paramvalue from processconfig where lower(paramname) in " + m + nodes +
         " UNION select paramname, paramvalue from processconfig where lower(paramname) in " + s +
         " AND tkservice = 1 UNION select paramname, paramvalue from ProcessConfigDefaults where "
         "lower(paramname) in " +
         m +
         " AND lower(paramname) NOT IN (select lower(paramname) from processconfig where "
         "lower(paramname) in " +
         m + nodes +
         ") UNION select paramname, paramvalue from ProcessConfigDefaults where lower(paramname) "
         "in " +
         s +
         " AND tkservice = 1 AND lower(paramname) NOT IN (select lower(paramname) from "
         "processconfig where lower(paramname) in " +
         s + " AND tkservice = 1)";
}
