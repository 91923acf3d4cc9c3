// The service and enterprise parameters by name, loaded with one query on first use and kept
// until the service re-reads its configuration (Clear), and the two phone-service URL fragments
// built from them. One object, CXMLStatic::XMLEnterpriseParamsCache; read by the configuration
// thread and every building thread. The load and the clear run under map_Mutex and publish a
// new map, never changed afterwards; a lookup reads the map its thread saw last while the
// cache's version says it is still the current one, so the many lookups of a device build take
// no lock. The fragments are kept under their read-write lock (never held with map_Mutex).
#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>

#include "servicecore/RWLock.h"
#include "xml/CXMLElement.h"

class CXMLQuillon;

class CXMLEnterpriseParamsCache {
 public:
  using EnterpriseParamMap = std::map<std::string, std::string>;

  CXMLEnterpriseParamsCache();

  // The value text, or the empty text when the loaded parameters hold no such name. Names
  // compare without regard to case.
  std::string GetString(std::string name);
  // A value as a leading signed decimal number (0 when it starts with none); `defaultvalue`
  // when the parameter is stored empty or not at all.
  int GetInt(std::string name, int defaultvalue);
  // A value as a hexadecimal number after its two-character "0x" prefix (0 when nothing
  // follows the prefix); `defaultvalue` when stored empty or not at all.
  unsigned long GetLong(std::string name, unsigned long defaultvalue);

  // The value text; nothing when the loaded parameters hold no such name.
  std::optional<std::string> Find(std::string name);

  // Empties the parameters and then the fragments; the next lookup loads again.
  void Clear();

  // The phone-service URL fragment (with the secure URLs, or without them for legacy phones):
  // the text of a nameless Quillon filled by BuildEnterpriseParamsOnlyString(legacy), built on
  // first use after start or Clear. The builder class is a phone builder; naming it here as a
  // default template argument leaves the call to the callers' side.
  template <class Quillon = CXMLQuillon>
  void GetQuillonXML(std::string& out) {
    fragment<Quillon>(m_quillonXML, false, out);
  }
  template <class Quillon = CXMLQuillon>
  void GetLegacyQuillonXML(std::string& out) {
    fragment<Quillon>(m_legacyQuillonXML, true, out);
  }

  // The query text of the load, with one "?" for each place of this node's id.
  static std::string query();

 private:
  using ParamsPtr = std::shared_ptr<const EnterpriseParamMap>;

  // Loads the map unless loaded; true when it holds a completed load. With map_Mutex held.
  bool CacheEnterpriseParams();
  // The current map, loaded first when needed; the calling thread keeps it alive until its
  // next call.
  const EnterpriseParamMap& params();
  // The value of `name` (lower case) after loading if needed; false when absent.
  bool find(const std::string& name, std::string& value);

  template <class Quillon>
  void fragment(std::string& cached, bool legacy, std::string& out) {
    {
      RWLockReadGuard read(lock);
      if (!cached.empty()) {
        out = cached;
        return;
      }
    }
    // Built outside the lock: the builder reads parameters through this cache.
    Quillon element;
    element.BuildEnterpriseParamsOnlyString(legacy);
    std::ostringstream os;
    os << static_cast<const CXMLElement*>(&element);
    RWLockWriteGuard write(lock);
    if (cached.empty()) {
      cached = os.str();
    }
    out = cached;
  }

  std::mutex map_Mutex;
  ParamsPtr m_EnterpriseParams;  // guarded by map_Mutex; null until loaded and after Clear
  // Set to a value no cache had before whenever m_EnterpriseParams changes (under map_Mutex);
  // read without the lock by lookups.
  std::atomic<std::uint64_t> m_version;

  RWLock lock;
  std::string m_quillonXML;        // guarded by lock
  std::string m_legacyQuillonXML;  // guarded by lock
};
