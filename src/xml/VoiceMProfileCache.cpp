// The default pilot from the profile flagged default.
#include "xml/VoiceMProfileCache.h"

#include "generated/imdb/voicemessagingpilot.h"
#include "generated/imdb/voicemessagingprofile.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

// Resolves voice-mail pilot numbers through the profile and pilot tables. GetDefaultDN takes the
// first profile flagged default, reads its pilot's number and keeps it in default_dn under m_lock
// until Clear empties it. GetDN reads the given profile's pilot on every call without the lock and
// hands an empty pkid to GetDefaultDN. A missing row gives the empty text and caches nothing, so
// the next call searches again.
std::string VoiceMProfileCache::GetDefaultDN() {
  std::scoped_lock guard(m_lock);
  if (!default_dn.empty()) {
    return default_dn;
  }
  QTFTPDB_VOICEMESSAGINGPROFILE_TABLE& profiles = qtftpdb_get_voicemessagingprofile_table();
  std::string pilotPkid;
  const int size = profiles.size();
  // Records are numbered from 1 to size for find_ith_record, and the loop stops at the first
  // default row.
  for (int i = 1; i <= size; ++i) {
    QTFTPDB_VOICEMESSAGINGPROFILE profile;
    if (profiles.find_ith_record(i, profile) && profile.isdefault_m) {
      pilotPkid = *profile.fkvoicemessagingpilot_m;
      break;
    }
  }
  QTFTPDB_VOICEMESSAGINGPILOT pilot;
  if (!qtftpdb_get_voicemessagingpilot_row_given_voicemessagingpilot_pkid(pilotPkid, pilot)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "VoiceMProfileCache::GetDefaultDN(%s), voicemessagingpilot Not Found",
           pilotPkid.c_str());
    // default_dn stays empty here, so the next call repeats the table scan.
    return std::string();
  }
  default_dn = pilot.directorynumber_m;
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "VoiceMProfileCache::GetDefaultDN(), default profile has[%s]", default_dn.c_str());
  return default_dn;
}

std::string VoiceMProfileCache::GetDN(const std::string& pkid) {
  if (pkid.empty()) {
    // GetDefaultDN takes m_lock itself, so GetDN must not hold it here.
    return GetDefaultDN();
  }
  QTFTPDB_VOICEMESSAGINGPROFILE profile;
  if (!qtftpdb_get_voicemessagingprofile_row_given_voicemessagingprofile_pkid(pkid, profile)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "VoiceMProfileCache::GetDN(%s), voicemessagingprofile Not Found", pkid.c_str());
    return std::string();
  }
  QTFTPDB_VOICEMESSAGINGPILOT pilot;
  if (!qtftpdb_get_voicemessagingpilot_row_given_voicemessagingpilot_pkid(
          *profile.fkvoicemessagingpilot_m, pilot)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "VoiceMProfileCache::GetDN(%s), voicemessagingpilot Not Found", pkid.c_str());
    return std::string();
  }
  return pilot.directorynumber_m;
}

// With the cached number gone, the next GetDefaultDN reads the tables again.
void VoiceMProfileCache::Clear() {
  std::scoped_lock guard(m_lock);
  default_dn.clear();
}
