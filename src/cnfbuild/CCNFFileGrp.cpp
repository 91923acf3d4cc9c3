// The server-group, SIP-profile and line maps of the legacy-file builders, and the binary file of
// one device.
#include "cnfbuild/CCNFFileGrp.h"

#include <cstdarg>
#include <cstdio>
#include <exception>
#include <utility>

#include "cnfbuild/TFTPList.h"
#include "generated/imdb/device.h"
#include "generated/imdb/devicenumplanmap.h"
#include "generated/imdb/devicepool.h"
#include "generated/imdb/extensionmobilitydynamic.h"
#include "generated/imdb/numplan.h"
#include "generated/imdb/phonebutton.h"
#include "generated/imdb/phonetemplate.h"
#include "generated/imdb/processnode.h"
#include "generated/imdb/sipprofile.h"
#include "generated/imdb/telvane.h"
#include "generated/imdb/typezzuserinfo.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "xml/CDeviceVersionRecords.h"
#include "xml/CProductSupportsFeature.h"
#include "xml/Global.h"

// The empty values handed out, by copy, when a lookup or build fails.
const sipProfileInfo nullsipProfileInfo;
const lineInfo nullLineInfo;
const SipLines nullSipLine;

namespace {

// Device class for which GetCnfFromDevice writes no file.
constexpr int kClassDeviceProfile = 254;
// Feature number that marks a template button as a line button in gatherLines.
constexpr int kFeatureLine = 9;
// Product feature whose parameter is the longest digest user name the phone takes.
constexpr int kFeatureMaxUserNameLength = 107;
// Length passed on when the product feature has no parameter.
constexpr unsigned kDefaultMaxUserNameLength = 128;

// One profile line: key, " : ", the value in double quotes, a line feed.
void profileLine(std::string& out, const char* key, const std::string& value) {
  // Every value is quoted, numbers too: key "timer_t1" with 500 gives `timer_t1 : "500"` and a
  // line feed.
  out += key;
  out += " : \"";
  out += value;
  out += "\"\n";
}
void profileLine(std::string& out, const char* key, long value) {
  profileLine(out, key, std::to_string(value));
}

// The product feature parameter as a length; the default when it is empty or not a number.
unsigned maxUserNameLength(const QTFTPDB_DEVICE& owner) {
  const std::string param = CProductSupportsFeature::GetParam(
      owner.tkproduct_m, owner.tkmodel_m, kFeatureMaxUserNameLength, owner.tkdeviceprotocol_m);
  if (param.empty()) {
    return kDefaultMaxUserNameLength;
  }
  // The parameter's leading decimal digits are read by strtoul, so "32" gives 32.
  return static_cast<unsigned>(std::strtoul(param.c_str(), nullptr, 10));
}

// The device whose lines a phone shows: the profile logged in on it, else the phone itself.
std::string lineOwner(const std::string& pkid) {
  // Only the first login row of the phone counts.
  QTFTPDB_EXTENSIONMOBILITYDYNAMIC_LIST logins;
  if (qtftpdb_get_extensionmobilitydynamic_table().build_list_given_fkdevice(
          pkid, logins, nullptr, nullptr, QTFTPDB_CLEAR) &&
      logins.begin() != logins.end()) {
    return *logins.begin()->fkdevice_currentloginprofile_m;
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, " *** extensionmobilitydynamic Record Not Found ***");
  // No login row: the phone's own lines are used.
  return pkid;
}

}  // namespace

