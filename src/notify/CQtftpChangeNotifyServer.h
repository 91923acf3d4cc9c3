// The change-notification server: its listener thread takes change records from the platform's
// client (CDBNotifyClient) into the bounded raw queue; its monitor thread applies them through the
// entry (QTFTPDB_CNFEntry), whose callback maps each applied change to rebuild events on the
// event list that the configuration thread drains. One instance for the process (instance()).
// The configuration thread starts, restarts and shuts it down; TFTP workers ask the event list;
// flags read across threads are atomics.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "notify/ChangeEventList.h"
#include "notify/ChangeEvents.h"
#include "notify/ChangeNotifyHost.h"
#include "notify/DbMtQueue.h"
#include "servicecore/CFastAccessFactory.h"

class CDBString;
class CDBNotifyClient;
class QTFTPDB_XMLString;

class CQtftpChangeNotifyServer {
 public:
  // Records held in memory between the listener and the monitor; beyond it the listener leaves
  // the records in the database's change log until there is room.
  static constexpr size_t kRawQueueCapacity = 10000;
  // A lost subscription is made again after this long.
  static constexpr std::chrono::seconds kResubscribeDelay{5};
  static constexpr const char* kSubscriberName = "qtftpdb";

  static CQtftpChangeNotifyServer* instance();

  explicit CQtftpChangeNotifyServer(size_t rawQueueCapacity = kRawQueueCapacity);
  virtual ~CQtftpChangeNotifyServer();
  CQtftpChangeNotifyServer(const CQtftpChangeNotifyServer&) = delete;
  CQtftpChangeNotifyServer& operator=(const CQtftpChangeNotifyServer&) = delete;

  // Before the threads start: the service's side (the stand-in answers "no").
  void setHost(ChangeNotifyHostPtr host);
  ChangeNotifyHost& host() { return *m_host; }

  bool StartDbNotifyListenerThread();
  bool StartDbNotifyMonitorThread();
  // Starts whichever thread is not running; false when a start failed. Nothing after Shutdown.
  bool Restart();
  // Stops both threads and waits for them to end. Always true.
  bool Shutdown();
  // Applies every waiting record (stops early at shut-down); returns how many were handed on.
  // A record that fails checkLoggedChangeRecord is refused (counted, traced without its text)
  // and the ones after it go on.
  int ConsumePendingChanges();
  void ConsumeOneChange();
  size_t pendingChanges() const { return m_cnfQueue.size(); }

  bool clientRunning() const { return m_DbNtfClientRunning.load(); }
  bool serverRunning() const { return m_DbNtfServerRunning.load(); }

  // The entry's callback: context is the server that handed the record over.
  static void cnfCbFunc(QTFTPDB_XMLString& record, void* context);
  // Maps one applied change to rebuild events.
  void ProcessChangeNotification(CDBString& xml);

  // The event list.
  bool EnqueueChangeEvent(CHANGE_NOTIFY type, CNF_BUILD_INFO& info, bool setGroupChange) {
    return m_events.EnqueueChangeEvent(type, info, setGroupChange);
  }
  bool EnqueueChangeEvent(CHANGE_NOTIFY type, CNF_OFFCLUSTER_INFO& info) {
    return m_events.EnqueueChangeEvent(type, info);
  }
  void Scrub(CHANGE_NOTIFY type, CNF_BUILD_INFO& info) { m_events.Scrub(type, info); }
  bool GetEvent(CHANGE_NOTIFY& type, CNF_BUILD_INFO& info, CNF_OFFCLUSTER_INFO& ocInfo) {
    return m_events.GetEvent(type, info, ocInfo);
  }
  bool HasWaitingEvent(const std::string& pkid) { return m_events.HasWaitingEvent(pkid); }
  bool PostDBRepDoneEvent();
  // The group-change mark: a group rebuild waits.
  bool groupChange() const { return m_events.groupChange(); }
  ChangeEventList& events() { return m_events; }

  void dumpTableInfo(std::string& out);
  void dumpTableColumnInfo(std::string& out);

  static long getDbAction(const std::string& action);
  // The registered rows: letter case ignored; false (index untouched) for any other table.
  static bool FindTableName2TableIndex(const char* name, int& index);

 private:
  void ListenDbNotify();
  void ChangeNotifyMain();
  // Waits up to `delay` unless shut-down comes first.
  void sleepUnlessShutdown(std::chrono::milliseconds delay);
  void joinIfEnded(std::thread& thread);
  // A record as the listener took it from the change log.
  struct LoggedRecord {
    std::string table;  // its table column
    std::string text;
  };

  // Checks one record and hands its text to the entry; false when the check refused it.
  bool handOver(LoggedRecord& record);

  ChangeNotifyHostPtr m_host;
  CFastAccessFactory m_Factory;
  ChangeEventList m_events;
  DbMtQueue<LoggedRecord> m_cnfQueue;

  std::atomic<bool> m_Shutdown{false};
  std::atomic<bool> m_DbNtfClientRunning{false};
  std::atomic<bool> m_DbNtfServerRunning{false};

  // The client of the current subscription, owned by the listener; Shutdown stops it.
  std::mutex m_clientLock;
  CDBNotifyClient* m_dbNotifyClient = nullptr;  // guarded by m_clientLock

  // Started and joined by the configuration thread only.
  std::thread m_listener;
  std::thread m_monitor;
  std::atomic<bool> m_listenerEnded{true};
  std::atomic<bool> m_monitorEnded{true};

  std::mutex m_sleepLock;  // with m_sleepWake, lets Shutdown cut the resubscribe wait short
  std::condition_variable m_sleepWake;
};
