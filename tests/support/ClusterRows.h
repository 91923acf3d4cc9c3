// Builders of the in-memory rows of a small cluster, for the tests that fill the tables by hand:
// process nodes and their services, call-control servers, server groups and their members,
// device pools, devices with their templates, buttons, lines and users, product capabilities
// and enumeration rows. Each builder returns a row holding its key, its links (interned as the
// loader interns them) and the values it is given, every other column at its default; a test
// sets what else it needs and puts the row into its table with `add`.
#pragma once

#include <string>

#include "generated/imdb/device.h"
#include "generated/imdb/devicenumplanmap.h"
#include "generated/imdb/devicepool.h"
#include "generated/imdb/enduser.h"
#include "generated/imdb/enduserdevicemap.h"
#include "generated/imdb/numplan.h"
#include "generated/imdb/phonebutton.h"
#include "generated/imdb/phonetemplate.h"
#include "generated/imdb/processnode.h"
#include "generated/imdb/processnodeservice.h"
#include "generated/imdb/productsupportsfeature.h"
#include "generated/imdb/telvane.h"
#include "generated/imdb/telvanegroup.h"
#include "generated/imdb/telvanegroupmember.h"
#include "xml/InMemoryTables.h"

namespace qtftp::test::rows {

// A link to the row keyed `pkid`; an empty key links nothing.
inline const std::string* key(const std::string& pkid) { return interned(pkid); }

// The servers.

inline QTFTPDB_PROCESSNODE processNode(const std::string& pkid, const std::string& name) {
  QTFTPDB_PROCESSNODE row;
  row.pkid_m = pkid;
  row.name_m = name;
  return row;
}

inline QTFTPDB_PROCESSNODESERVICE nodeService(const std::string& pkid, const std::string& node,
                                              int service, bool active) {
  QTFTPDB_PROCESSNODESERVICE row;
  row.pkid_m = pkid;
  row.fkprocessnode_m = key(node);
  row.tkservice_m = service;
  row.isactive_m = active;
  return row;
}

// A call-control server on the process node `node`.
inline QTFTPDB_TELVANE server(const std::string& pkid, const std::string& node) {
  QTFTPDB_TELVANE row;
  row.pkid_m = pkid;
  row.fkprocessnode_m = key(node);
  return row;
}

inline QTFTPDB_TELVANEGROUP serverGroup(const std::string& pkid, const std::string& name) {
  QTFTPDB_TELVANEGROUP row;
  row.pkid_m = pkid;
  row.name_m = name;
  return row;
}

inline QTFTPDB_TELVANEGROUPMEMBER groupMember(const std::string& pkid, const std::string& group,
                                              const std::string& server, int priority) {
  QTFTPDB_TELVANEGROUPMEMBER row;
  row.pkid_m = pkid;
  row.fktelvanegroup_m = key(group);
  row.fktelvane_m = key(server);
  row.priority_m = priority;
  return row;
}

// A device pool served by the server group `serverGroup`.
inline QTFTPDB_DEVICEPOOL devicePool(const std::string& pkid, const std::string& name = "",
                                     const std::string& serverGroup = "") {
  QTFTPDB_DEVICEPOOL row;
  row.pkid_m = pkid;
  row.name_m = name;
  row.fktelvanegroup_m = key(serverGroup);
  return row;
}

// The devices.

inline QTFTPDB_DEVICE device(const std::string& pkid, const std::string& name, int tkclass,
                             int model = 0, int product = 0, int protocol = 0) {
  QTFTPDB_DEVICE row;
  row.pkid_m = pkid;
  row.name_m = name;
  row.tkclass_m = tkclass;
  row.tkmodel_m = model;
  row.tkproduct_m = product;
  row.tkdeviceprotocol_m = protocol;
  return row;
}

inline QTFTPDB_PHONETEMPLATE phoneTemplate(const std::string& pkid, const std::string& name,
                                           int buttons) {
  QTFTPDB_PHONETEMPLATE row;
  row.pkid_m = pkid;
  row.name_m = name;
  row.numofbuttons_m = buttons;
  return row;
}

// Button `num` of the template `tmpl`, keyed "<tmpl>-b<num>".
inline QTFTPDB_PHONEBUTTON button(const std::string& tmpl, int num, int feature, int paramn1) {
  QTFTPDB_PHONEBUTTON row;
  row.pkid_m = tmpl + "-b" + std::to_string(num);
  row.fkphonetemplate_m = key(tmpl);
  row.buttonnum_m = num;
  row.tkfeature_m = feature;
  row.paramn1_m = paramn1;
  return row;
}

inline QTFTPDB_NUMPLAN numPlan(const std::string& pkid, const std::string& dn) {
  QTFTPDB_NUMPLAN row;
  row.pkid_m = pkid;
  row.dnorpattern_m = dn;
  return row;
}

// Line `index` of the device: the number `numplan` on it.
inline QTFTPDB_DEVICENUMPLANMAP deviceLine(const std::string& pkid, const std::string& device,
                                           const std::string& numplan, int index) {
  QTFTPDB_DEVICENUMPLANMAP row;
  row.pkid_m = pkid;
  row.fkdevice_m = key(device);
  row.fknumplan_m = key(numplan);
  row.numplanindex_m = index;
  return row;
}

inline QTFTPDB_ENDUSER endUser(const std::string& pkid, const std::string& userid) {
  QTFTPDB_ENDUSER row;
  row.pkid_m = pkid;
  row.userid_m = userid;
  return row;
}

// The user `user` associated with the device in the way `association` names.
inline QTFTPDB_ENDUSERDEVICEMAP userDevice(const std::string& pkid, const std::string& device,
                                           const std::string& user, int association) {
  QTFTPDB_ENDUSERDEVICEMAP row;
  row.pkid_m = pkid;
  row.fkdevice_m = key(device);
  row.fkenduser_m = key(user);
  row.tkuserassociation_m = association;
  return row;
}

// What a product and model support with a protocol: one feature, with its parameter.
inline QTFTPDB_PRODUCTSUPPORTSFEATURE productFeature(int enumValue, int product, int model,
                                                     int protocol, int feature,
                                                     const std::string& param = "") {
  QTFTPDB_PRODUCTSUPPORTSFEATURE row;
  row.enum_m = enumValue;
  row.tkproduct_m = product;
  row.tkmodel_m = model;
  row.tkdeviceprotocol_m = protocol;
  row.tksupportsfeature_m = feature;
  row.param_m = param;
  return row;
}

// Puts a row into its table.
inline void add(const QTFTPDB_PROCESSNODE& row) { put(qtftpdb_get_processnode_table(), row); }
inline void add(const QTFTPDB_PROCESSNODESERVICE& row) {
  put(qtftpdb_get_processnodeservice_table(), row);
}
inline void add(const QTFTPDB_TELVANE& row) { put(qtftpdb_get_telvane_table(), row); }
inline void add(const QTFTPDB_TELVANEGROUP& row) { put(qtftpdb_get_telvanegroup_table(), row); }
inline void add(const QTFTPDB_TELVANEGROUPMEMBER& row) {
  put(qtftpdb_get_telvanegroupmember_table(), row);
}
inline void add(const QTFTPDB_DEVICEPOOL& row) { put(qtftpdb_get_devicepool_table(), row); }
inline void add(const QTFTPDB_DEVICE& row) { put(qtftpdb_get_device_table(), row); }
inline void add(const QTFTPDB_PHONETEMPLATE& row) { put(qtftpdb_get_phonetemplate_table(), row); }
inline void add(const QTFTPDB_PHONEBUTTON& row) { put(qtftpdb_get_phonebutton_table(), row); }
inline void add(const QTFTPDB_NUMPLAN& row) { put(qtftpdb_get_numplan_table(), row); }
inline void add(const QTFTPDB_DEVICENUMPLANMAP& row) {
  put(qtftpdb_get_devicenumplanmap_table(), row);
}
inline void add(const QTFTPDB_ENDUSER& row) { put(qtftpdb_get_enduser_table(), row); }
inline void add(const QTFTPDB_ENDUSERDEVICEMAP& row) {
  put(qtftpdb_get_enduserdevicemap_table(), row);
}
inline void add(const QTFTPDB_PRODUCTSUPPORTSFEATURE& row) {
  put(qtftpdb_get_productsupportsfeature_table(), row);
}

// The digest user of a SIP phone: "alice-digest" (key "u2", map "eudm1") with its password in
// its stored form, associated with the device for digest authentication (association 3).
inline void addDigestUser(const std::string& device, const std::string& storedPassword) {
  QTFTPDB_ENDUSER user = endUser("u2", "alice-digest");
  user.passwordreverse_m = storedPassword;
  add(user);
  add(userDevice("eudm1", device, "u2", 3));
}

// Puts the enumeration row `value` named `name` into an enumeration table.
template <class Row, class List, class Key, class Derived>
void addEnumeration(QTFTPDB_TABLE_IMPL<Row, List, Key, Derived>& table, int value,
                    const std::string& name) {
  Row row;
  row.enum_m = value;
  row.name_m = name;
  put(table, row);
}

}  // namespace qtftp::test::rows
