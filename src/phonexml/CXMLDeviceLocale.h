// The device's effective network locale: its own country, else that of the pool it roams in or
// its home pool, else the enterprise default. Runs on the building thread; reads the device's
// bundle, copied rows and the parameter cache.
#pragma once

#include "xml/CXMLElement.h"

class QTFTPDB_DeviceVersionRecords;

class CXMLDeviceLocale : public CXMLElement {
 public:
  ~CXMLDeviceLocale() override = default;

  // Adds a nameless child holding "networkLocale" of the device's country; the country used,
  // or a value not above 0 (and no "networkLocale") when none is found.
  long BuildDeviceNetworkLocaleFromRecord(const QTFTPDB_DeviceVersionRecords& dRec);
};
