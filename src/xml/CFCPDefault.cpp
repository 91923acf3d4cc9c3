// The default feature control policy document, and the feature list walk it shares with the
// policy documents.
#include "xml/CFCPDefault.h"

#include "generated/imdb/typefeaturecontrol.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"

const char* const CFCPDefault::kZeroVStamp = "0000000000-00000000-0000-0000-0000-000000000000";
std::mutex CFCPDefault::m_latestVStampLock;
std::string CFCPDefault::m_latestVStamp;

std::string CFCPDefault::latestVStamp() {
  std::scoped_lock guard(m_latestVStampLock);
  return m_latestVStamp;
}

void CFCPDefault::setLatestVStamp(const std::string& stamp) {
  std::scoped_lock guard(m_latestVStampLock);
  m_latestVStamp = stamp;
}

std::string CFCPDefault::addFeatureDefs(
    CXMLElement& policy, const std::function<bool(int feature, bool byDefault)>& enabled) {
  // Starts from the zero stamp, so the result is never below it. Stamps compare as std::string
  // byte order; for example, "0000000002-…" beats "0000000001-…". Empty row stamps are ignored.
  std::string stamp = kZeroVStamp;
  QTFTPDB_TYPEFEATURECONTROL_TABLE& features = qtftpdb_get_typefeaturecontrol_table();
  const int count = features.size();
  for (int i = 1; i <= count; ++i) {
    QTFTPDB_TYPEFEATURECONTROL row;
    if (!features.find_ith_record(i, row)) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
             "CFCPDefault::BuildFromDatabase, *** ith[%d] Record Not Found ***", i);
      continue;
    }
    CXMLElement* def = policy.NewChild();
    def->PutName("featureDef");
    def->PutAttribute("name", row.name_m);
    def->PutChild("id", stringFromLong(row.enum_m));
    // The callback decides each feature's setting; the default build passes byDefault through
    // unchanged.
    def->PutChild("enable", enabled(row.enum_m, row.isenabledbydefault_m) ? "true" : "false");
    if (!row.versionstamp_m.empty() && row.versionstamp_m > stamp) {
      stamp = row.versionstamp_m;
    }
  }
  return stamp;
}

void CFCPDefault::BuildFromDatabase(std::string& ftoken) {
  PutName("featurePolicy");
  PutAttribute("name", "Default Policy");
  // The stamp element is added before the feature definitions so it comes first among the
  // children. Its value is set only after the walk has found the newest stamp.
  CXMLElement* stampElement = NewChild();
  stampElement->PutName("versionStamp");
  const std::string stamp = addFeatureDefs(*this, [](int, bool byDefault) { return byDefault; });
  stampElement->PutValue(stamp);
  // `ftoken` and the kept stamp are set only once the whole document has been built.
  ftoken = stamp;
  setLatestVStamp(stamp);
}
