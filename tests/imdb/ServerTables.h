// The eleven tables of the cluster's servers, nodes, configuration and features, by name and
// registry index, for the tests that go over all of them.
#pragma once

#include <utility>

#include "generated/imdb/Registry.h"

namespace qtftp::test {

inline constexpr std::pair<const char*, QTFTPDB_AllTableIndex> kServerTables[] = {
    {"telvane", qtftpdb_table_telvane_e},
    {"telvanegroup", qtftpdb_table_telvanegroup_e},
    {"telvanegroupmember", qtftpdb_table_telvanegroupmember_e},
    {"processnode", qtftpdb_table_processnode_e},
    {"processnodeservice", qtftpdb_table_processnodeservice_e},
    {"processconfig", qtftpdb_table_processconfig_e},
    {"alarmconfig", qtftpdb_table_alarmconfig_e},
    {"componentversion", qtftpdb_table_componentversion_e},
    {"deviceautoreg", qtftpdb_table_deviceautoreg_e},
    {"globalsetting", qtftpdb_table_globalsetting_e},
    {"featureconfig", qtftpdb_table_featureconfig_e},
};

}  // namespace qtftp::test
