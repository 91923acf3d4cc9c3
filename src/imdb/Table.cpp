// Index-key helpers shared by the generated tables; see Table.h.
#include "imdb/Table.h"

namespace {
constexpr size_t kCompositeKeyMax = 1023;
}

std::string qtftpdb_composite_key(std::initializer_list<std::string> fields) {
  std::string key;
  bool first = true;
  for (const std::string& field : fields) {
    if (!first) {
      key += ':';
    }
    key += field;
    first = false;
  }
  const size_t separators = fields.size() > 0 ? fields.size() - 1 : 0;
  // The one-field form treats a lone ":" as empty too.
  if (key == std::string(separators, ':') || (fields.size() == 1 && key == ":")) {
    key.clear();
  }
  if (key.size() > kCompositeKeyMax) {
    key.resize(kCompositeKeyMax);
  }
  QTFTPDB_UTIL::toLower(key);
  return key;
}

std::string qtftpdb_lower_key(const std::string& value) {
  std::string key = value;
  QTFTPDB_UTIL::toLower(key);
  return key;
}
