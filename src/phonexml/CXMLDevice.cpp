// The document dispatch by class, model and protocol.
#include "phonexml/CXMLDevice.h"

#include <memory>

#include "generated/imdb/device.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "xml/CDeviceVersionRecords.h"

CXMLDevice::Builder CXMLDevice::Choose(const QTFTPDB_DEVICE& row) {
  const int c = row.tkclass_m;
  const int m = row.tkmodel_m;
  if (c == 1 || c == 17) {
    return Builder::kPhone;
  }
  if (m == 15 || c == 249) {
    return Builder::kPhoneNoTls;
  }
  if (c == 4 || c == 5) {
    return Builder::kConfMTP;
  }
  if (m == 30 || m == 47) {
    return Builder::kAnalogOwn;
  }
  if (m == 42 || m == 43) {
    return Builder::kDigitalOwn;
  }
  if (m == 120 || m == 121) {
    return row.tkdeviceprotocol_m == 3 ? Builder::kAnalogShared : Builder::kDigitalShared;
  }
  return Builder::kNone;
}

void CXMLDevice::BuildFromRecord(CDeviceVersionRecords& dRec, CNF_FORMAT cnfFmt,
                                 int sslPortNumber) {
  SDIScope scope("CXMLDevice::BuildFromRecord()", SDI_TFTP_BUILD);
  const Builder builder = Choose(dRec.m_deviceRow);
  switch (builder) {
    case Builder::kPhone:
    case Builder::kPhoneNoTls: {
      auto phone = std::make_unique<CXMLIPPhone>();
      phone->BuildFromRecord(dRec, cnfFmt, builder == Builder::kPhone ? sslPortNumber : 0);
      PutChild(*phone);
      return;
    }
    case Builder::kConfMTP:
    case Builder::kAnalogOwn:
    case Builder::kDigitalOwn:
    case Builder::kAnalogShared:
    case Builder::kDigitalShared:
      // TODO(doc32): the media-resource and gateway documents are called here once their
      // builders land; until then these devices get an empty document.
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
             "CXMLDevice::BuildFromRecord(), Device[%s] builder %d not available",
             dRec.m_deviceRow.pkid_m.c_str(), static_cast<int>(builder));
      return;
    case Builder::kNone:
      return;
  }
}

void CXMLDevice::BuildMinimeFromRecord(const CDeviceVersionRecords& dRec) {
  SDIScope scope("CXMLDevice::BuildFromRecord()", SDI_TFTP_BUILD);
  auto phone = std::make_unique<CXMLIPPhone>();
  phone->BuildMinimeFromRecord(dRec);
  PutChild(*phone);
}
