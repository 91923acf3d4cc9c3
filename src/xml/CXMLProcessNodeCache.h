// The node that runs the active CAPF service: its host name, IPv6 name and IPv4 address,
// looked for once until the full build clears the cache (a search that found nothing is not
// repeated either). One object, CXMLStatic::XMLProcessNodeCache; read by the builders and by the
// TFTP and HTTP serving threads, so the members are read and filled under one mutex and handed
// out as copies.
#pragma once

#include <mutex>
#include <string>

class CXMLProcessNodeCache {
 public:
  CXMLProcessNodeCache() = default;
  virtual ~CXMLProcessNodeCache() = default;
  CXMLProcessNodeCache(const CXMLProcessNodeCache&) = delete;
  CXMLProcessNodeCache& operator=(const CXMLProcessNodeCache&) = delete;

  // The name of the process node `pkid`, or the empty text; reads the table on every call.
  std::string GetName(const std::string& pkid);
  // The host name of the active CAPF node, or the empty text.
  std::string GetActiveCAPFNode();
  std::string GetActiveCAPFNodeIPv6Addr();
  // Its IPv4 address in host byte order; 0 when there is none or the name does not resolve.
  unsigned long GetActiveCAPFNodeIP();
  void Clear();

 private:
  // With m_lock held.
  void lookUp();

  std::mutex m_lock;
  // All below guarded by m_lock.
  std::string m_ActiveCAPFNode;
  std::string m_ActiveCAPFNodeIPv6Addr;
  unsigned long m_ActiveCAPFNodeIP = 0;
  bool m_cached = false;
};
