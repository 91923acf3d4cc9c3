// The cluster's software version, read from the in-memory component-version table: the version
// text of the component "master" with its build number joined by a hyphen. Used by the HTTP
// version answer and the cluster manager; any thread (the table lookup takes the database lock).
#pragma once

#include <string>

#include "generated/imdb/componentversion.h"

// Accepts the rows of the component "master" (exact, letter case counts); the filter that
// getVersionInformation hands to the table's list builder. `key`, `stop` and `user` are unused.
bool getMasterVersionRow(const QTFTPDB_COMPONENTVERSION& row, const QTFTPDB_COMPONENTVERSION& key,
                         bool& stop, void* user);

// The version of the first master row in key order, its first "(" made "-" and its last
// character (the closing ")") dropped: "7.0.2.10000(31)" gives "7.0.2.10000-31". false with
// `version` unchanged when no master row exists; false when the result is empty.
bool getVersionInformation(std::string& version);
