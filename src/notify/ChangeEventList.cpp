// Scrubbing keeps a burst of changes to few rebuilds: a new event removes the waiting ones whose
// rebuild it covers. It never removes one that it does not cover: a row's removal survives a
// later rebuild request of another kind for the same key, and two group events of the same key
// from different tables (which select different devices) both stay.
#include "notify/ChangeEventList.h"

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

namespace {

constexpr SDI_SystemBitType kDetail = SDI_TFTP_BUILD | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kSignificant = SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT;

constexpr int kApplicationDialRuleTable = 4;

bool isGroup(CHANGE_NOTIFY type) { return type == CN_GROUP || type == CN_GROUP_VX; }

// The row-level kinds whose events of any type supersede each other for the same key.
bool isRowFamily(CHANGE_NOTIFY type) {
  switch (type) {
    case CN_DEVICE:
    case CN_DEVICE_INFO:
    case CN_UNIT:
    case CN_UNIT_INFO:
    case CN_DIALRULE:
    case CN_DIALRULE_INFO:
      return true;
    default:
      return false;
  }
}

// Whether a new event (type, info) makes the waiting event q superfluous.
bool supersedes(CHANGE_NOTIFY type, const CNF_BUILD_INFO& info, const DB_CHANGENOTIFY_ITEM& q) {
  const CHANGE_NOTIFY qType = q.notifyType;
  switch (type) {
    case CN_SERVICEABILITY:
    case CN_PROCESSCONFIG:
    case CN_FEATURECONFIG:
    case CN_ITLFILEGEN:
      return qType == type;
    case CN_GROUP:
    case CN_GROUP_VX:
      if (info.Pkid.empty()) {
        // A full group build with no key empties the file cache and rebuilds everything.
        return isGroup(qType) || qType == CN_DEVICE || qType == CN_UNIT;
      }
      return qType == type && q.notifyInfo.Pkid == info.Pkid &&
             q.notifyInfo.tableId == info.tableId;
    case CN_NONCONFIGFILES:
      return qType == CN_NONCONFIGFILES && q.notifyInfo.tableId == kApplicationDialRuleTable;
    default:
      break;
  }
  if (q.notifyInfo.Pkid != info.Pkid) {
    return false;
  }
  if (qType == CN_DEVICE && q.notifyInfo.action == DB_REMOVE_ENTRY) {
    return false;
  }
  if (isRowFamily(type)) {
    // An _INFO rebuild does not cover the removal of its row: dropping it would leave the
    // removed row's file in the cache.
    return qType == type || q.notifyInfo.action != DB_REMOVE_ENTRY;
  }
  return qType == type && q.notifyInfo.tableId == info.tableId;
}

}  // namespace

bool ChangeEventList::EnqueueChangeEvent(CHANGE_NOTIFY type, const CNF_BUILD_INFO& info,
                                         bool setGroupChange) {
  DB_CHANGENOTIFY_ITEM item;
  item.notifyInfo = info;
  item.notifyType = type;
  item.ocNotifyInfo.action = info.action;
  Scrub(type, info);
  std::scoped_lock lock(m_changeNotifyListMutex);
  m_changeNotifyList.push_back(std::move(item));
  m_size = m_changeNotifyList.size();
  if (setGroupChange && isGroup(type)) {
    m_bGroupChange = true;
  }
  return true;
}

bool ChangeEventList::EnqueueChangeEvent(CHANGE_NOTIFY type, const CNF_OFFCLUSTER_INFO& info) {
  DB_CHANGENOTIFY_ITEM item;
  item.ocNotifyInfo = info;
  item.notifyType = type;
  std::scoped_lock lock(m_changeNotifyListMutex);
  m_changeNotifyList.push_back(std::move(item));
  m_size = m_changeNotifyList.size();
  return true;
}

void ChangeEventList::Scrub(CHANGE_NOTIFY type, const CNF_BUILD_INFO& info) {
  if (type == CN_INVALID || m_size == 0) {
    return;
  }
  int removed = 0;
  {
    std::scoped_lock lock(m_changeNotifyListMutex);
    for (auto it = m_changeNotifyList.begin(); it != m_changeNotifyList.end();) {
      if (supersedes(type, info, *it)) {
        tracef(kDetail, "CQtftpChangeNotifyServer::Scrub(%d), Erase ID[%d]", type, it->notifyType);
        it = m_changeNotifyList.erase(it);
        ++removed;
      } else {
        ++it;
      }
    }
    m_size = m_changeNotifyList.size();
  }
  tracef(kDetail, "CQtftpChangeNotifyServer::Scrub(%d), Scrubed (%d) Dup Entries.", type, removed);
}

bool ChangeEventList::GetEvent(CHANGE_NOTIFY& type, CNF_BUILD_INFO& info,
                               CNF_OFFCLUSTER_INFO& ocInfo) {
  std::scoped_lock lock(m_changeNotifyListMutex);
  if (m_changeNotifyList.empty()) {
    return false;
  }
  DB_CHANGENOTIFY_ITEM item = std::move(m_changeNotifyList.front());
  m_changeNotifyList.pop_front();
  m_size = m_changeNotifyList.size();
  type = item.notifyType;
  info = std::move(item.notifyInfo);
  ocInfo = std::move(item.ocNotifyInfo);
  if (isGroup(type)) {
    m_bGroupChange = false;
  }
  return true;
}

bool ChangeEventList::HasWaitingEvent(const std::string& pkid) {
  if (m_size == 0 || pkid.empty()) {
    tracef(kDetail, "CQtftpChangeNotifyServer::HasWaitingEvent(), Empty List or pkid");
    return false;
  }
  bool found = false;
  {
    std::scoped_lock lock(m_changeNotifyListMutex);
    for (const DB_CHANGENOTIFY_ITEM& item : m_changeNotifyList) {
      if (item.notifyInfo.Pkid == pkid) {
        found = true;
        break;
      }
    }
  }
  tracef(kSignificant,
         found ? "CQtftpChangeNotifyServer::HasWaitingEvent(%s) = True"
               : "CQtftpChangeNotifyServer::HasWaitingEvent(%s) = False",
         pkid.c_str());
  return found;
}

size_t ChangeEventList::size() { return m_size.load(); }
