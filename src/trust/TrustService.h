// The trust area as the service sees it: the signer of files signed on the fly and the
// trust-list operations (FileSigning) and the trust-list update after the first full build. The
// daemon installs them in place of the stand-ins at start-up, with the service's side of the
// update (its TrustListHost). Signing from any thread; the rest on the configuration thread.
#pragma once

#include <memory>

#include "servicecore/FileSigning.h"
#include "trust/ITLFileUpdate.h"

class TrustService : public FileSigning {
 public:
  explicit TrustService(TrustListHostPtr host);

  // FileSigning
  int SignTFTPFile(const std::string& fileName, int fd, std::span<const unsigned char> content,
                   SignedImage& image, bool includeEncHdr, int sslPortNumber,
                   bool servePlainConfig) override;
  bool envelopeWriterStart(bool isITLsign) override;
  void envelopeWriterStop() override;
  void updateITLFile(bool force) override;
  void itlFileFlagsLoad() override;
  void setITLRecoveryFileFlag(int flag) override;

 private:
  // Constant after construction.
  const TrustListHostPtr m_host;
  ITLFileUpdate m_update;
};

// The update after the first full build: signed with the trust-list recovery key, then the
// ordinary signer back for every other file. The caller holds serving off around it.
class TrustListUpdate {
 public:
  void update(bool forceRegenITL);

 private:
  bool m_flagsLoaded = false;  // configuration thread only
};

// Starts the envelope writer with the current signer; traces when it cannot.
void startEnvelopeWriter(bool itlSigner);
