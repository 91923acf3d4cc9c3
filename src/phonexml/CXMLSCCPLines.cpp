// The SCCP missed-call walk.
#include "phonexml/CXMLSCCPLines.h"

#include "generated/imdb/devicenumplanmap.h"
#include "generated/imdb/numplan.h"
#include "generated/imdb/phonebutton.h"
#include "generated/imdb/phonetemplate.h"
#include "phonexml/PhoneTemplates.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "xml/CDeviceVersionRecords.h"

namespace {

// The feature and partition-usage enumerations the walk tells apart; any other feature gives no
// flag.
constexpr int kFeatureLine = 9;
constexpr int kFeatureIntercom = 23;
constexpr int kFeatureNone = 255;
constexpr int kPartitionUsageGeneral = 99;

}  // namespace

void CXMLSCCPLines::BuildFromRecord(const CDeviceVersionRecords& dRec) {
  const QTFTPDB_DEVICE& phone = dRec.m_deviceRow;
  // On an extension-mobility login, the lines come from the device profile row. The template T
  // comes from the dynamic row and K from the physical phone.
  const bool emLogin = dRec.m_is_extensionmobilitydynamic && dRec.m_is_deviceProfile;
  const QTFTPDB_DEVICE& lineDevice = emLogin ? dRec.m_deviceProfileRow : phone;
  const char* devName = lineDevice.name_m.c_str();
  const char* devId = lineDevice.pkid_m.c_str();
  std::string T = *phone.fkphonetemplate_m;
  std::string K;
  if (emLogin) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CXMLSCCPLines::BuildFromRecord(), Device[%s] Id[%s], EM Loged in using "
           "DeviceProfile[%s], Id[%s]",
           phone.name_m.c_str(), phone.pkid_m.c_str(), devName, devId);
    T = *dRec.m_extensionmobilitydynamicRow.fkphonetemplate_m;
    K = *phone.fkphonetemplate_m;
  }

  bool limited = false;
  int limit = 0;
  // Flags are capped only on a login whose template differs from the phone's own. missedCallLimit
  // then decides whether a cap applies and sets limit.
  if (emLogin && T != K) {
    limited = missedCallLimit(dRec, "CXMLSCCPLines", lineDevice.tkmodel_m,
                              lineDevice.tkdeviceprotocol_m, K, limit);
  }
  const auto limitedAppend = [&](const char* flag) {
    // Each flag is one character, so the string length counts the flags. With limit 2, for
    // example, a third flag is dropped.
    if (!limited || static_cast<int>(sLogMissedCalls.size()) < limit) {
      sLogMissedCalls += flag;
    }
  };

  QTFTPDB_PHONETEMPLATE t;
  // A missing template or an empty button list returns with no flags at all. No number-plan maps
  // only traces and carries on, so each line button then appends "0".
  if (!qtftpdb_get_phonetemplate_row_given_phonetemplate_pkid(T, t)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           "CXMLSCCPLines::BuildFromRecord(), Device[%s] Id[%s] *** phonetemplate Record[%s] Not "
           "Found ***",
           devName, devId, T.c_str());
    return;
  }
  QTFTPDB_PHONEBUTTON_LIST buttons;
  qtftpdb_get_phonebutton_table().build_list_given_fkphonetemplate(t.pkid_m, buttons, nullptr,
                                                                   nullptr, QTFTPDB_CLEAR);
  if (buttons.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           "CXMLSCCPLines::BuildFromRecord(), Device[%s] Id[%s] *** phonebutton Record[%s] Not "
           "Found ***",
           devName, devId, t.pkid_m.c_str());
    return;
  }
  QTFTPDB_DEVICENUMPLANMAP_LIST maps;
  qtftpdb_get_devicenumplanmap_table().build_list_given_fkdevice(lineDevice.pkid_m, maps, nullptr,
                                                                 nullptr, QTFTPDB_CLEAR);
  if (maps.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "CXMLSCCPLines::BuildFromRecord(), Device[%s] Id[%s] *** NO devicenumplanmap Record's "
           "Found ***",
           devName, devId);
  }
  // Buttons are taken by number from 1 to numofbuttons_m, each found by a linear search. A number
  // with no button row, or with feature none, adds nothing.
  for (int i = 1; i <= t.numofbuttons_m; ++i) {
    const QTFTPDB_PHONEBUTTON* b = nullptr;
    for (const QTFTPDB_PHONEBUTTON& row : buttons) {
      if (row.buttonnum_m == i) {
        b = &row;
        break;
      }
    }
    if (b == nullptr || b->tkfeature_m == kFeatureNone) {
      continue;
    }
    // An intercom button always adds the flag "0".
    if (b->tkfeature_m == kFeatureIntercom) {
      limitedAppend("0");
      continue;
    }
    // Other features add no flag, so the string has one character per line or intercom button.
    if (b->tkfeature_m != kFeatureLine) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
             "CXMLSCCPLines::BuildFromRecord() Feature[%d] Ignored", b->tkfeature_m);
      continue;
    }
    const QTFTPDB_DEVICENUMPLANMAP* m = nullptr;
    for (const QTFTPDB_DEVICENUMPLANMAP& row : maps) {
      // A line button's paramn1_m is matched against the map's numplanindex, and only rows with
      // general partition usage qualify.
      if (row.numplanindex_m == b->paramn1_m && row.tkpartitionusage_m == kPartitionUsageGeneral) {
        m = &row;
        break;
      }
    }
    if (m == nullptr) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
             "CXMLSCCPLines::BuildFromRecord(), Device[%s] Id[%s] *** devicenumplanmap num[%d] "
             "Not Found ***",
             devName, devId, b->paramn1_m);
      limitedAppend("0");
      continue;
    }
    QTFTPDB_NUMPLAN u;
    // The numplan row only has to exist; the flag itself comes from the map's logmissedcalls_m.
    if (!qtftpdb_get_numplan_row_given_numplan_pkid(*m->fknumplan_m, u)) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
             "CXMLSCCPLines::BuildFromRecord(), Device[%s] Id[%s] *** numplan Record[%s] Not "
             "Found ***",
             devName, devId, m->fknumplan_m->c_str());
      limitedAppend("0");
      continue;
    }
    limitedAppend(m->logmissedcalls_m ? "1" : "0");
  }
}
