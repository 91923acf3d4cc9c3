// The build list's legacy files: the SIP text writer for the two SIP text models, the binary
// writer for every other device, and the shared maps' refresh points.
#include "cnfbuild/TFTPListLegacy.h"

#include "cnfbuild/CCNFData_SIP_P460_20.h"
#include "cnfbuild/CCNFFileGrp.h"
#include "cnfbuild/DeviceBuildDecision.h"
#include "cnfbuild/TFTPList.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/RunningService.h"

namespace {

// The service's exception handling, which may end the process when it is configured to exit
// on exceptions; nothing before the service module exists (tools and tests).
class ServiceFailures : public BuildFailureHandling {
 public:
  void handleException(const odbc::SQLException& e) override {
    runningService().handleException(e);
  }
  void handleException() override { runningService().handleException(); }
};

}  // namespace

void TFTPListLegacy::GetCnf(TFTPList& list, unsigned char* const& buffer, long* length,
                            CNF_BUILD_TYPE, std::string& name) {
  CDeviceVersionRecords& records = list.m_deviceRecords;
  ServiceFailures failures;
  if (isSipTextModel(records.m_deviceRow)) {
    CCNFData_SIP_P460_20 writer(CCNFFileGrp::instance());
    writer.GetCnf(records, buffer, length, failures);
    name = CCNFData_SIP_P460_20::GetCNFFileName(records.m_deviceRow);
    return;
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "TFTPList::GetCnf(), SCCP Device");
  CCNFFileGrp::instance()->GetCnfFromDevice(records, buffer, length, failures);
  name = list.GetCNFFileName();
}

void TFTPListLegacy::GetCnfMinime(TFTPList& list, unsigned char* const& buffer, long* length,
                                  std::string& name) {
  CCNFData_SIP_P460_20 writer(CCNFFileGrp::instance());
  writer.GetCnfMinime(list.m_deviceRecords, buffer, length);
  name = CCNFData_SIP_P460_20::GetCNFFileName(list.m_deviceRecords.m_deviceRow);
}

void TFTPListLegacy::GetDefaultSipCnf(unsigned char* const& buffer, long* length, int) {
  ServiceFailures failures;
  CCNFData_SIP_P460_20 writer(CCNFFileGrp::instance());
  writer.GetDefaultPhoneCnf(buffer, length, failures);
}

void TFTPListLegacy::RefreshPoolServers() {
  CCNFFileGrp::instance()->BuildTelvaneGroupInformation();
}

void TFTPListLegacy::ClearGroupMaps() {
  CCNFFileGrp::instance()->ClearDPtoVXMap();
  CCNFFileGrp::instance()->ClearSipProfileMap();
}

void TFTPListLegacy::ListEnds() { CCNFFileGrp::instance()->ClearSipLinesMap(); }
