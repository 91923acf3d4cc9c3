// Small pieces shared by the gateway, media-resource and port elements: the vendor
// configuration element that carries stored XML verbatim, and the sorted port list of a device.
// Any thread; no state.
#pragma once

#include <string>

#include "imdb/Table.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "xml/CXMLElement.h"
#include "xml/SortRows.h"

// Appends `vendorConfig` holding `xml` as ready text: the device's or port's own configuration
// XML, which the format carries unchanged.
void PutVendorConfig(CXMLElement& parent, const std::string& xml);

class QTFTPDB_DEVICE;

// Device protocols the gateway documents test.
inline constexpr int kDeviceProtocolStation = 0;
inline constexpr int kDeviceProtocolDigitalAccessPri = 1;
inline constexpr int kDeviceProtocolAnalogAccess = 3;
inline constexpr int kDeviceProtocolDigitalAccessT1 = 4;
inline constexpr int kDeviceProtocolDigitalAccessBri = 10;
inline constexpr int kDeviceProtocolSip = 11;
inline constexpr int kDeviceProtocolDigitalAccessE1R2 = 18;
inline constexpr int kDeviceProtocolNotSpecified = 99;

// The identity leaves of a gateway or media-resource device: `name`, `description`, then the
// enumeration elements `product`, `model`, `class`, `protocol`, `protocolSide`.
void PutDeviceIdentity(CXMLElement& device, const QTFTPDB_DEVICE& row);

// Appends a nameless child carrying `fragment` as ready text (an empty fragment writes nothing).
void PutFragment(CXMLElement& parent, const std::string& fragment);

// Appends the enumeration element `Element` of `id`.
template <class Element>
void PutEnumeration(CXMLElement& parent, long id) {
  Element element;
  element.BuildFromId(id);
  parent.PutChild(element);
}

// "true" or "false".
inline const char* boolText(bool value) { return value ? "true" : "false"; }

// `list` named "ports" with one Port element per row of device `id`, by port number. No rows:
// `notFound` is traced with the id and the element stays an empty `ports`.
template <class Port, class Table, class List, class Row>
void BuildPortList(CXMLElement& list, const std::string& id, const Table& table,
                   bool (*less)(const Row&, const Row&), const char* notFound) {
  list.PutName("ports");
  if (id.empty()) {
    return;
  }
  List rows;
  if (!table.build_list_given_fkdevice(id, rows, nullptr, nullptr, QTFTPDB_CLEAR)) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT, notFound, id.c_str());
    return;
  }
  sortRows(rows, less);
  for (const Row& row : rows) {
    Port port;
    port.BuildFromRecord(row);
    list.PutChild(port);
  }
}
