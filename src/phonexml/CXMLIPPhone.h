// The "device" element of a phone's configuration document in its three forms: the full
// document (head, middle and tail rows, in the order phones read them), the reduced document
// for SIP OAuth phones and encrypted files, and the short document of a phone whose user logged
// in on another cluster. No state between calls: one object per build on the building thread;
// shared values come from the caches and tables, which lock themselves.
#pragma once

#include <string>

#include "generated/imdb/emremotedynamic.h"
#include "xml/CXMLElement.h"

class CDeviceVersionRecords;
struct PhoneBuild;

// The formats a device accepts; the phone documents write the XML declaration only for
// UTF8_XML_FMT.
enum CNF_FORMAT { NO_FMT = 0, BIN_TXT_FMT = 1, XML_FMT = 2, ALL_FMT = 3, UTF8_XML_FMT = 4 };

class CXMLIPPhone : public CXMLElement {
 public:
  CXMLIPPhone() = default;
  ~CXMLIPPhone() override = default;

  // The full document; a phone with a remote-login row gets BuildEMCCMiniFromRecord instead.
  void BuildFromRecord(CDeviceVersionRecords& dRec, CNF_FORMAT cnfFmt, int sslPortNumber);
  // The reduced document (never with an XML declaration).
  void BuildMinimeFromRecord(const CDeviceVersionRecords& dRec);
  // The document of a local phone whose user logged in on another cluster.
  void BuildEMCCMiniFromRecord(const CDeviceVersionRecords& dRec,
                               const QTFTPDB_EMREMOTEDYNAMIC& emremotedynamicRow,
                               CNF_FORMAT cnfFmt);

  // Appends mlppDomainId (when resolved), mlppIndicationStatus, preemption and
  // executiveOverridePreemptable. `devid` is the device pkid when `bEMNotLoggedin`, else the
  // pkid of the extension-mobility login row; `cpid` the common device configuration.
  void GetMLPPValues(const std::string& devid, bool bEMNotLoggedin, const std::string& cpid);
  // Appends "headset" with its four service URLs; https on the request's port for 6971/6972.
  void BuildHeadSetServiceURLs(int sslPortNumber);
  static int ResolveSecurityMode(const int& mode, const int& globalMode, const int& clusterMode,
                                 const int& product, const int& protocol);

  // Reveals the first value between `startTag` and `endTag` of `xml` (removes it when it does
  // not decrypt). The clear text never reaches a trace.
  static void decryptCredentialsAndReplace(std::string& xml, const char* startTag,
                                           const char* endTag);

 private:
  void buildHead(PhoneBuild& b, CNF_FORMAT cnfFmt);
  void buildMiddle(PhoneBuild& b);
  void buildSipProfile(PhoneBuild& b, std::string& missedCalls);
  void buildTail(PhoneBuild& b, int sslPortNumber);
  // xsi:type, ctiid and uuid of the device row.
  void putDeviceAttributes(const CDeviceVersionRecords& dRec);
  // ipAddressMode and the four IPv6 flags of a device that is not cross-cluster.
  void putLocalIpv6Elements(const CDeviceVersionRecords& dRec);
  // commonConfig and enterpriseConfig (the enterprise password revealed).
  void putVendorConfigGroups(const CDeviceVersionRecords& dRec);
  // A new nameless child holding `text` verbatim (nothing is written for an empty text).
  void putRaw(const std::string& text);
};

// The user-options portal's default server: the node the portal parameter names, or the voice
// publisher when it names none; false when no node is found.
bool getUserOptionsPortalDefaultServer(std::string& server);
