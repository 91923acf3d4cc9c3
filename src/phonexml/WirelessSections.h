// The wireless LAN and hotspot sections of a Wi-Fi capable phone, added straight to the phone
// document's root element (never cached, since they carry decrypted keys). The phone document
// calls them for models with the matching feature and a chosen pkid. Runs on the building
// thread; reads copied rows only.
#pragma once

#include <string>

class CXMLElement;

namespace phonexml {

// Adds "WirelessLANProfileGroup" of the group `wpid` to `phone`; nothing when the group is
// missing. `devid` names the device in the trace.
void GetWLANProfileGroup(CXMLElement& phone, const std::string& devid, const std::string& wpid);
// Adds "WiFiHotspotProfile" of the profile `whspid` to `phone`, with empty values when the
// profile is missing. `devid` names the device in the trace.
void GetWifiHotspotProfile(CXMLElement& phone, const std::string& devid, const std::string& whspid);

}  // namespace phonexml
