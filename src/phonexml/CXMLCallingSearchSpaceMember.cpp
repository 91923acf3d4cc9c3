// One member of a calling search space.
#include "phonexml/CXMLCallingSearchSpaceMember.h"

#include "generated/imdb/callingsearchspacemember.h"
#include "phonexml/CXMLRoutePartition.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"
#include "xml/CXMLStatic.h"

void CXMLCallingSearchSpaceMember::BuildFromRecord(
    const QTFTPDB_CALLINGSEARCHSPACEMEMBER& cssmRow) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLCallingSearchSpaceMember::BuildFromRecord()");
  PutName("member");
  // The routing order travels in this attribute as the row's sortorder_m, not in the member's
  // position among its siblings.
  PutAttribute("index", stringFromLong(cssmRow.sortorder_m));
  // Members that name the same partition all paste the same cached partition fragment, keyed by
  // the member's partition reference.
  NewChild()->PutXML(CXMLStatic::XMLRoutePartitionCache.GetXML(*cssmRow.fkroutepartition_m));
}
