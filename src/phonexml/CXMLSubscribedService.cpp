// One subscribed service.
#include "phonexml/CXMLSubscribedService.h"

#include "generated/imdb/quillonsubscribedservice.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"

// Children are written in call order: name, url, quillonService, urlButtonIndex, then the optional
// urlLabel.
void CXMLSubscribedService::BuildFromRecord(const QTFTPDB_QUILLONSUBSCRIBEDSERVICE& tssRow) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, "CXMLSubscribedServices::BuildFromRecord()");
  PutName("service");
  // The row's pkid goes through toMSString before it becomes the "uuid" attribute.
  PutAttribute("uuid", toMSString(tssRow.pkid_m));
  PutChild("name", tssRow.servicename_m);
  PutChild("url", tssRow.serviceurl_m);
  CXMLElement* quillonService = NewChild();
  quillonService->PutName("quillonService");
  // The nested "quillonService" carries only a uuid attribute, taken from the row's service
  // reference, which is dereferenced here.
  quillonService->PutAttribute("uuid", toMSString(*tssRow.fkquillonservice_m));
  PutChild("urlButtonIndex", stringFromLong(tssRow.urlbuttonindex_m));
  // An empty label leaves out "urlLabel" altogether rather than writing an empty element.
  if (!tssRow.urllabel_m.empty()) {
    PutChild("urlLabel", tssRow.urllabel_m);
  }
}
