// The gateway build's own device bundle.
#include "xml/GatewayDeviceRecords.h"

namespace {

// The service's bundle constants: VPN client feature, SIP protocol, cross-cluster class and
// model, and the two SIP models that read the text configuration file.
constexpr int kSupportFeatureVpnClient = 101;
constexpr int kDeviceProtocolSip = 11;
constexpr int kClassEmcc = 249;
constexpr int kModelEmcc = 15;
constexpr int kModelP405 = 7;
constexpr int kModelP412 = 8;

}  // namespace

GatewayDeviceRecords::GatewayDeviceRecords()
    : QTFTPDB_DeviceVersionRecords(kSupportFeatureVpnClient, kDeviceProtocolSip, kClassEmcc,
                                   kModelEmcc, kModelP405, kModelP412) {}

bool GatewayDeviceRecords::load(const std::string& id) {
  if (id.empty()) {
    return false;
  }
  reset();
  loadDevice(id);
  return m_is_device;
}
