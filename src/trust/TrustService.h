// The trust area as the service sees it: the signer of files signed on the fly and the
// trust-list operations (FileSigning), the trust-list update after the first full build
// (TrustListUpdater), and the service's side of the update (TrustListHost over the service
// object). The daemon installs them in place of the stand-ins at start-up. Signing from any
// thread; the rest on the configuration thread.
#pragma once

#include <functional>
#include <memory>

#include "service/ServiceHooks.h"
#include "servicecore/FileSigning.h"
#include "trust/ITLFileUpdate.h"

class CServiceModule;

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
class TrustListUpdate : public TrustListUpdater {
 public:
  // TrustListUpdater
  void update(bool forceRegenITL) override;

 private:
  bool m_flagsLoaded = false;  // configuration thread only
};

// TrustListHost over the running service: its file cache and throttle, the TFTP transfer and
// HTTP connection counts, the alarm, the host's names.
class ServiceTrustListHost : public TrustListHost {
 public:
  ServiceTrustListHost(CServiceModule& service, std::function<long()> transfersInProgress);

  // TrustListHost
  tftp::TFTPCache* cache() override;
  bool servingIdle() override;
  void throttle() override;
  void listen() override;
  void regenerated() override;
  std::string hostName() override;
  std::string domainName() override;

 private:
  CServiceModule& m_service;
  const std::function<long()> m_transfersInProgress;
};

// Starts the envelope writer with the current signer; traces when it cannot.
void startEnvelopeWriter(bool itlSigner);
