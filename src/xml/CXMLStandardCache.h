// The keyed cache of one kind of group fragment: the first request for a key builds a T with
// T::BuildFromId(key), writes its text and keeps it; later requests get the kept text until the
// full build clears the cache. T is a builder of the phone documents, named only where the
// cache object is used. Any thread: the map is read and written under pkid_Mutex, never held
// while building, and texts are handed out as copies so that a clear cannot pull one from
// under a builder.
#pragma once

#include <map>
#include <mutex>
#include <sstream>
#include <string>

#include "xml/CXMLElement.h"

template <class T>
class CXMLStandardCache {
 public:
  CXMLStandardCache() = default;
  virtual ~CXMLStandardCache() = default;
  CXMLStandardCache(const CXMLStandardCache&) = delete;
  CXMLStandardCache& operator=(const CXMLStandardCache&) = delete;

  // The fragment of `pkid` (keys compare exactly). Two threads that miss the same key both
  // build; the text stored first is the one both get. A build that throws stores nothing.
  std::string GetXML(const std::string& pkid) {
    {
      std::scoped_lock guard(pkid_Mutex);
      const auto it = m_Cache.find(pkid);
      if (it != m_Cache.end()) {
        return it->second;
      }
    }
    T element;
    element.BuildFromId(pkid);
    std::string text = textOf(element);
    std::scoped_lock guard(pkid_Mutex);
    return m_Cache.emplace(pkid, std::move(text)).first->second;
  }

  // The one fragment of a cache without key (T::BuildFromDatabase), built on first use.
  std::string GetXML() {
    {
      std::scoped_lock guard(pkid_Mutex);
      if (!m_xml.empty()) {
        return m_xml;
      }
    }
    T element;
    element.BuildFromDatabase();
    std::string text = textOf(element);
    std::scoped_lock guard(pkid_Mutex);
    if (m_xml.empty()) {
      m_xml = std::move(text);
    }
    return m_xml;
  }

  void Clear() {
    std::scoped_lock guard(pkid_Mutex);
    m_Cache.clear();
    m_xml.clear();
  }

 private:
  static std::string textOf(const CXMLElement& element) {
    std::ostringstream os;
    os << &element;
    return os.str();
  }

  std::mutex pkid_Mutex;
  std::map<std::string, std::string> m_Cache;  // guarded by pkid_Mutex
  std::string m_xml;                           // guarded by pkid_Mutex
};
