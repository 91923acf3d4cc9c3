// The fixed orderings and row filters of the phone builders, so that every builder that names
// one orders or selects its rows alike. Comparators are strict less-than over two rows (lists
// are sorted ascending with them); filters have the form of the tables' custom scans (candidate,
// match row, quit flag, application pointer). Text keys compare bytewise. Stateless: any thread.
#pragma once

#include "generated/imdb/deviceaddonmodulemap.h"
#include "generated/imdb/devicenumplanmap.h"
#include "generated/imdb/featureconfig.h"
#include "generated/imdb/mraservicedomain.h"
#include "generated/imdb/processconfig.h"
#include "generated/imdb/processnode.h"
#include "generated/imdb/quillonservice.h"
#include "generated/imdb/quillonsubscribedservice.h"
#include "generated/imdb/vpngatewaycertificatemap.h"
#include "generated/imdb/wirelesslanprofilegroupmember.h"
#include "imdb/Table.h"

// Comparators.
bool deviceaddonmodulemapCompFunc(const QTFTPDB_DEVICEADDONMODULEMAP& l,
                                  const QTFTPDB_DEVICEADDONMODULEMAP& r);
bool devicenumplanmapCompFunc(const QTFTPDB_DEVICENUMPLANMAP& l, const QTFTPDB_DEVICENUMPLANMAP& r);
bool wlanProfileCompFunc(const QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER& l,
                         const QTFTPDB_WIRELESSLANPROFILEGROUPMEMBER& r);
bool quillonsubscribedserviceCompFunc(const QTFTPDB_QUILLONSUBSCRIBEDSERVICE& l,
                                      const QTFTPDB_QUILLONSUBSCRIBEDSERVICE& r);
bool vpngatewaycertificatemapCompFunc(const QTFTPDB_VPNGATEWAYCERTIFICATEMAP& l,
                                      const QTFTPDB_VPNGATEWAYCERTIFICATEMAP& r);
bool quillonserviceCompFunc(const QTFTPDB_QUILLONSERVICE& l, const QTFTPDB_QUILLONSERVICE& r);

// Filters.
bool EnterpriseEnabledServiceFunc(const QTFTPDB_QUILLONSERVICE& row,
                                  const QTFTPDB_QUILLONSERVICE& match, bool& quit, void* app);
bool VPNProfileFeatureConfigFunc(const QTFTPDB_FEATURECONFIG& row,
                                 const QTFTPDB_FEATURECONFIG& match, bool& quit, void* app);
bool VEXANodeFunc(const QTFTPDB_PROCESSNODE& row, const QTFTPDB_PROCESSNODE& match, bool& quit,
                  void* app);
bool MraServiceDomainDefaultFunc(const QTFTPDB_MRASERVICEDOMAIN& row,
                                 const QTFTPDB_MRASERVICEDOMAIN& match, bool& quit, void* app);
bool getPortalDefaultServerFunct(const QTFTPDB_PROCESSCONFIG& row,
                                 const QTFTPDB_PROCESSCONFIG& match, bool& quit, void* app);

// Sorts a row list ascending (stable) with one of the comparators above.
template <class Row>
void sortPhoneRows(QTFTPDB_ROW_LIST& list, bool (*less)(const Row&, const Row&)) {
  list.list_m.sort([less](const QTFTPDB_ROW* a, const QTFTPDB_ROW* b) {
    return less(static_cast<const Row&>(*a), static_cast<const Row&>(*b));
  });
}
