// The builders' start-up facts, given to the process-wide members of Global.
#include "daemon/DaemonBuilderFacts.h"

#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "xml/Global.h"

void DaemonBuilderFacts::loadGatewayDefaults() {
  try {
    Global::getAxg2400Defaults();
  } catch (const odbc::SQLException& e) {
    // The gateway's files then go without their defaults; the service starts all the same.
    tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_ERROR, "AXG2400 defaults could not be read: [%d][%s]",
           e.getErrorCode(), e.what());
  }
}

void DaemonBuilderFacts::hostKnown(const std::string& hostName) {
  Global::set_local_host_name(hostName);
  Global::IsUpgradeFromPreRookmoor();
}

void DaemonBuilderFacts::tablesLoaded(bool rollBackToPreRookmoor) {
  Global::Get_pub_host_name();
  Global::setRollbackToPreRookmoorFlag(rollBackToPreRookmoor ? "T" : "F");
}
