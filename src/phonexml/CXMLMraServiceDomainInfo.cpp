// The MRA service domain.
#include "phonexml/CXMLMraServiceDomainInfo.h"

#include "generated/imdb/devicepool.h"
#include "generated/imdb/mraservicedomain.h"
#include "phonexml/PhoneRowOrder.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

// Picks the domain key in three steps: the device's own MRA service domain id, else the one on its
// device pool, else the first row the default filter returns. `id` only appears in the trace.
void CXMLMraServiceDomainInfo::BuildFromRecord(const std::string& id,
                                               const std::string& mraserviceid,
                                               const std::string& devicepoolid) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "CXMLMraServiceDomainInfo::BuildFromRecord(id %s mra %s dp %s)", id.c_str(),
         mraserviceid.c_str(), devicepoolid.c_str());
  std::string key = mraserviceid;
  std::string domains;
  // The pool is read only when the device names no domain. A missing pool row leaves the key
  // empty, so the default is used.
  if (key.empty() && !devicepoolid.empty()) {
    QTFTPDB_DEVICEPOOL pool;
    if (qtftpdb_get_devicepool_row_given_devicepool_pkid(devicepoolid, pool)) {
      key = *pool.fkmraservicedomain_m;
    }
  }
  if (key.empty()) {
    QTFTPDB_MRASERVICEDOMAIN match;
    QTFTPDB_MRASERVICEDOMAIN_LIST rows;
    qtftpdb_get_mraservicedomain_table().build_custom_list(match, rows, MraServiceDomainDefaultFunc,
                                                           nullptr, QTFTPDB_CLEAR);
    if (rows.empty()) {
      return;
    }
    // The default row already carries its domains, so the pkid lookup below is skipped for it.
    key = rows.begin()->pkid_m;
    domains = rows.begin()->servicedomains_m;
  }
  if (domains.empty()) {
    QTFTPDB_MRASERVICEDOMAIN row;
    if (qtftpdb_get_mraservicedomain_row_given_mraservicedomain_pkid(key, row)) {
      domains = row.servicedomains_m;
    }
  }
  // With empty domains the element stays nameless and has no value.
  if (!domains.empty()) {
    PutName("MraServiceDomain");
    PutValue(domains);
  }
}
