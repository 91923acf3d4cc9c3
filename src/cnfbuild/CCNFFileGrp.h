// The process-wide maps of the legacy-file builders: the call-control servers of each device
// pool, the rendered SIP-profile lines of the SIP text file, and the line entries of each SIP
// text phone; and the binary file of one device. One object (instance()), shared by the
// configuration thread, the TFTP request workers and the HTTP dynamic-file builders. Every map
// is rebuilt, emptied and read under its own lock and hands out copies, never pointers into a
// map that another thread may rebuild. A reader that misses takes its entry from what it built
// itself, in the same step that stores it, so a full build emptying the maps on another thread
// never leaves that reader without its entry.
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "cnfbuild/CCNFData.h"
#include "servicecore/RWLock.h"

class BuildFailureHandling;
class CDeviceVersionRecords;
class QTFTPDB_SIPPROFILE;

// The rendered SIP-profile lines of the SIP text file.
struct sipProfileInfo {
  // Renders the profile's 25 lines; true.
  bool buildSipProfile(const QTFTPDB_SIPPROFILE& sippRow);

  std::string m_2060sipTXTStr;
  bool m_cached = false;
  bool m_empty = true;
};

// One line of a SIP text phone.
struct lineInfo {
  // Traces the line's names and number; the credentials never reach a trace.
  void debug() const;

  std::string m_authname;
  std::string m_password;
  std::string m_shortname;
  std::string m_displayname;
  std::string m_dn;
  int m_buttonnum = 0;
  std::string m_vmdn;
  bool m_empty = true;
};

// A phone's lines in ascending button number.
class SipLines : public std::vector<lineInfo> {};

class CCNFFileGrp {
 public:
  static CCNFFileGrp* instance();

  CCNFFileGrp(const CCNFFileGrp&) = delete;
  CCNFFileGrp& operator=(const CCNFFileGrp&) = delete;

  // Rebuilds the pool-to-servers map from the device pools and their groups; 1.
  int BuildTelvaneGroupInformation();
  // A copy of the pool's server list; on a miss the map is rebuilt once and the list is taken
  // from the rebuilt map as it is swapped in; nullVxList when the pool has no servers.
  VXMIDList getVxList(std::string pkid);
  // Empties the pool-to-servers map (the table-cache clear of a full build).
  void ClearDPtoVXMap();

  // Renders the profile into the map unless it is there; false without its row.
  bool BuildSipProfileByID(const std::string& pkid);
  // A copy of the profile's rendered lines; on a miss it is rendered, stored unless another
  // thread stored it first, and the stored entry copied in the same step; flagged empty
  // without a row.
  sipProfileInfo getSipProfile(std::string pkid);
  int SelectAndBuildAllProfiles();

  // Gathers the device's lines into the map unless it holds them; true when the device, its
  // template and buttons were found.
  bool SelectAndBuildAllLineInfo(std::string pkid);
  // The device's lines copied into sipLines: gathered first, stored unless an earlier entry is
  // there, and the stored entry copied in the same step; no entries when there are none.
  void getSipLines(const std::string& pkid, SipLines& sipLines);
  lineInfo getSipLineInfo(const std::string& pkid, unsigned index, BuildFailureHandling& failures);

  // The binary file of the device of `records` into buffer (*length: capacity on entry, file
  // length on return, 0 for no file): its pool's servers (from the map, never rebuilt here) and
  // its service URLs. The device comes in with the call, so two threads building at once each
  // get their own device's file. Database failures give length 0 and go to `failures`.
  void GetCnfFromDevice(const CDeviceVersionRecords& records, unsigned char* const& buffer,
                        long* length, BuildFailureHandling& failures);

  void ClearSipLinesMap();
  void ClearSipProfileMap();

  // Test seam: when set, a reader that missed calls it after storing the entry it built and
  // before returning that entry (no lock held): the moment another thread's clear may come.
  void setStoredEntryHook(void (*hook)()) { m_storedEntryHook = hook; }

 private:
  using mapDPtoVXList = std::map<std::string, VXMIDList>;
  using sipProfileMap = std::map<std::string, sipProfileInfo>;
  using sipLinesMap = std::map<std::string, SipLines>;

  CCNFFileGrp() = default;
  // Copies the pool's list out of the map; false when it is not there.
  bool findVxList(const std::string& pkid, VXMIDList& list);
  // Copies the profile out of the map; false when it is not there.
  bool findSipProfile(const std::string& pkid, sipProfileInfo& profile);
  // Replaces the pool-to-servers map with `built` in one step.
  void installDPtoVXMap(mapDPtoVXList built);
  // Stores the entry under pkid unless one is there; the stored entry, copied under the same
  // write lock.
  sipProfileInfo storeSipProfile(const std::string& pkid, sipProfileInfo profile);
  SipLines storeSipLines(const std::string& pkid, SipLines lines);
  // Calls the test seam's hook, when one is set.
  void storedEntry() const;

  std::atomic<void (*)()> m_storedEntryHook{nullptr};

  std::mutex map_Mutex;
  mapDPtoVXList m_DPtoVXMap;  // guarded by map_Mutex

  RWLock lock;
  bool m_sipprofile_cached = false;  // guarded by lock
  sipProfileMap m_sipprofileMap;     // guarded by lock
  sipLinesMap m_sipLinesMap;         // guarded by lock
  // Whether m_sipLinesMap holds entries; written under the write lock. Every build list that
  // ends clears the map, and most (every XML phone's) never filled it: they read the flag
  // instead of taking the write lock.
  std::atomic<bool> m_sipLinesStored{false};
};

// The shared empty values.
extern const sipProfileInfo nullsipProfileInfo;
extern const lineInfo nullLineInfo;
extern const SipLines nullSipLine;
