// libFuzzer target for the change-notification path: any text as it may arrive from the change
// log goes through the entry (record checks, table lookup, large-column completion without a
// database, the table's change application) and the mapping of the applied change to rebuild
// events; the event list is drained after each input. Built only with -DQTFTP_FUZZ=ON and
// clang; single-threaded.
#include <cstddef>
#include <cstdint>
#include <string>

#include "imdb/CDBString.h"
#include "imdb/XMLString.h"
#include "notify/CQtftpChangeNotifyServer.h"
#include "notify/QTFTPDB_CNFEntry.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static CQtftpChangeNotifyServer server;
  static const bool registered = [] {
    for (int i = 0; i < QTFTPDB_LASTCNFTableIndex; ++i) {
      qtftpdb_cnfentry_register_cnf_cbfunc(static_cast<QTFTPDB_CNFTableIndex>(i),
                                           &CQtftpChangeNotifyServer::cnfCbFunc);
    }
    return true;
  }();
  (void)registered;
  const std::string text(reinterpret_cast<const char*>(data), size);
  QTFTPDB_XMLString record;
  record.setString(text);
  std::string error;
  // No factory: a large column that would be re-read stays empty.
  QTFTPDB_CNFEntry::instance().changeNotificationHandler(record, &server, nullptr, error);
  // The mapping also on the raw text, as a record that skipped the entry's checks.
  CDBString raw(text);
  server.ProcessChangeNotification(raw);
  CHANGE_NOTIFY type{};
  CNF_BUILD_INFO info;
  CNF_OFFCLUSTER_INFO ocInfo;
  while (server.GetEvent(type, info, ocInfo)) {
  }
  return 0;
}