bool sipProfileInfo::buildSipProfile(const QTFTPDB_SIPPROFILE& row) {
  // Rebuilds the text from empty, so a second call replaces the first text rather than adding to
  // it.
  std::string& out = m_2060sipTXTStr;
  out.clear();
  // Flag columns become 1 or 0. Type columns are written as their numbers.
  profileLine(out, "cnf_join_enable", row.zzcnfjoinenabled_m ? 1 : 0);
  profileLine(out, "rfc_2543_hold", row.zzrfc2543hold_m ? 1 : 0);
  profileLine(out, "call_hold_ringback", row.tkzzpreff_zzcallholdringback_m);
  profileLine(out, "semi_attended_transfer", row.zzsemiattendedtransfer_m ? 1 : 0);
  profileLine(out, "anonymous_call_block", row.tkzzpreff_zzanonymouscallblock_m);
  profileLine(out, "callerid_blocking", row.tkzzpreff_zzcalleridblocking_m);
  profileLine(out, "dnd_control", row.tkzzdndcontrol_m);
  profileLine(out, "sip_invite_retx", row.sipretryinvite_m);
  profileLine(out, "sip_retx", row.sipretrynoninvite_m);
  profileLine(out, "timer_invite_expires", row.siptimerinviteexp_m);
  profileLine(out, "timer_register_expires", row.siptimerregexpires_m);
  profileLine(out, "timer_register_delta", row.siptimerregdelta_m);
  profileLine(out, "timer_keepalive_expires", row.zztimerkeepaliveexpires_m);
  profileLine(out, "timer_t1", row.siptimert1_m);
  profileLine(out, "timer_t2", row.siptimert2_m);
  profileLine(out, "sip_max_forwards", row.zzmaxredirects_m);
  QTFTPDB_TYPEZZUSERINFO userInfo;
  std::string userInfoName;
  // A missing user-info type row still writes the line, with an empty value.
  if (qtftpdb_get_typezzuserinfo_row_given_typezzuserinfo_enum(row.tkzzuserinfo_m, userInfo)) {
    userInfoName = userInfo.name_m;
  } else {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "sipProfileInfo::buildSipProfile()*** typezzuserinfo[%d] Record Not Found, "
           "sipprofile[%s] ***",
           row.tkzzuserinfo_m, row.pkid_m.c_str());
  }
  profileLine(out, "user_info", userInfoName);
  profileLine(out, "enable_vad", row.zzenablevad_m ? 1 : 0);
  profileLine(out, "dtmf_avt_payload", row.defaulttelephonyeventpayloadtype_m);
  profileLine(out, "dtmf_db_level", row.tkzzdtmfdblevel_m);
  // The message-waiting stutter is written as 3 when enabled and 2 when not.
  profileLine(out, "stutter_msg_waiting", row.zzstuttermsgwaiting_m ? 3 : 2);
  profileLine(out, "call_stats", 1);
  profileLine(out, "start_media_port", row.sipstartmediaport_m);
  profileLine(out, "end_media_port", row.zzstopmediaport_m);
  profileLine(out, "telnet_level", row.tktelnetlevel_m);
  // Marks the profile filled. The function returns true in every case.
  m_empty = false;
  return true;
}

void lineInfo::debug() const {
  // design.md §7: the digest password stays out of the trace.
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "lineInfo::debug(),  authname:%s shortname:%s displayname:%s dn:%s", m_authname.c_str(),
         m_shortname.c_str(), m_displayname.c_str(), m_dn.c_str());
}

namespace {

// The pool-to-servers map as the tables give it now. Gathered without the map's lock (the tables
// lock themselves) and swapped in whole, so a reader sees the old map or the new one, never a
// half-built one.
std::map<std::string, VXMIDList> gatherPoolServers() {
  // Built without the map's lock. Only the install step takes it.
  std::map<std::string, VXMIDList> built;
  auto& pools = qtftpdb_get_devicepool_table();
  const int count = pools.size();
  // Records are fetched by position from 1 to the table size. A position that cannot be read is
  // traced and skipped.
  for (int ith = 1; ith <= count; ++ith) {
    QTFTPDB_DEVICEPOOL pool;
    if (!pools.find_ith_record(ith, pool)) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
             "*** CCNFFileGrp::BuildTelvaneGroupInformation(), ith(%d) Not Found ***", ith);
      continue;
    }
    QTFTPDB_TELVANEGROUPMEMBER_LIST members;
    // A pool whose group has no members gets no map entry. getVxList then rebuilds the map on
    // every request for it and returns the empty list.
    if (!Global::Get_telvanegroupmember_List_given_fktelvanegroup(*pool.fktelvanegroup_m,
                                                                  members)) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
             "*** CCNFFileGrp::BuildTelvaneGroupInformation(), Not telvanegroupmember's Found, "
             "for devicepool[%s], telvanegroup[%s] ***",
             pool.pkid_m.c_str(), pool.fktelvanegroup_m->c_str());
      continue;
    }
    VXMIDList list;
    for (const QTFTPDB_TELVANEGROUPMEMBER& member : members) {
      QTFTPDB_TELVANE server;
      // Members whose server row is missing are left out. The others are added in member order,
      // and VXMIDList decides how many it keeps.
      if (!qtftpdb_get_telvane_row_given_telvane_pkid(*member.fktelvane_m, server)) {
        continue;
      }
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
             "CCNFFileGrp::BuildTelvaneGroupInformation(), For DevicePool[%s] Add VXM[%s],",
             pool.pkid_m.c_str(), server.pkid_m.c_str());
      list.Add(server.pkid_m);
    }
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CCNFFileGrp::BuildTelvaneGroupInformation(), Before inserting to DPMap[%s], Map "
           "size(%d)",
           pool.pkid_m.c_str(), static_cast<int>(built.size()));
    // emplace keeps the first entry for a key, so a repeated pool pkid keeps the list built first.
    built.emplace(pool.pkid_m, std::move(list));
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CCNFFileGrp::BuildTelvaneGroupInformation(), After inserting to DPMap[%s], Map "
           "size(%d)",
           pool.pkid_m.c_str(), static_cast<int>(built.size()));
  }
  return built;
}

