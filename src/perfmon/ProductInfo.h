// What the counter store asks of the node's product and deployment information (which product
// runs here, co-resident or not) to filter the categories of the store index. The daemon installs
// the platform's library (PlatformProductInfo) at start-up; until one is installed the store
// treats the information as unavailable and uses the default profile (0). Install it before the
// first statsInit; the store reads it under its init mutex.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace perfmon {

class ProductInfo {
 public:
  virtual ~ProductInfo() = default;
  // The first installed product's name (which may be empty), or nothing when none is installed.
  virtual std::optional<std::string> firstProduct() = 0;
  virtual bool isDeployedCoresident() = 0;
  virtual bool isDeployedStandalone() = 0;
};
using ProductInfoPtr = std::unique_ptr<ProductInfo>;

void setProductInfo(ProductInfoPtr info);
ProductInfo* productInfo();

}  // namespace perfmon
