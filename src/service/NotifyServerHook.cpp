// The service side of change notification: the host answers the server from the service object,
// the hook drives the server for the configuration thread (see NotifyServerHook.h).
#include "service/NotifyServerHook.h"

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "service/CServiceModule.h"
#include "service/IMDBLoad.h"
#include "servicecore/FileBuilding.h"

// The service module's changeEventsQueued is what wakes the configuration thread once the listener
// has queued changes.
void ServiceNotifyHost::changesQueued() { m_module.changeEventsQueued(); }

bool ServiceNotifyHost::clusterIsSecure() { return CServiceModule::m_bClusterIsSecure.load(); }

void ServiceNotifyHost::buildCAConfig() { fileBuilding().BuildandInsertCAConfig(); }

// RefreshIMDB installs the table lock hooks first and re-reads rows only for table id 104; any
// other id is traced and ignored.
void ServiceNotifyHost::refreshIMDB(int tableId, const std::string& whereClause) {
  RefreshIMDB(tableId, whereClause);
}

void ServiceNotifyHost::handleException(const odbc::SQLException& e) {
  m_module.handleException(e);
}

void ServiceNotifyHost::handleException() { m_module.handleException(); }

// The host is moved into the server, which keeps it from then on; the hook keeps only a reference
// to the server.
NotifyServerHook::NotifyServerHook(CQtftpChangeNotifyServer& server, ChangeNotifyHostPtr host)
    : m_server(server) {
  m_server.setHost(std::move(host));
}

bool NotifyServerHook::startListener() { return m_server.StartDbNotifyListenerThread(); }

bool NotifyServerHook::clientRunning() { return m_server.clientRunning(); }

// The count is read before the consume, so the result is how many changes were waiting beforehand;
// read afterwards it would report what remained.
int NotifyServerHook::consumePendingChanges() {
  const int waiting = static_cast<int>(m_server.pendingChanges());
  m_server.ConsumePendingChanges();
  return waiting;
}

bool NotifyServerHook::startMonitor() { return m_server.StartDbNotifyMonitorThread(); }

// Both the listener side and the monitor side must run.
bool NotifyServerHook::running() { return m_server.clientRunning() && m_server.serverRunning(); }

// The interface answers true when the restart failed, so the server's Restart result is inverted.
bool NotifyServerHook::restart() { return !m_server.Restart(); }

void NotifyServerHook::shutdown() { m_server.Shutdown(); }

bool NotifyServerHook::hasWaitingEvent(const std::string& pkid) {
  return m_server.HasWaitingEvent(pkid);
}

bool NotifyServerHook::getEvent(CHANGE_NOTIFY& type, CNF_BUILD_INFO& info,
                                CNF_OFFCLUSTER_INFO& ocInfo) {
  return m_server.GetEvent(type, info, ocInfo);
}