// The profile's row rendered; false without its row.
bool renderSipProfile(const std::string& pkid, sipProfileInfo& profile) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CCNFFileGrp::BuildSipProfileByID(%s)", pkid.c_str());
  QTFTPDB_SIPPROFILE row;
  if (!qtftpdb_get_sipprofile_row_given_sipprofile_pkid(pkid, row)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CCNFFileGrp::BuildSipProfileByID()*** sipprofile [%s] Record Not Found ***",
           pkid.c_str());
    return false;
  }
  // Whether the profile counts as found is buildSipProfile's result.
  return profile.buildSipProfile(row);
}

// The lines of device pkid; false when its line owner, template or buttons are missing.
bool gatherLines(const std::string& pkid, SipLines& lines) {
  SDIScope scope("CCNFFileGrp::SelectAndBuildAllLineInfo", SDI_TFTP_BUILD);
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CCNFFileGrp::SelectAndBuildAllLineInfo[%s]",
         pkid.c_str());
  // Lines, template and number maps all come from the owner, which is the logged-in profile when
  // there is one.
  const std::string ownerPkid = lineOwner(pkid);
  QTFTPDB_DEVICE owner;
  if (!qtftpdb_get_device_row_given_device_pkid(ownerPkid, owner)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "*** Device Record[%s] Not found ***",
           ownerPkid.c_str());
    return false;
  }
  const char* name = owner.name_m.c_str();
  QTFTPDB_PHONETEMPLATE tmpl;
  if (!qtftpdb_get_phonetemplate_row_given_phonetemplate_pkid(*owner.fkphonetemplate_m, tmpl)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           " Device[%s] Id[%s] *** phonetemplate Record[%s] Not Found ***", name, ownerPkid.c_str(),
           owner.fkphonetemplate_m->c_str());
    return false;
  }
  QTFTPDB_PHONEBUTTON_LIST buttons;
  if (!qtftpdb_get_phonebutton_table().build_list_given_fkphonetemplate(
          tmpl.pkid_m, buttons, nullptr, nullptr, QTFTPDB_CLEAR) ||
      buttons.begin() == buttons.end()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           " Device[%s] Id[%s] *** phonebutton Record[%s] Not Found ***", name, ownerPkid.c_str(),
           tmpl.pkid_m.c_str());
    return false;
  }
  QTFTPDB_DEVICENUMPLANMAP_LIST maps;
  // Without number maps the failure is only traced. Each line button is then skipped, and the
  // result is true with no lines.
  if (!qtftpdb_get_devicenumplanmap_table().build_list_given_fkdevice(ownerPkid, maps, nullptr,
                                                                      nullptr, QTFTPDB_CLEAR)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           " Device[%s] Id[%s] *** NO devicenumplanmap Record's Found ***", name,
           ownerPkid.c_str());
  }
  std::string authName;
  std::string password;
  // Credentials are looked up for the phone's pkid but with the owner's name and length limit. The
  // same pair is copied onto every line.
  Global::Get_digest_credential_given_device_pkid(pkid, owner.name_m, authName, password,
                                                  maxUserNameLength(owner));
  // Cleared only after all early returns, so a false result leaves the caller's list as it was.
  lines.clear();
  // For each button number, the first button with that number and the line feature is used.
  // Numbers without one give no line.
  for (int b = 1; b <= tmpl.numofbuttons_m; ++b) {
    const QTFTPDB_PHONEBUTTON* lineButton = nullptr;
    for (const QTFTPDB_PHONEBUTTON& button : buttons) {
      if (button.buttonnum_m == b && button.tkfeature_m == kFeatureLine) {
        lineButton = &button;
        break;
      }
    }
    if (lineButton == nullptr) {
      continue;
    }
    const QTFTPDB_DEVICENUMPLANMAP* map = nullptr;
    for (const QTFTPDB_DEVICENUMPLANMAP& candidate : maps) {
      // The button's first parameter selects the number-plan map by its index. The first map with
      // that index wins.
      if (candidate.numplanindex_m == lineButton->paramn1_m) {
        map = &candidate;
        break;
      }
    }
    if (map == nullptr) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
             " Device[%s] Id[%s] *** devicenumplanmap num[%d] Not Found ***", name,
             ownerPkid.c_str(), lineButton->paramn1_m);
      continue;
    }
    QTFTPDB_NUMPLAN number;
    if (!qtftpdb_get_numplan_row_given_numplan_pkid(*map->fknumplan_m, number)) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
             " Device[%s] Id[%s] *** numplan Record[%s] Not Found ***", name, ownerPkid.c_str(),
             map->fknumplan_m->c_str());
      continue;
    }
    lineInfo line;
    line.m_authname = authName;
    line.m_password = password;
    line.m_shortname = map->label_m;
    line.m_displayname = map->displayascii_m;
    line.m_dn = number.dnorpattern_m;
    line.m_buttonnum = b;
    // The voicemail number comes from the cache by the number's voice messaging profile.
    line.m_vmdn = Global::VMCache.GetDN(*number.fkvoicemessagingprofile_m);
    line.m_empty = false;
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "LINEINFO[%d] = [%s]", b, line.m_dn.c_str());
    lines.push_back(std::move(line));
  }
  return true;
}

}  // namespace

