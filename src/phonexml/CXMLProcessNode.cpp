// The process node element.
#include "phonexml/CXMLProcessNode.h"

#include "generated/imdb/processnode.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"

void CXMLProcessNode::BuildFromId(const std::string& id) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CXMLProcessNode::BuildFromId(%s)", id.c_str());
  PutName("processNode");
  QTFTPDB_PROCESSNODE node;
  // The name is already set, so an empty id or a missing row still gives the empty "processNode".
  // For a found row, name is always written, while description and MAC are written only when
  // non-empty.
  if (id.empty() || !qtftpdb_get_processnode_row_given_processnode_pkid(id, node)) {
    return;
  }
  PutAttribute("uuid", toMSString(node.pkid_m));
  PutChild("name", node.name_m);
  if (!node.description_m.empty()) {
    PutChild("description", node.description_m);
  }
  if (!node.mac_m.empty()) {
    PutChild("mac", node.mac_m);
  }
}
