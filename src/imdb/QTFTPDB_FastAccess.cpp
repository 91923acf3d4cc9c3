// The do-nothing base cursor: every table it reads is empty.
#include "imdb/QTFTPDB_FastAccess.h"

QTFTPDB_FastAccess::~QTFTPDB_FastAccess() = default;

void QTFTPDB_FastAccess::SelectCustom(const std::string&) {}
bool QTFTPDB_FastAccess::execute(const std::string&) { return false; }
// -1 is the documented failure value, so every update reads as failed.
int QTFTPDB_FastAccess::executeUpdate(const std::string&) { return -1; }
// Always at the end, so a reader's row loop ends before its first row.
bool QTFTPDB_FastAccess::IsEOF() const { return true; }
void QTFTPDB_FastAccess::MoveNext() {}
std::string QTFTPDB_FastAccess::getGuid(const std::string&) const { return ""; }
std::string QTFTPDB_FastAccess::getString(const std::string&) const { return ""; }
int QTFTPDB_FastAccess::getInt(const std::string&) const { return 0; }
bool QTFTPDB_FastAccess::getBool(const std::string&) const { return false; }
// The getters give empty, zero or false, and no value is ever reported as null.
bool QTFTPDB_FastAccess::wasNull() const { return false; }
