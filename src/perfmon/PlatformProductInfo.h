// The counter store's product information taken from the platform's product-information library
// (platform/ProductInformation.h): the deployment flags and the first installed product. The
// daemon installs one with setProductInfo at start-up; the store asks it under its init mutex.
#pragma once

#include "perfmon/ProductInfo.h"

namespace perfmon {

class PlatformProductInfo : public ProductInfo {
 public:
  // perfmon::ProductInfo
  std::optional<std::string> firstProduct() override;
  bool isDeployedCoresident() override;
  bool isDeployedStandalone() override;
};

}  // namespace perfmon
