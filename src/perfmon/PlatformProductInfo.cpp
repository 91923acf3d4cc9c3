// The store's questions passed on to the platform's product-information library.
#include "perfmon/PlatformProductInfo.h"

#include "platform/ProductInformation.h"

namespace perfmon {

std::optional<std::string> PlatformProductInfo::firstProduct() {
  const char* const* products = platform::getProducts();
  if (products[0] == nullptr) {
    return std::nullopt;
  }
  return std::string(products[0]);
}

bool PlatformProductInfo::isDeployedCoresident() { return platform::isDeployedCoresident() == 1; }

bool PlatformProductInfo::isDeployedStandalone() { return platform::isDeployedStandalone() == 1; }

}  // namespace perfmon
