// The soft-client configuration file of a service-profile detail, built on HTTP request into the
// request's build buffer and never signed or cached. HTTP serving threads; reads tables only.
#pragma once

#include <optional>
#include <string>

#include "http/DynamicFileServices.h"

class QTFTPDB_UCSERVICEPROFILEDETAIL;
struct CNFFileBuffer;

// The soft-client XML of spdRow into cnfBuff's XML buffer; *xmlLen its length. A null cnfBuff
// builds nothing and leaves *xmlLen as it is. The buffer's overflow reaches the caller.
void BuildParlexConfig(CNFFileBuffer* cnfBuff, long* xmlLen,
                       const QTFTPDB_UCSERVICEPROFILEDETAIL& spdRow);

// The HTTP area's soft-client seam: the first detail row (in key order) of the soft-client
// configuration service for the requested service profile, built with BuildParlexConfig.
class SoftClientConfigProfiles : public SoftClientProfiles {
 public:
  // SoftClientProfiles
  std::optional<long> buildParlexConfig(const std::string& profileId,
                                        CNFFileBuffer& buffers) override;
};
