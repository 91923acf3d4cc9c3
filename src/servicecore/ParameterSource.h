// The service's parameters as the areas below the service see them: the source interface (the
// builders' parameter cache implements it for the service), the names of the parameters the
// service reads with the one query that loads them (the builders' cache runs the same query),
// the values of "BuildCNFType" and the copy of the auto-registration protocol. Any thread.
#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <string>

// The values of the parameter "BuildCNFType": which legacy files a build writes.
enum CNF_BUILD_TYPE { CNF_BUILD_NONE = 0, CNF_BUILD_SELECTIVE = 1, CNF_BUILD_ALL = 2 };

// The service's copy of "AutoRegistrationPhoneProtocol" (0 or 11), set by each read of its
// parameters (configuration thread) and read directly by the builders of the default file.
extern std::atomic<long> AutoRegPhoneProtocol;

// Where parameter values come from: by name (any letter case), the stored text, "" when it is
// stored empty, nothing when it is stored nowhere. clear() makes the next lookup reload.
// Throws what its database throws (odbc::SQLException).
class ParameterSource {
 public:
  virtual ~ParameterSource() = default;
  virtual void clear() = 0;
  virtual std::optional<std::string> find(const std::string& name) = 0;
};
using ParameterSourcePtr = std::unique_ptr<ParameterSource>;

struct ParameterNames {
  // The name lists the parameter cache loads, and their quoted forms for its query, in lower
  // case: the query compares names without regard to letter case.
  static const std::array<std::string, 15>& serviceParams();
  static const std::array<std::string, 7>& sdlserviceParams();
  static const std::array<std::string, 96>& entParams();
  static const std::string& monitoredParams();
  static const std::string& sdlMonitoredParams();
  // The one query that loads them: this node's and the enterprise node's rows, the runtime trace
  // rows and the stored defaults of the names without a row. Each "?" is this node's id, bound.
  static std::string parameterQuery();
  static constexpr int kNodeIdPlaces = 2;
};
