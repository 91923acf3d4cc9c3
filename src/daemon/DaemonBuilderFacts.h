// The builders' start-up facts as the daemon gives them: the analog gateway's defaults, this
// host's name with the upgrade decision, the publisher's name and the roll-back flag. Only the
// daemon links the builders, so this class is part of qtftpd, not of the service library.
#pragma once

#include <string>

#include "service/ServiceHooks.h"

class DaemonBuilderFacts : public BuilderFacts {
 public:
  // BuilderFacts
  void loadGatewayDefaults() override;
  void hostKnown(const std::string& hostName) override;
  void tablesLoaded(bool rollBackToPreRookmoor) override;
};
