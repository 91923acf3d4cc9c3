// The service URL elements of a phone (directory, messages, information, services,
// authentication, idle, proxy and their secure forms): from the device's own row with the
// enterprise parameters filling empty columns, or, without a row, the enterprise form that the
// parameter cache keeps. Nameless: the elements land in the element that holds it. Runs on the
// building thread; reads copied rows and the URL and parameter caches.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class QTFTPDB_QUILLON;

class CXMLQuillon : public CXMLElement {
 public:
  ~CXMLQuillon() override = default;

  // The URLs of the device, whatever its model.
  void BuildFromId(const std::string& deviceId);
  // The URLs of the device of model enumeration `model`: eight only for legacy models.
  void BuildFromId(const std::string& deviceId, int model);
  void BuildFromRecord(const QTFTPDB_QUILLON& tcRow);
  void BuildFromRecord(const QTFTPDB_QUILLON& tcRow, int model);
  // The URLs from the enterprise parameters alone; the secure ones unless `isLegacy`.
  void BuildEnterpriseParamsOnlyString(bool isLegacy);

  // Models 7, 8, 9, 431, 30008 and 30019, which take no secure URLs.
  static bool isLegacyModel(int model);

 private:
  void buildFromId(const std::string& deviceId, const int* model);
  void buildFromRecord(const QTFTPDB_QUILLON& tcRow, bool legacy);
};
