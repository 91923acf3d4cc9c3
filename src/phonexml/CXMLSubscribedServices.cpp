// The subscribed services list.
#include "phonexml/CXMLSubscribedServices.h"

#include "generated/imdb/quillonsubscribedservice.h"
#include "phonexml/CXMLSubscribedService.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

void CXMLSubscribedServices::BuildFromId(const std::string& fkDevice) {
  // Named first, so every early return below still leaves a "services" element with no children.
  PutName("services");
  // An empty device id skips the lookup; the trace then shows an empty argument.
  if (fkDevice.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, "CXMLSubscribedServices::BuildFromId(%s)",
           fkDevice.c_str());
    return;
  }
  QTFTPDB_QUILLONSUBSCRIBEDSERVICE_LIST list;
  // A failed lookup and an empty result are handled the same way: the list stays without children.
  if (!qtftpdb_get_quillonsubscribedservice_table().build_list_given_fkdevice(
          fkDevice, list, nullptr, nullptr, QTFTPDB_CLEAR) ||
      list.empty()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "CXMLSubscribedServices::BuildFromId(%s),  *** quillonsubscribedservice Record not "
           "Found ***",
           fkDevice.c_str());
    return;
  }
  for (const QTFTPDB_QUILLONSUBSCRIBEDSERVICE& row : list) {
    // Each row is built into its own service element and then added as a child, keeping the list's
    // order.
    CXMLSubscribedService service;
    service.BuildFromRecord(row);
    PutChild(service);
  }
}
