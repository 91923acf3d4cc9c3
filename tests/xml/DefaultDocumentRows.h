// The in-memory rows the default device document reads, for its own tests and for the builder's
// default-file test: the voice publisher's node "n1" ("pub.example"), the auto-registration
// server group "tg1" and its servers on that node, global settings and model names. Used on the
// test's thread before the document is built.
#pragma once

#include <string>

#include "generated/imdb/deviceautoreg.h"
#include "generated/imdb/globalsetting.h"
#include "generated/imdb/processnode.h"
#include "generated/imdb/telvane.h"
#include "generated/imdb/telvanegroup.h"
#include "generated/imdb/telvanegroupmember.h"
#include "generated/imdb/typemodel.h"
#include "xml/InMemoryTables.h"

namespace qtftp::test::defaultdoc {

// The publisher's node and the group flagged as the TFTP default, without members.
inline void addPublisherAndGroup() {
  QTFTPDB_PROCESSNODE node;
  node.pkid_m = "n1";
  node.name_m = "pub.example";
  node.tkprocessnoderole_m = 1;
  put(qtftpdb_get_processnode_table(), node);
  QTFTPDB_TELVANEGROUP group;
  group.pkid_m = "tg1";
  group.tftpdefault_m = true;
  put(qtftpdb_get_telvanegroup_table(), group);
}

// Server `pkid` on `node` as a member of "tg1"; with an auto-registration row when asked.
inline void addServer(const std::string& pkid, int priority, bool autoregRow, bool enabled,
                      const std::string& node = "n1") {
  QTFTPDB_TELVANEGROUPMEMBER member;
  member.pkid_m = "m-" + pkid;
  member.fktelvanegroup_m = interned("tg1");
  member.fktelvane_m = interned(pkid);
  member.priority_m = priority;
  put(qtftpdb_get_telvanegroupmember_table(), member);
  QTFTPDB_TELVANE server;
  server.pkid_m = pkid;
  server.fkprocessnode_m = interned(node);
  put(qtftpdb_get_telvane_table(), server);
  if (autoregRow) {
    QTFTPDB_DEVICEAUTOREG row;
    row.pkid_m = "ar-" + pkid;
    row.fktelvane_m = interned(pkid);
    row.enable_m = enabled;
    put(qtftpdb_get_deviceautoreg_table(), row);
  }
}

inline void addGlobalSetting(int setting, const std::string& value) {
  QTFTPDB_GLOBALSETTING row;
  row.pkid_m = "gs" + std::to_string(setting);
  row.tkglobalsetting_m = setting;
  row.settingvalue_m = value;
  put(qtftpdb_get_globalsetting_table(), row);
}

inline void addModelName(int model, const std::string& name) {
  QTFTPDB_TYPEMODEL row;
  row.enum_m = model;
  row.name_m = name;
  put(qtftpdb_get_typemodel_table(), row);
}

}  // namespace qtftp::test::defaultdoc
