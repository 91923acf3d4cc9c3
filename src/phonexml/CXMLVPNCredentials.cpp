// The certificate hashes of a VPN group.
#include "phonexml/CXMLVPNCredentials.h"

#include <algorithm>
#include <vector>

#include "generated/imdb/certificatehashmap.h"
#include "generated/imdb/vpngatewaycertificatemap.h"
#include "generated/imdb/vpngroupvpngatewaymap.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/Global.h"

namespace {

// The gateway's certificate maps ascending by certificate pkid text; empty when it has none.
std::vector<QTFTPDB_VPNGATEWAYCERTIFICATEMAP> certificatesOf(const std::string& gateway) {
  QTFTPDB_VPNGATEWAYCERTIFICATEMAP_LIST list;
  std::vector<QTFTPDB_VPNGATEWAYCERTIFICATEMAP> rows;
  if (qtftpdb_get_vpngatewaycertificatemap_table().build_list_given_fkvpngateway(
          gateway, list, nullptr, nullptr, QTFTPDB_CLEAR)) {
    for (const QTFTPDB_VPNGATEWAYCERTIFICATEMAP& row : list) {
      rows.push_back(row);
    }
  }
  std::stable_sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) {
    return *a.fkcertificate_m < *b.fkcertificate_m;
  });
  return rows;
}

// The hash kind of the gateway's first certificate (by pkid text), that is of the first hash
// the gateway contributes; -1 when it has none. Taken from a defined row, never from whichever
// row an unordered lookup happens to return first.
int GetHashAlg(const std::string& id) {
  const std::vector<QTFTPDB_VPNGATEWAYCERTIFICATEMAP> certificates = certificatesOf(id);
  if (certificates.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "GetHashAlg(%s), *** vpngatewaycertificatemap Record not found ***", id.c_str());
    return -1;
  }
  const std::string& certificate = *certificates.front().fkcertificate_m;
  QTFTPDB_CERTIFICATEHASHMAP_LIST hashes;
  if (!qtftpdb_get_certificatehashmap_table().build_list_given_fkcertificate(
          certificate, hashes, nullptr, nullptr, QTFTPDB_CLEAR) ||
      hashes.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "GetHashAlg(%s), *** certificatehashmap Record not found ***", certificate.c_str());
    return -1;
  }
  return hashes.begin()->tkhash_m;
}

}  // namespace

void CXMLVPNCredentials::BuildFromId(const std::string& id) {
  PutName("credentials");
  QTFTPDB_VPNGROUPVPNGATEWAYMAP_LIST maps;
  if (!Global::Get_vpngroupvpngatewaymap_List_given_fkvpngroup(id, maps)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "CXMLVPNCredentials::BuildFromId(%s), *** vpngroupvpngatewaymap Record not found ***",
           id.c_str());
    return;
  }
  // The hash kind of the gateway that comes first by priority (url1's, when it exists).
  const int hashAlg = GetHashAlg(*maps.begin()->fkvpngateway_m);
  if (hashAlg != -1) {
    PutChild("hashAlg", stringFromLong(hashAlg));
  }
  int counter = 0;
  for (const QTFTPDB_VPNGROUPVPNGATEWAYMAP& row : maps) {
    BuildFromLocationCertificateMap(*row.fkvpngateway_m, counter);
  }
}

void CXMLVPNCredentials::BuildFromLocationCertificateMap(const std::string& id, int& counter) {
  const std::vector<QTFTPDB_VPNGATEWAYCERTIFICATEMAP> certificates = certificatesOf(id);
  if (certificates.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CXMLVPNCredentials::BuildFromLocationCertificateMap(%s), *** no "
           "vpngatewaycertificatemap Record Found ***",
           id.c_str());
    return;
  }
  for (const QTFTPDB_VPNGATEWAYCERTIFICATEMAP& row : certificates) {
    BuildFromCertificateHashMap(*row.fkcertificate_m, counter);
  }
}

void CXMLVPNCredentials::BuildFromCertificateHashMap(const std::string& id, int& counter) {
  QTFTPDB_CERTIFICATEHASHMAP_LIST hashes;
  if (!qtftpdb_get_certificatehashmap_table().build_list_given_fkcertificate(
          id, hashes, nullptr, nullptr, QTFTPDB_CLEAR) ||
      hashes.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CXMLVPNCredentials::BuildFromCertificateHashMap(%s), *** no certificatehashmap Record "
           "Found ***",
           id.c_str());
    return;
  }
  for (const QTFTPDB_CERTIFICATEHASHMAP& row : hashes) {
    PutChild("certHash" + stringFromLong(++counter), row.hash_m);
  }
}
