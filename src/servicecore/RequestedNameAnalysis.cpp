// The name rules in the order the builders apply them; only configuration files of the included
// device classes are built on request.
#include "servicecore/RequestedNameAnalysis.h"

#include <strings.h>

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"

namespace {

// Every trace in this file uses this mask, the serve area at detailed level.
constexpr SDI_SystemBitType kDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
// getIDForRequest returns a key only for a device whose class is one of these values; other
// classes get "".
constexpr int includedClasses[] = {1, 2, 4, 5, 249};
// A "plx_" name shorter than this is stripped like any other name.
constexpr std::size_t kParlexMinimum = 48;

bool contains(const std::string& name, const char* text) {
  return name.find(text) != std::string::npos;
}
bool beginsWith(const std::string& name, const char* text) { return name.rfind(text, 0) == 0; }
// Compares the whole name while ignoring letter case, unlike the substring tests above.
bool equalsAnyCase(const std::string& name, const char* text) {
  return strcasecmp(name.c_str(), text) == 0;
}
bool included(int tkclass) {
  return isValueInArray(tkclass, includedClasses,
                        sizeof includedClasses / sizeof includedClasses[0]);
}

// Traces the decision and, except for legacy text requests, the name; returns the type unchanged.
RequestedFileType decide(const std::string& name, RequestedFileType type, const char* what) {
  tracef(kDetail, "%s", what);
  if (type != FILE_CNF) {
    tracef(kDetail, "File Requested is : [%s]", name.c_str());
  }
  return type;
}

}  // namespace

RequestedFileType RequestedNameAnalysis::retrieveTypeOfRequest(const std::string& name) {
  SDIScope scope("ServeDynamicFile::retrieveTypeOfRequest", SDI_TFTP_SERVE);
  // These are substring tests, checked most specific first: "SEP1.cnf.xml.sgn" also contains
  // ".xml", so testing ".xml" first would call it FILE_XML.
  if (contains(name, ".enc.sgn")) {
    return decide(name, FILE_ENC_SGN, "Request is for Encrypted signed Config File");
  }
  if (contains(name, ".xml.sgn")) {
    return decide(name, FILE_XML_SGN, "Request is for XML signed Config File");
  }
  // A name beginning "sip" skips this even with ".xml" in it, so "sipABC.cnf.xml" falls through to
  // FILE_CNF.
  if (contains(name, ".xml") && !beginsWith(name, "sip")) {
    return decide(name, FILE_XML, "Request is for XML Config File");
  }
  if (equalsAnyCase(name, "caconfig.json.sgn")) {
    return decide(name, FILE_JSON_SGN, "Request is for signed json trust list");
  }
  if (equalsAnyCase(name, "caconfig.json")) {
    return decide(name, FILE_JSON, "Request is for json trust list");
  }
  if (beginsWith(name, "sip")) {
    return decide(name, FILE_CNF, "Request is from either P460/20");
  }
  tracef(kDetail,
         "Invalid Request, the extension is neither .cnf nor .xml nor .xml.sgn nor .enc.sgn");
  return FILE_INVALID;
}

void RequestedNameAnalysis::getDeviceNameFromRequest(std::string& name) {
  // A "plx_" name of 48 or more characters keeps the part between "plx_" and ".cnf", and stays
  // whole when it has no ".cnf"; any other name is cut at the first ".cnf", so "SEP0011.cnf.xml"
  // becomes "SEP0011".
  const auto cnf = name.find(".cnf");
  if (beginsWith(name, "plx_") && name.size() >= kParlexMinimum) {
    if (cnf != std::string::npos) {
      name = name.substr(0, cnf).substr(4);
      tracef(kDetail, "Parlex File name after stripping off the extensions = %s", name.c_str());
    }
    return;
  }
  if (cnf != std::string::npos) {
    name.erase(cnf);
    tracef(kDetail, "File name after stripping off the extensions = %s", name.c_str());
    return;
  }
  tracef(kDetail, "File Request without extensions");
}

bool RequestedNameAnalysis::getUpdatedFileName(std::string& name) {
  if (!beginsWith(name, "sip")) {
    tracef(kDetail, "File name does not start with sip");
    return false;
  }
  tracef(kDetail, "CNF request type, changing the MAC to begin with KXP...");
  tracef(kDetail, "The deviceName before changing = %s", name.c_str());
  // Only the first three characters change, so "sip00aa" becomes "KXP00aa"; a false return leaves
  // the name as it was.
  name.replace(0, 3, "KXP");
  tracef(kDetail, "The deviceName after converting = %s", name.c_str());
  return true;
}

// Lookups run in order: the default name, the device table, the cross-cluster table, then a retry
// with slashes; the first hit decides, so a device found with an excluded class is not retried.
std::string RequestedNameAnalysis::getIDForRequest(std::string& name) {
  if (equalsAnyCase(name, "XMLDefault")) {
    return "XMLDefault";
  }
  if (const auto device = m_devices.findDevice(name)) {
    if (included(device->tkclass)) {
      return device->pkid;
    }
    tracef(kDetail, "Device class[%d] for %s (device) is not supported for configuratoin file",
           device->tkclass, name.c_str());
    return "";
  }
  if (const auto remote = m_devices.findCrossClusterDevice(name)) {
    if (included(remote->tkclass)) {
      return remote->pkid;
    }
    tracef(kDetail, "Device class[%d] for %s (emccdynamic) is not supported for configuratoin file",
           remote->tkclass, name.c_str());
    return "";
  }
  // Only names with "@" get the retry; the rewritten name stays with the caller even when no
  // device matches.
  if (contains(name, "@")) {
    replaceDashWithSlash(name);
    if (const auto device = m_devices.findDevice(name)) {
      return device->pkid;
    }
  }
  tracef(kDetail, "Unable to find device in DB = %s", name.c_str());
  return "";
}

// Stops at the first "@": "a_b@c_d" becomes "a/b@c_d", and a name without "@" has every "_"
// replaced.
void replaceDashWithSlash(std::string& name) {
  for (char& c : name) {
    if (c == '@') {
      break;
    }
    if (c == '_') {
      c = '/';
    }
  }
}