CCNFFileGrp* CCNFFileGrp::instance() {
  // The static local is initialized once, even with concurrent callers, and is never deleted.
  static CCNFFileGrp* const m_instance = new CCNFFileGrp;  // never destroyed: used until _exit
  return m_instance;
}

int CCNFFileGrp::BuildTelvaneGroupInformation() {
  installDPtoVXMap(gatherPoolServers());
  return 1;
}

void CCNFFileGrp::installDPtoVXMap(mapDPtoVXList built) {
  // The old map ends up in `built` and is destroyed after the lock is released. Readers wait only
  // for the swap.
  std::scoped_lock guard(map_Mutex);
  m_DPtoVXMap.swap(built);
}

void CCNFFileGrp::storedEntry() const {
  // The hook is loaded once, so a hook cleared at the same moment is either called once or not at
  // all.
  if (auto* const hook = m_storedEntryHook.load()) {
    hook();
  }
}

bool CCNFFileGrp::findVxList(const std::string& pkid, VXMIDList& list) {
  std::scoped_lock guard(map_Mutex);
  const auto found = m_DPtoVXMap.find(pkid);
  if (found == m_DPtoVXMap.end()) {
    return false;
  }
  // The list is copied out under the lock, so the caller's copy cannot change when the map is
  // swapped.
  list = found->second;
  return true;
}

VXMIDList CCNFFileGrp::getVxList(std::string pkid) {
  VXMIDList list;
  if (findVxList(pkid, list)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CCNFFileGrp::getVxList(), Pkid[%s] found, Mapped to [%s]", pkid.c_str(),
           list.id1.c_str());
    return list;
  }
  // The list comes from the map this reader rebuilt, before it is swapped in: a full build
  // emptying the shared map afterwards cannot take it away.
  mapDPtoVXList built = gatherPoolServers();
  const auto found = built.find(pkid);
  const bool present = found != built.end();
  if (present) {
    list = found->second;
  }
  // The size is taken before `built` is moved into the shared map.
  const size_t entries = built.size();
  installDPtoVXMap(std::move(built));
  storedEntry();
  if (present) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CCNFFileGrp::getVxList(), Pkid[%s] found after re-cached, Mapped to [%s]", pkid.c_str(),
           list.id1.c_str());
    return list;
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "CCNFFileGrp::getVxList(), Pkid[%s] mapDPtoVXList have[%d] Entries", pkid.c_str(),
         static_cast<int>(entries));
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "CCNFFileGrp::getVxList(), Pkid[%s] Not Present in List", pkid.c_str());
  // A pool still absent after the rebuild gets the shared empty list.
  return nullVxList;
}

