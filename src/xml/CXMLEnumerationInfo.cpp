// The enumeration elements that differ from the common form: maximum ports, encoding, trunk.
#include "xml/CXMLEnumerationInfo.h"

#include "generated/imdb/typetrunk.h"
#include "generated/imdb/typetrunkdirection.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"

// Shared entry trace of the enumeration elements; the id is cast to int to match the %d format.
void traceEnumerationBuild(const char* className, long id) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "%s::BuildFromId(%d)", className,
         static_cast<int>(id));
}

void CXMLMaxPorts::BuildFromId(long id) {
  traceEnumerationBuild("CXMLMaxPorts", id);
  PutName("maxPorts");
  QTFTPDB_TYPEPRODUCT row;
  // The product table is keyed by the same int cast of the id; with no row the maxPorts element is
  // written without a value.
  if (qtftpdb_get_typeproduct_row_given_typeproduct_enum(static_cast<int>(id), row)) {
    PutValue(stringFromLong(row.maxports_m));
  }
}

void CXMLEncodeInfo::BuildFromId(long id) {
  traceEnumerationBuild("CXMLEncodeInfo", id);
  PutName("encode");
  // Only 0 maps to A-law; every other code, negative ones included, gives u-law.
  PutValue(id != 0 ? "u-law" : "A-law");
}

void CXMLTrunkInfo::BuildFromId(long t, long d) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "CXMLTrunkInfo::BuildFromId(), Trunk[%d], Direction[%d]", static_cast<int>(t),
         static_cast<int>(d));
  PutName("trunk");
  QTFTPDB_TYPETRUNK trunk;
  // Each leaf is always written; a missing trunk or direction row gives an empty leaf rather than
  // none, so both children keep their places.
  PutChild("kind", qtftpdb_get_typetrunk_row_given_typetrunk_enum(static_cast<int>(t), trunk)
                       ? trunk.name_m
                       : std::string());
  QTFTPDB_TYPETRUNKDIRECTION direction;
  PutChild("direction", qtftpdb_get_typetrunkdirection_row_given_typetrunkdirection_enum(
                            static_cast<int>(d), direction)
                            ? direction.name_m
                            : std::string());
}
