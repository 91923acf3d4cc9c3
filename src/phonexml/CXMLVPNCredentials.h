// The "credentials" of a VPN group: the hash kind and the certificate hashes of its gateways,
// numbered from 1 across all gateways (in priority order) and certificates (in pkid order).
// Runs on the building thread; reads copied rows.
#pragma once

#include <string>

#include "xml/CXMLElement.h"

class CXMLVPNCredentials : public CXMLElement {
 public:
  ~CXMLVPNCredentials() override = default;

  void BuildFromId(const std::string& id);
  // Adds the hashes of every certificate of the gateway `id`.
  void BuildFromLocationCertificateMap(const std::string& id, int& counter);
  // Adds "certHash<n>" for each hash of the certificate `id`, advancing `counter`.
  void BuildFromCertificateHashMap(const std::string& id, int& counter);
};