void CCNFFileGrp::ClearDPtoVXMap() {
  std::scoped_lock guard(map_Mutex);
  m_DPtoVXMap.clear();
}

bool CCNFFileGrp::BuildSipProfileByID(const std::string& pkid) {
  sipProfileInfo profile;
  if (!renderSipProfile(pkid, profile)) {
    return false;
  }
  // try_emplace keeps an entry already stored for this pkid, so a newly rendered profile does not
  // replace it.
  storeSipProfile(pkid, std::move(profile));
  return true;
}

sipProfileInfo CCNFFileGrp::storeSipProfile(const std::string& pkid, sipProfileInfo profile) {
  RWLockWriteGuard write(lock);
  // If another thread stored the pkid first, its entry is kept and copied out, and this profile is
  // dropped. Callers therefore always get the stored text.
  return m_sipprofileMap.try_emplace(pkid, std::move(profile)).first->second;
}

bool CCNFFileGrp::findSipProfile(const std::string& pkid, sipProfileInfo& profile) {
  // Lookups share the read lock. Every store and clear takes the write lock.
  RWLockReadGuard read(lock);
  const auto found = m_sipprofileMap.find(pkid);
  if (found == m_sipprofileMap.end()) {
    return false;
  }
  profile = found->second;
  return true;
}

sipProfileInfo CCNFFileGrp::getSipProfile(std::string pkid) {
  sipProfileInfo profile;
  try {
    if (findSipProfile(pkid, profile)) {
      return profile;
    }
    // Rendering runs outside the lock. Two threads missing at once may both render, and the first
    // store wins.
    if (renderSipProfile(pkid, profile)) {
      profile = storeSipProfile(pkid, std::move(profile));
      storedEntry();
      return profile;
    }
  } catch (...) {
    // Any exception gives the empty profile, and AddSipProfileInfo then adds nothing.
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           "CCNFFileGrp::getSipProfile(), Caught unknown exception");
  }
  return nullsipProfileInfo;
}

int CCNFFileGrp::SelectAndBuildAllProfiles() {
  {
    // An early check under the read lock. Two threads passing it together both build, and the
    // second merge changes nothing.
    RWLockReadGuard read(lock);
    if (m_sipprofile_cached) {
      return 1;
    }
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CCNFFileGrp::SelectAndBuildAllProfiles()");
  auto& profiles = qtftpdb_get_sipprofile_table();
  const int count = profiles.size();
  sipProfileMap built;
  for (int ith = 1; ith <= count; ++ith) {
    QTFTPDB_SIPPROFILE row;
    if (!profiles.find_ith_record(ith, row)) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
             "CCNFFileGrp::SelectAndBuildAllProfiles()*** sipprofile ith[%d] Record Not Found ***",
             ith);
      continue;
    }
    sipProfileInfo profile;
    profile.buildSipProfile(row);
    built.emplace(row.pkid_m, std::move(profile));
  }
  RWLockWriteGuard write(lock);
  // merge moves only keys not already present. Profiles stored by getSipProfile meanwhile keep
  // their entries, and their duplicates stay in `built`.
  m_sipprofileMap.merge(built);
  m_sipprofile_cached = true;
  return 1;
}

bool CCNFFileGrp::SelectAndBuildAllLineInfo(std::string pkid) {
  SipLines lines;
  if (!gatherLines(pkid, lines)) {
    return false;
  }
  storeSipLines(pkid, std::move(lines));
  return true;
}

SipLines CCNFFileGrp::storeSipLines(const std::string& pkid, SipLines lines) {
  RWLockWriteGuard write(lock);
  // Set under the write lock before the entry exists, so ClearSipLinesMap cannot miss a stored
  // entry.
  m_sipLinesStored.store(true);
  // An entry already stored for the pkid is kept and returned, and the new lines are dropped.
  return m_sipLinesMap.try_emplace(pkid, std::move(lines)).first->second;
}

