// The installed product-information source (see ProductInfo.h).
#include "perfmon/ProductInfo.h"

namespace perfmon {

namespace {
ProductInfoPtr& installed() {
  static ProductInfoPtr info;
  return info;
}
}  // namespace

void setProductInfo(ProductInfoPtr info) { installed() = std::move(info); }

ProductInfo* productInfo() { return installed().get(); }

}  // namespace perfmon
