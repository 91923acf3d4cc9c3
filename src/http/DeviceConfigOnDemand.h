// The device branch of the dynamic-file builders: takes a requested name for a device's
// configuration file, derives the device, refuses what must not be served, decides whether the
// device may have its full configuration (bearer tokens), applies the HTTPS rules, has the
// builder build the file into buffers of this request and answers from them. Called by
// ServeDynamicFile on a builder's thread; device builds of all builders run one at a time.
#pragma once

#include <optional>
#include <string>

#include "http/DynamicFileServices.h"
#include "servicecore/FileSignals.h"

class DeviceConfigOnDemand {
 public:
  explicit DeviceConfigOnDemand(DynamicFileServices& services) : m_services(services) {}

  // The answer, or nothing when the request goes back to the common lookup (no device owns the
  // name, or a JSON trust-list type).
  std::optional<FileResponseInfo> serve(const FileRequestInfo& request,
                                        const std::string& workingName);

 private:
  struct Device {
    std::string name;  // lower case, as derived
    std::string pkid;
    RequestedFileType type = FILE_INVALID;
  };
  // The three lengths the builder fills (its contract in service/FileBuilding.h).
  struct Lengths {
    long sgnBuffLen = 0;
    long encBuffLen = 0;
    long plainTxtLen = 0;
  };
  // Outcome of the full-configuration rules: the grant, or the refusal to answer.
  struct Grant {
    bool serveFullConfig = false;
    std::optional<FileResponseInfo> refusal;
  };

  std::optional<Device> derive(const std::string& workingName);
  std::optional<FileResponseInfo> serveDefault(const FileRequestInfo& request,
                                               const std::string& workingName,
                                               const Device& device);
  std::optional<FileResponseInfo> serveDevice(const FileRequestInfo& request,
                                              const std::string& workingName, const Device& device);
  Grant decideFullConfig(const FileRequestInfo& request, const std::string& workingName,
                         const Device& device, int model, const DeviceBuildList& list);
  std::optional<FileResponseInfo> answerFromBuffers(const FileRequestInfo& request,
                                                    const std::string& workingName,
                                                    RequestedFileType type,
                                                    const CNFFileBuffer& buffers,
                                                    const Lengths& lengths);

  DynamicFileServices& m_services;
};
