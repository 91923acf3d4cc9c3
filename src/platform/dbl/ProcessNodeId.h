// dbl::util::ProcessNodeId: the key (pkid) of this server's row in the configuration
// database's table processnode, found by the node's name: this host's name as gethostname()
// gives it (the full name first, then its part before the first dot), or the name given.
// Names compare without regard to letter case. No row leaves the key empty (callers then use
// the text "NULL"); a failed lookup throws ProcessNodeIdException. Read through the default
// data source (Connector.h). Any thread; the object is immutable after construction.
#pragma once

#include <string>
#include <utility>

namespace dbl::util {

class ProcessNodeIdException {
 public:
  enum Code { kHostNameUnavailable = 1, kDatabaseFailure = 2 };

  ProcessNodeIdException(int code, std::string text) : code(code), text(std::move(text)) {}
  int getCode() const { return code; }
  const std::string& getMessage() const { return text; }
  const char* what() const noexcept { return text.c_str(); }

  int code;
  std::string text;
};

class ProcessNodeId {
 public:
  // `nodeName` null: this host's name.
  explicit ProcessNodeId(const char* nodeName = nullptr);

  // The key, or "" when no process node has the name.
  const std::string& str() const { return m_id; }
  const std::string& id() const { return m_id; }
  bool empty() const { return m_id.empty(); }

 private:
  std::string m_id;
};

}  // namespace dbl::util
