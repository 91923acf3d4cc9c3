// The product and model feature questions over the product-supports-feature table and the two
// model lists built from it once.
#include "xml/CProductSupportsFeature.h"

#include "generated/imdb/productsupportsfeature.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

RWLock CProductSupportsFeature::cacheLock;
ConfigList CProductSupportsFeature::m_configNotSupportedCache;
ConfigList CProductSupportsFeature::m_configNotSupportedXMLDefaultCache;

namespace {

const char* foundText(bool found) { return found ? "Found" : "Not Found"; }

using Selects = bool (*)(const QTFTPDB_PRODUCTSUPPORTSFEATURE&);

// The list of `cache`, built by walking the table by row number when it is empty. The walk runs
// under the write lock; a second caller that found the list empty too waits and then finds it
// filled, so the entries are appended once.
void modelList(RWLock& lock, ConfigList& cache, ConfigList& out, Selects selects,
               const char* name) {
  {
    // Checks under the read lock first, so an already filled list is copied without blocking other
    // readers.
    RWLockReadGuard read(lock);
    if (!cache.empty()) {
      out = cache;
      return;
    }
  }
  // Checks again under the write lock, because another caller may have filled the list between the
  // two locks. If no row is selected, the list stays empty and every call walks the table again.
  RWLockWriteGuard write(lock);
  if (cache.empty()) {
    auto& table = qtftpdb_get_productsupportsfeature_table();
    const int rows = table.size();
    for (int ith = 1; ith <= rows; ++ith) {
      QTFTPDB_PRODUCTSUPPORTSFEATURE row;
      if (!table.find_ith_record(ith, row)) {
        tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
               "CProductSupportsFeature::%s(), *** ith[%d] Record Not Found ***", name, ith);
        continue;
      }
      if (selects(row)) {
        // Each entry keeps the row's model, device protocol and parameter text.
        cache.push_back({row.tkmodel_m, row.tkdeviceprotocol_m, row.param_m});
      }
    }
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "CProductSupportsFeature::%s(), Total[%d]", name,
           static_cast<int>(cache.size()));
  }
  // The copy is taken while the write lock is still held, so `out` matches the filled list.
  out = cache;
}

}  // namespace

// True only when the lookup succeeds and also yields at least one row.
bool CProductSupportsFeature::ProductSupportsFeature(int product, int feature, int protocol) {
  QTFTPDB_PRODUCTSUPPORTSFEATURE_LIST rows;
  const bool found = qtftpdb_get_productsupportsfeature_table()
                         .build_list_given_mfi_tkproduct_tkdeviceprotocol_tksupportsfeature(
                             product, protocol, feature, rows, nullptr, nullptr, QTFTPDB_CLEAR) &&
                     rows.begin() != rows.end();
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "CProductSupportsFeature::ProductSupportsFeature(P[%d] F[%d] P[%d]), %s", product, feature,
         protocol, foundText(found));
  return found;
}

// Same test as ProductSupportsFeature, but keyed by model instead of product.
bool CProductSupportsFeature::ModelSupportsFeature(int model, int feature, int protocol) {
  QTFTPDB_PRODUCTSUPPORTSFEATURE_LIST rows;
  const bool found = qtftpdb_get_productsupportsfeature_table()
                         .build_list_given_mfi_tkmodel_tkdeviceprotocol_tksupportsfeature(
                             model, protocol, feature, rows, nullptr, nullptr, QTFTPDB_CLEAR) &&
                     rows.begin() != rows.end();
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "CProductSupportsFeature::ModelSupportsFeature(M[%d] F[%d] P[%d]), %s", model, feature,
         protocol, foundText(found));
  return found;
}

bool CProductSupportsFeature::ProductSupportsExpansionFeature(int product, int protocol) {
  static constexpr struct {
    int feature;
    const char* name;
  } kExpansion[] = {{kSupportsExpansionModule, "SUPPORTS_FEATURE_EXPANSION_MODULE"},
                    {kSupportsLumod, "SUPPORTS_FEATURE_LUMOD"},
                    {kSupportsVomod36, "SUPPORTS_FEATURE_VOMOD_36"},
                    {kSupportsTimod36, "SUPPORTS_FEATURE_TIMOD_36"}};
  // Tests the four expansion features in table order and stops at the first that is supported,
  // tracing its name.
  for (const auto& e : kExpansion) {
    if (ProductSupportsFeature(product, e.feature, protocol)) {
      tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "%s", e.name);
      return true;
    }
  }
  return false;
}

// Returns the first matching row's parameter, or empty when there is none. The lookup's result is
// not checked; only the rows it yields are read.
std::string CProductSupportsFeature::GetParam(int product, int model, int feature, int protocol) {
  QTFTPDB_PRODUCTSUPPORTSFEATURE_LIST rows;
  qtftpdb_get_productsupportsfeature_table()
      .build_list_given_mfi_tkproduct_tkmodel_tkdeviceprotocol_tksupportsfeature(
          product, model, protocol, feature, rows, nullptr, nullptr, QTFTPDB_CLEAR);
  std::string param;
  int matches = 0;
  for (const QTFTPDB_PRODUCTSUPPORTSFEATURE& row : rows) {
    // Only the first row sets `param`. Later rows are counted, and their number is traced when it
    // is more than one.
    if (matches++ == 0) {
      param = row.param_m;
    }
  }
  if (matches > 1) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
           "CProductSupportsFeature::GetParam(P[%d] M[%d] P[%d] F[%d]), Found (%d)Matches", product,
           model, protocol, feature, matches);
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "CProductSupportsFeature::GetParam(P[%d] M[%d] P[%d] F[%d]), Found[%s]", product, model,
         protocol, feature, param.c_str());
  return param;
}

void CProductSupportsFeature::GetNotSupportedModels(ConfigList& out) {
  modelList(
      cacheLock, m_configNotSupportedCache, out,
      [](const QTFTPDB_PRODUCTSUPPORTSFEATURE& row) {
        // Selects rows for the types-of-config-files feature whose parameter is exactly the text
        // "0".
        return row.tksupportsfeature_m == kSupportsTypesOfTftpConfigFiles && row.param_m == "0";
      },
      "GetNotSupportedModels");
}

void CProductSupportsFeature::GetNotSupportedXMLDefaultModels(ConfigList& out) {
  modelList(
      cacheLock, m_configNotSupportedXMLDefaultCache, out,
      [](const QTFTPDB_PRODUCTSUPPORTSFEATURE& row) {
        // Selects legacy-device and KEM-matrix rows whatever their parameter. This list shares
        // cacheLock with the other one.
        return row.tksupportsfeature_m == kSupportsLegacyDevice ||
               row.tksupportsfeature_m == kSupportsKemMatrix;
      },
      "GetNotSupportedXMLDefaultModels");
}
