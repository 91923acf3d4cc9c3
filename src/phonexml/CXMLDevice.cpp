// The document dispatch by class, model and protocol.
#include "phonexml/CXMLDevice.h"

#include <memory>

#include "generated/imdb/device.h"
#include "platform/trace/SDIScope.h"
#include "xml/CDeviceVersionRecords.h"
#include "xml/CXMLAnalogAccess.h"
#include "xml/CXMLConfMTP.h"
#include "xml/CXMLDigitalAccess.h"

// The rules are tested in a fixed order, so class wins over model: class 1 with model 15 gives
// kPhone, and class 4 with model 30 gives kConfMTP.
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
    // Models 120 and 121 split on protocol alone: protocol 3 gives the analog document, and any
    // other protocol gives the digital one.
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
      // Only kPhone passes the request's TLS port; kPhoneNoTls passes 0.
      phone->BuildFromRecord(dRec, cnfFmt, builder == Builder::kPhone ? sslPortNumber : 0);
      PutChild(*phone);
      return;
    }
    case Builder::kConfMTP: {
      auto element = std::make_unique<CXMLConfMTP>();
      element->BuildFromRow(dRec.m_deviceRow);
      PutChild(*element);
      return;
    }
    case Builder::kAnalogOwn:
    case Builder::kAnalogShared: {
      auto element = std::make_unique<CXMLAnalogAccess>();
      // The flag is true for the own models 30 and 47, and false for models 120 and 121 with
      // protocol 3.
      element->BuildFromRecord(dRec, builder == Builder::kAnalogOwn);
      PutChild(*element);
      return;
    }
    case Builder::kDigitalOwn:
    case Builder::kDigitalShared: {
      auto element = std::make_unique<CXMLDigitalAccess>();
      // The flag is true for the own models 42 and 43, and false for models 120 and 121 with any
      // protocol other than 3.
      element->BuildFromRecord(dRec, builder == Builder::kDigitalOwn);
      PutChild(*element);
      return;
    }
    // No rule matched, so nothing is added and the root stays an empty, nameless element.
    case Builder::kNone:
      return;
  }
}

// The class, model and protocol are not consulted here: the reduced phone document is always
// built.
void CXMLDevice::BuildMinimeFromRecord(const CDeviceVersionRecords& dRec) {
  SDIScope scope("CXMLDevice::BuildFromRecord()", SDI_TFTP_BUILD);
  auto phone = std::make_unique<CXMLIPPhone>();
  phone->BuildMinimeFromRecord(dRec);
  PutChild(*phone);
}
