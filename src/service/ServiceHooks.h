// The service's calls into areas that are built on their own (change notification, bulk load,
// builders, trust lists, OAuth keys, TFTP and HTTP serving), each through a small interface in
// the service's own terms. ServiceHooks holds one of each; notBuiltYet() gives stand-ins that do
// nothing, say so once in the trace and let start-up go on. Called from the configuration
// thread (and the main thread for the descriptor hand-off and the stop request).
#pragma once

#include <memory>
#include <string>

#include "http/DynamicFileServices.h"
#include "notify/ChangeEvents.h"
#include "servicecore/DeviceLookups.h"

// Change-notification server: a listener queues changes, a monitor applies them and queues the
// rebuild events that the configuration thread takes one by one.
class ChangeNotifyServer {
 public:
  virtual ~ChangeNotifyServer() = default;
  virtual bool startListener() = 0;
  virtual bool clientRunning() = 0;
  // Applies the changes queued while the tables loaded; returns how many there were.
  virtual int consumePendingChanges() = 0;
  virtual bool startMonitor() = 0;
  // Both the listener and the monitor run.
  virtual bool running() = 0;
  // true when the restart failed.
  virtual bool restart() = 0;
  virtual void shutdown() = 0;
  // Whether a rebuild event for this key waits (TFTP request workers).
  virtual bool hasWaitingEvent(const std::string& /*pkid*/) { return false; }
  // The oldest waiting rebuild event; false when none waits.
  virtual bool getEvent(CHANGE_NOTIFY& /*type*/, CNF_BUILD_INFO& /*info*/,
                        CNF_OFFCLUSTER_INFO& /*ocInfo*/) {
    return false;
  }
};
using ChangeNotifyServerPtr = std::unique_ptr<ChangeNotifyServer>;

// The in-memory tables and what depends on them being loaded.
class TableLoader {
 public:
  virtual ~TableLoader() = default;
  virtual void loadAll() = 0;
};
using TableLoaderPtr = std::unique_ptr<TableLoader>;

// Full configuration builds; false when the build failed.
class FileBuilder {
 public:
  virtual ~FileBuilder() = default;
  virtual bool buildAll() = 0;
};
using FileBuilderPtr = std::unique_ptr<FileBuilder>;

// The trust-list update with the recovery signer: after the first full build, and forced when
// the database asks for the files to be generated again.
class TrustListUpdater {
 public:
  virtual ~TrustListUpdater() = default;
  virtual void update(bool forceRegenITL) = 0;
};
using TrustListUpdaterPtr = std::unique_ptr<TrustListUpdater>;

// The builders' process-wide facts that the service gives them as it starts: the analog
// gateway's defaults (before the tables load), this host's name and the upgrade decision, and,
// once the tables are loaded, the publisher's name and the roll-back parameter's copy.
class BuilderFacts {
 public:
  virtual ~BuilderFacts() = default;
  virtual void loadGatewayDefaults() = 0;
  virtual void hostKnown(const std::string& hostName) = 0;
  virtual void tablesLoaded(bool rollBackToPreRookmoor) = 0;
};
using BuilderFactsPtr = std::unique_ptr<BuilderFacts>;

// TFTP serving: listening, its supervision and the hand-off of ready transfer sockets.
class TftpServing {
 public:
  virtual ~TftpServing() = default;
  virtual bool listen(const std::string& ipv4, const std::string& ipv6, bool enableIpv6) = 0;
  virtual void checkListen(bool enableIpv6) = 0;
  virtual void updateDSCP(bool enableIpv6) = 0;
  virtual void stopListen() = 0;
  // Main thread: a transfer socket is ready (descriptor > 0).
  virtual void socketReady(int fd) = 0;
  // Main thread: more transfer sockets found ready right after socketReady; their workers may
  // wait for the wakeQueued that ends the lot.
  virtual void socketQueued(int fd) { socketReady(fd); }
  virtual void wakeQueued() {}
  // Main thread: the real-time signal queue overflowed (SIGIO); readiness may have been lost.
  virtual void readinessLost() = 0;
  // Timer thread: TFTP requests admitted and not yet ended ("RequestsInProgress").
  [[nodiscard]] virtual long transfersInProgress() { return 0; }
};
using TftpServingPtr = std::unique_ptr<TftpServing>;

// HTTP serving: whether a server will report that it listens (the configuration thread waits
// for that report before the first build), its start on the engine thread once the runtime runs,
// the throttle pair around trust-list and cache updates, and its stop at shut-down. Each request
// answers false when no server runs to take it.
class HttpServing {
 public:
  virtual ~HttpServing() = default;
  virtual bool willListen() = 0;
  virtual bool start(bool enableIpv6) = 0;
  virtual bool throttle() = 0;
  virtual bool listen() = 0;
  virtual bool stop() = 0;
};
using HttpServingPtr = std::unique_ptr<HttpServing>;

struct ServiceHooks {
  ChangeNotifyServerPtr notify;
  TableLoaderPtr tables;
  FileBuilderPtr builder;
  TrustListUpdaterPtr trustList;
  BuilderFactsPtr builderFacts;
  TftpServingPtr tftp;
  HttpServingPtr http;
  // The device tables as request routing reads them (TFTP and HTTP).
  DeviceLookupsPtr deviceLookups;
  // The soft-client files the HTTP dynamic-file builders serve; null: none (the HTTP area's
  // stand-in answers "not found").
  SoftClientProfilesPtr softClients;

  static ServiceHooks notBuiltYet();
};
