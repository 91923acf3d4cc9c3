// The load lookup and the default softkey template.
#include "xml/CXMLDefaultsCache.h"

#include "generated/imdb/defaults.h"
#include "generated/imdb/softkeytemplatedefault.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

// Only the first row of the list is read. A lookup that finds no row and a row whose chosen column
// is empty both return false with LoadInfo cleared.
bool CXMLDefaultsCache::GetLoadInformationFromIMDB(int model, int protocol, std::string& LoadInfo,
                                                   bool activeLoad) {
  QTFTPDB_DEFAULTS_LIST rows;
  std::string load;
  if (qtftpdb_get_defaults_table().build_list_given_mfi_tkmodel_tkdeviceprotocol(
          model, protocol, rows, nullptr, nullptr, QTFTPDB_CLEAR)) {
    const QTFTPDB_DEFAULTS& row = *rows.begin();
    load = activeLoad ? row.loadinformation_m : row.inactiveloadinformation_m;
  }
  LoadInfo = load;
  return !load.empty();
}

// A stored pkid is copied out under the read lock. On a miss the read lock is dropped before the
// write lock is taken, and the table is read while the write lock is held.
bool CXMLDefaultsCache::GetDefaultSoftKeyTemplate(std::string& SKTemplate) {
  {
    RWLockReadGuard read(lock);
    if (!m_SoftKeyTemplate.empty()) {
      SKTemplate = m_SoftKeyTemplate;
      return true;
    }
  }
  RWLockWriteGuard write(lock);
  QTFTPDB_SOFTKEYTEMPLATEDEFAULT row;
  bool found = qtftpdb_get_softkeytemplatedefault_table().find_ith_record(1, row);
  if (found) {
    m_SoftKeyTemplate = *row.fksoftkeytemplate_m;
  } else {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "*** CXMLDefaultsCache::GetDefaultSoftKeyTemplate(), No Default Configured ***");
  }
  SKTemplate = m_SoftKeyTemplate;
  return found;
}

// Forgetting the pkid makes the next GetDefaultSoftKeyTemplate read the table again.
void CXMLDefaultsCache::ClearDefaultSoftkeyTemplate() {
  RWLockWriteGuard write(lock);
  m_SoftKeyTemplate.clear();
}
