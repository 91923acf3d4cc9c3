// dbl::ConnectorPub: the publisher connection, the one that writes to the configuration
// database (setting "publisherdsn" of the hive "dbl", see Connector.h). Same use as Connector.
#pragma once

#include "platform/dbl/Connector.h"

namespace dbl {

class ConnectorPub : public Connector {
 public:
  explicit ConnectorPub(int commitPolicy = ROLLBACK_UNCOMMITTED_TRANSACTION)
      : Connector(publisherDsn(), commitPolicy) {}
};

}  // namespace dbl
