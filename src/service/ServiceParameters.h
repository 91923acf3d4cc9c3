// The service's parameters: the table of the 102 parameters the service object copies from the
// cache (kind, default, the work a change asks for; the names the cache loads are
// ParameterNames'). read() applies one full read and returns the work bits; the held values are
// read by any thread through the accessors (one mutex guards them). Written by the
// configuration thread only.
#pragma once

#include <array>
#include <cstddef>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "servicecore/ParameterSource.h"

// The service's start-up and change state; the CHANGE values are bits of the work to do.
enum E_ConfigState : int {
  VIRIZUDU_STATE_CHANGE_NOACTION = 0,
  VIRIZUDU_STATE_CHANGE_RESTART = 1,
  VIRIZUDU_STATE_CHANGE_REBUILD = 2,
  VIRIZUDU_STATE_WAIT = 4,
  VIRIZUDU_STATE_ERROR = 8,
  VIRIZUDU_STATE_CHANGE_TRACE = 16,
  VIRIZUDU_STATE_CHANGE_DSCP = 32,
};

inline constexpr unsigned DefaultServingCount = 500;

// The name lists and their query are ParameterNames'.
class ServiceParameters : public ParameterNames {
 public:
  enum class Kind { Int, Long, Bool, Text };
  // How the read value is stored and compared, for the two parameters that map it.
  enum class Mapping { None, BuildCnfType, AutoRegProtocol };
  struct Spec {
    const char* name;
    char list;  // 'S' service, 'E' enterprise, 'T' runtime trace
    Kind kind;
    long defaultValue;  // Int, Long and Bool (0/1); Text defaults are empty
    int changeBits;     // E_ConfigState bits a change adds; 0 = traced only
    Mapping mapping;
  };
  static constexpr std::size_t kCount = 102;
  static const std::array<Spec, kCount>& table();
  // Index of `name` in table() (exact spelling), or kCount.
  static std::size_t indexOf(const char* name);

  // The diagnostic printout of the service and enterprise lists with their stored texts; stops
  // adding names once the text passes bufsize - 256 and never writes past bufsize (the text
  // ends with a NUL). Returns the characters written; 0 for a null buf or bufsize below 1.
  static int ParamListPrint(ParameterSource& source, char* buf, int bufsize);

  // Starts with the values the service starts with: every number 0 and text empty, except
  // BuildCNFType 1, MaximumServingThreadCount 500 and ExitOnException true.
  ServiceParameters();

  // Reads every parameter in table order, keeps the new values and adds to `state` the bits of
  // each change (a trace line per change). Throws what the source throws; values read before
  // the failure stay, as do their bits.
  void read(ParameterSource& source, int& state);

  // The summary lines traced after a read (label and value in brackets), in their fixed order;
  // `folder` is the TFTP folder.
  std::vector<std::string> summary(const std::string& folder) const;

  long number(std::size_t index) const;
  long number(const char* name) const { return number(indexOf(name)); }
  std::string text(std::size_t index) const;
  std::string text(const char* name) const { return text(indexOf(name)); }
  bool flag(const char* name) const { return number(name) != 0; }

 private:
  struct Value {
    long number = 0;
    std::string text;
  };
  // Reads one parameter; true when it differs from the held value.
  bool readOne(std::size_t index, ParameterSource& source);

  mutable std::mutex m_lock;
  std::array<Value, kCount> m_values;  // guarded by m_lock
};

// Parameter source over the configuration database: one query on a new connection loads every
// listed name of this node, the enterprise node and the runtime trace rows, and the stored
// defaults of the names without a row. Used by the configuration thread only.
class DatabaseParameterSource : public ParameterSource {
 public:
  explicit DatabaseParameterSource(std::string nodeId);

  // ParameterSource
  void clear() override;
  std::optional<std::string> find(const std::string& name) override;

 private:
  void load();

  const std::string m_nodeId;
  bool m_loaded = false;
  std::map<std::string, std::string> m_rows;  // lower-cased name -> value
};
