// The SIP phone parameters that are not in the database: one fixed set for the text
// configuration file of SIP models 7 and 8 (pre-rendered as file lines, which the SIP text
// writer appends) and one for every other SIP phone (element names of the XML device file,
// read by name by the phone sections). Both instances are made on first request and never
// change afterwards, so any thread may read them without a lock.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

struct CnfParam {
  CnfParam(std::string name, std::string value) : pName(std::move(name)), pVal(std::move(value)) {}
  std::string pName;
  std::string pVal;
};

// Size in bytes of the buffer of the pre-rendered lines.
inline constexpr int maxBufLenForQuillon = 2048;

class HardCodeCache {
 public:
  using HardCodeMap = std::map<std::string, std::string>;

  // Null unless `p` is 11 (SIP); the set of models 7 and 8, or the one set of every other model
  // (which keeps the model of its first request). Each is made once, on its first request.
  static HardCodeCache* instance(int m, int p);

  HardCodeCache(int m, int p);
  ~HardCodeCache() = default;
  HardCodeCache(const HardCodeCache&) = delete;
  HardCodeCache& operator=(const HardCodeCache&) = delete;

  // The stored value of `pName`; the shared empty text, with a trace, for an unknown name.
  const std::string& getParam(const std::string& pName) const;
  // For the set of models 7 and 8: copies the lines with their NUL into `buf` (at least
  // maxBufLenForQuillon bytes) and sets `len` to their length. Otherwise leaves both alone.
  void getCnfBuf(unsigned char* buf, unsigned short& len) const;
  // Stores the pair (replacing an earlier value of the name) and, for models 7 and 8, appends
  // its file line when it fits; true when stored.
  bool insertParam(const std::string& pName, const std::string& pVal);

  int model() const { return m_model; }
  int protocol() const { return m_protocol; }

 private:
  struct CnfBuf {
    std::unique_ptr<unsigned char[]> buf;  // maxBufLenForQuillon bytes, NUL-terminated text
    unsigned short len = 0;                // without the NUL
  };
  bool isTextFileSet() const { return cnfBuf.buf != nullptr; }

  // Constant after construction.
  HardCodeMap m_cache;
  int m_model;
  int m_protocol;
  CnfBuf cnfBuf;
};