void CCNFFileGrp::getSipLines(const std::string& pkid, SipLines& sipLines) {
  // The entry is copied in the step that stores it, so a clear by another thread afterwards
  // cannot take it away.
  SipLines gathered;
  // The tables are read on every call. The stored entry, when one exists, is what the caller gets
  // until the map is cleared.
  if (!gatherLines(pkid, gathered)) {
    // On failure the caller gets the empty list, not the lines from a previous call.
    sipLines = nullSipLine;
    return;
  }
  sipLines = storeSipLines(pkid, std::move(gathered));
  storedEntry();
}

lineInfo CCNFFileGrp::getSipLineInfo(const std::string& pkid, unsigned index,
                                     BuildFailureHandling& failures) {
  try {
    SipLines lines;
    getSipLines(pkid, lines);
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CCNFFileGrp::getSipLineInfo(), size[%d], index[%u]", static_cast<int>(lines.size()),
           index);
    for (const lineInfo& line : lines) {
      // The first line with the requested button number is returned. A missing number or an
      // exception gives the empty line.
      if (line.m_buttonnum == static_cast<int>(index)) {
        return line;
      }
    }
  } catch (const odbc::SQLException& e) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           "CCNFFileGrp::getSipLineInfo(), Caught exception:[%x][%s]",
           static_cast<unsigned>(e.getErrorCode()), e.what());
    failures.handleException(e);
  } catch (...) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR,
           "CCNFFileGrp::getSipLineInfo(), Caught unknown exception");
    failures.handleException();
  }
  return nullLineInfo;
}

void CCNFFileGrp::GetCnfFromDevice(const CDeviceVersionRecords& records,
                                   unsigned char* const& buffer, long* length,
                                   BuildFailureHandling& failures) {
  SDIScope scope("CCNFFileGrp::GetCnfFromDevice", SDI_TFTP_BUILD);
  const QTFTPDB_DEVICE& device = records.m_deviceRow;
  try {
    // Device profiles get no file: the length is 0 and the buffer is not written.
    if (device.tkclass_m == kClassDeviceProfile) {
      *length = 0;
      return;
    }
    const std::string& poolId = *device.fkdevicepool_m;
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "for model[%d], poolid[%s]", device.tkmodel_m,
           poolId.c_str());
    CCNFData cnf;
    VXMIDList list;
    // Only the cached pool map is consulted here. Unlike getVxList, a miss does not rebuild it, so
    // the file then has no servers.
    if (!poolId.empty() && findVxList(poolId, list)) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "dpid[%s], has[%d]VXM Info", poolId.c_str(),
             list.m_count);
      for (int i = 0; i < list.stored(); ++i) {
        const std::string id = list.Get(i);
        tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "VX Id[%s]", id.c_str());
        QTFTPDB_TELVANE server;
        QTFTPDB_PROCESSNODE node;
        if (!findServerAndNode(id, server, node)) {
          continue;
        }
        cnf.AddTelvane(node.name_m, 0, server.ethernetphoneport_m);
        tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
               "model[%d] devicepool[%s] add VXM[%s] with port[%d]", device.tkmodel_m,
               poolId.c_str(), id.c_str(), server.ethernetphoneport_m);
      }
    }
    cnf.AddUrlFromDatabase(device);
    cnf.GetCnf(buffer, length, false);
  } catch (const odbc::SQLException& e) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "Caught exception: [%x][%s]",
           static_cast<unsigned>(e.getErrorCode()), e.what());
    *length = 0;
    failures.handleException(e);
  } catch (...) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_ERROR, "Caught Unknown exception");
    *length = 0;
    failures.handleException();
  }
}

void CCNFFileGrp::ClearSipLinesMap() {
  // Seeing no entries while another thread stores one is the same as clearing just before that
  // store.
  if (!m_sipLinesStored.load()) {
    return;
  }
  RWLockWriteGuard write(lock);
  m_sipLinesMap.clear();
  // Reset under the write lock. A store after this clear sets the flag again.
  m_sipLinesStored.store(false);
}

void CCNFFileGrp::ClearSipProfileMap() {
  RWLockWriteGuard write(lock);
  m_sipprofileMap.clear();
  // Clearing the flag makes the next SelectAndBuildAllProfiles rebuild every profile.
  m_sipprofile_cached = false;
}
