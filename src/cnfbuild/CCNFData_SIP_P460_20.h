// The plain-text configuration file of the two SIP text models (7 and 8): one parameter per
// line, written for one device, in a reduced form, and as the default file of phones that are
// not yet configured. A build list owns one writer and uses it on its own thread; shared data
// comes through the maps of CCNFFileGrp and the caches, which lock themselves. Every write into
// the caller's buffer is bounded by its capacity.
#pragma once

#include <string>

#include "cnfbuild/CCNFData.h"

class BuildFailureHandling;
class CCNFFileGrp;
class CDeviceVersionRecords;
class QTFTPDB_DEVICE;

class CCNFData_SIP_P460_20 {
 public:
  // The model and protocol whose fixed parameters close every file.
  static constexpr int kModel = 7;
  static constexpr int kProtocolSip = 11;

  explicit CCNFData_SIP_P460_20(CCNFFileGrp* fileGroup);
  ~CCNFData_SIP_P460_20() { Clear(); }
  CCNFData_SIP_P460_20(const CCNFData_SIP_P460_20&) = delete;
  CCNFData_SIP_P460_20& operator=(const CCNFData_SIP_P460_20&) = delete;

  // Each writes its text into buffer: *length is the buffer's capacity on entry and the text's
  // length on return (the text stays NUL-terminated). A text that does not fit is not written:
  // length 0 and CNF_GENERAL. Otherwise 0.
  // The device's full file. A database failure ends the file where it happened and goes to
  // `failures`.
  unsigned GetCnf(CDeviceVersionRecords& dRec, unsigned char* const& buffer, long* length,
                  BuildFailureHandling& failures);
  // Only the image_version line.
  unsigned GetCnfMinime(const CDeviceVersionRecords& dRec, unsigned char* const& buffer,
                        long* length);
  // The file of phones that register automatically: the auto-registration group's servers.
  unsigned GetDefaultPhoneCnf(unsigned char* const& buffer, long* length,
                              BuildFailureHandling& failures);
  // The legacy name with its second character made "I" (KXP… → KIP….cnf).
  static std::string GetCNFFileName(const QTFTPDB_DEVICE& dRow);
  void Clear() {}

  // Not owned: the process-wide maps.
  CCNFFileGrp* const m_pFileGroup;

 private:
  class Text;

  // Whether the device's lines carry its digest credentials.
  static bool includeDigest(const CDeviceVersionRecords& dRec);
  void AddImageVersion(CDeviceVersionRecords& dRec, Text& out);
  void AddDateTimeInfo(const CDeviceVersionRecords& dRec, Text& out);
  void AddTelvaneInfo(const CDeviceVersionRecords& dRec, Text& out);
  void AddSipLines(const CDeviceVersionRecords& dRec, Text& out, bool includeDigest);
  void AddSipProfileInfo(const CDeviceVersionRecords& dRec, Text& out);
  void AddDeviceInfo(const CDeviceVersionRecords& dRec, Text& out);
  void AddHardcodes(Text& out, BuildFailureHandling& failures);
  // The file's end: its length, or no file when it did not fit.
  unsigned finish(const char* what, Text& out, long* length);

  CNF_ERROR m_Error = CNF_FILE_NO_ERROR;
};
