// Stand-ins for the areas the service calls that are not part of this build: each does nothing
// and writes one trace line the first time it is asked, so a run shows what it lacks.
#include "service/ServiceHooks.h"

#include <atomic>

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

namespace {

// One trace line per stand-in and process.
class OnceNote {
 public:
  explicit OnceNote(const char* what) : m_what(what) {}
  // exchange returns the previous value, so only the first caller on any thread sees false and
  // writes the line; every later call does nothing.
  void say() {
    if (!m_said.exchange(true)) {
      tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_SIGNIFICANT, "%s is not part of this build; skipped",
             m_what);
    }
  }

 private:
  // Only the pointer is kept; each one passed in this file is a string literal.
  const char* const m_what;
  std::atomic<bool> m_said{false};
};

class AbsentChangeNotify : public ChangeNotifyServer {
 public:
  // ChangeNotifyServer
  bool startListener() override {
    // Answers true so that start-up carries on as though the listener had started.
    m_note.say();
    return true;
  }
  bool clientRunning() override { return true; }
  // No changes are ever pending, so the configuration thread has nothing to apply.
  int consumePendingChanges() override { return 0; }
  bool startMonitor() override { return true; }
  bool running() override { return true; }
  // False here means the restart succeeded, per the interface's inverted sense.
  bool restart() override { return false; }
  void shutdown() override {}

 private:
  OnceNote m_note{"change notification"};
};

class AbsentTables : public TableLoader {
 public:
  // TableLoader
  void loadAll() override { m_note.say(); }

 private:
  OnceNote m_note{"the bulk load of the in-memory tables"};
};

class AbsentBuilder : public FileBuilder {
 public:
  // FileBuilder
  bool buildAll() override {
    m_note.say();
    return true;
  }

 private:
  OnceNote m_note{"the configuration file build"};
};

class AbsentBuilderFacts : public BuilderFacts {
 public:
  // BuilderFacts
  void loadGatewayDefaults() override { m_note.say(); }
  // Silent: these calls write no trace line.
  void hostKnown(const std::string&) override {}
  void tablesLoaded(bool) override {}

 private:
  OnceNote m_note{"the builders' start-up facts"};
};

class AbsentTrustList : public TrustListUpdater {
 public:
  // TrustListUpdater
  void update(bool) override { m_note.say(); }

 private:
  OnceNote m_note{"the trust-list update"};
};

class AbsentTftp : public TftpServing {
 public:
  // TftpServing
  bool listen(const std::string&, const std::string&, bool) override {
    // Reports listening as successful so that start-up continues.
    m_note.say();
    return true;
  }
  void checkListen(bool) override {}
  void updateDSCP(bool) override {}
  void stopListen() override {}
  // Ready descriptors are traced once and otherwise ignored.
  void socketReady(int) override { m_note.say(); }
  void readinessLost() override {}

 private:
  OnceNote m_note{"TFTP serving"};
};

class AbsentHttp : public HttpServing {
 public:
  // HttpServing
  bool willListen() override {
    // False tells the configuration thread not to wait for a listen report before the first build.
    m_note.say();
    return false;
  }
  // Each request answers false because no server runs to take it.
  bool start(bool) override { return false; }
  bool throttle() override { return false; }
  bool listen() override { return false; }
  bool stop() override { return false; }

 private:
  OnceNote m_note{"the HTTP server"};
};

}  // namespace

// Fills every hook except softClients, which stays null; the HTTP area reads null as having no
// soft-client files.
ServiceHooks ServiceHooks::notBuiltYet() {
  ServiceHooks hooks;
  hooks.notify = std::make_unique<AbsentChangeNotify>();
  hooks.tables = std::make_unique<AbsentTables>();
  hooks.builder = std::make_unique<AbsentBuilder>();
  hooks.trustList = std::make_unique<AbsentTrustList>();
  hooks.builderFacts = std::make_unique<AbsentBuilderFacts>();
  hooks.tftp = std::make_unique<AbsentTftp>();
  hooks.http = std::make_unique<AbsentHttp>();
  hooks.deviceLookups = std::make_unique<NoDeviceLookups>();
  return hooks;
}
