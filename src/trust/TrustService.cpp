/*
 * Adapts the file-signing interface to the signing functions and to EnvelopeWriter's process-wide
 * state. SignTFTPFile signs into a local buffer and hands the result out as a shared copy.
 * envelopeWriterStart and startEnvelopeWriter set EnvelopeWriter::isITLsign before starting the
 * writer, so the flag must be set before any stop and start. TrustListUpdate::update starts the
 * trust-list signer, runs the update, then restarts the ordinary signer.
 */
#include "trust/TrustService.h"

#include <cstring>
#include <memory>
#include <vector>

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "trust/EnvelopeWriter.h"
#include "trust/ITLFileFlags.h"
#include "trust/TFTPFileSigning.h"

namespace {

constexpr SDI_SystemBitType kError = SDI_TFTP_BUILD | SDI_LEVEL_ERROR;

}  // namespace

// The flag is set before stop() and start() so that the restart uses the requested signer. A
// failed start is traced only when EnvelopeWriter::withoutKey() is false, and it is never returned
// to the caller.
void startEnvelopeWriter(bool itlSigner) {
  EnvelopeWriter::isITLsign = itlSigner;
  EnvelopeWriter::stop();
  if (!EnvelopeWriter::start() && !EnvelopeWriter::withoutKey()) {
    tracef(kError, "EnvelopeWriter can't be initialized, can't sign ITL file");
  }
}

TrustService::TrustService(TrustListHostPtr host) : m_host(std::move(host)), m_update(*m_host) {}

int TrustService::SignTFTPFile(const std::string& fileName, int fd,
                               std::span<const unsigned char> content, SignedImage& image,
                               bool includeEncHdr, int sslPortNumber, bool servePlainConfig) {
  image.reset();
  EnvelopeWriter env;
  std::vector<unsigned char> out;
  // An empty span selects the descriptor form (null inbuf), so the content is read from `fd`
  // instead of being signed as empty.
  const int size = content.empty() ? ::SignTFTPFile(fileName, fd, nullptr, out, env, includeEncHdr,
                                                    sslPortNumber, servePlainConfig)
                                   : ::SignTFTPFile(fileName, fd, &content, out, env, includeEncHdr,
                                                    sslPortNumber, servePlainConfig);
  // A result of 0 means failure, and `image` stays in its reset state.
  if (size <= 0) {
    return 0;
  }
  // The bytes are copied into a shared array so the image can outlive the local `out`; SignedImage
  // receives both the owner and the data pointer.
  auto bytes = std::make_shared<unsigned char[]>(out.size());
  std::memcpy(bytes.get(), out.data(), out.size());
  image = SignedImage(bytes, bytes.get());
  return size;
}

bool TrustService::envelopeWriterStart(bool isITLsign) {
  EnvelopeWriter::isITLsign = isITLsign;
  // Asked for the other signer while one runs: switch, as stop() and start() would.
  if (EnvelopeWriter::valid() && EnvelopeWriter::identity().itlSigner != isITLsign) {
    EnvelopeWriter::stop();
  }
  return EnvelopeWriter::start();
}

void TrustService::envelopeWriterStop() { EnvelopeWriter::stop(); }

void TrustService::updateITLFile(bool force) { m_update.updateITLFile(force); }

void TrustService::itlFileFlagsLoad() { ITLFileFlags::Load(); }

void TrustService::setITLRecoveryFileFlag(int flag) { ITLFileFlags::SetITLRecoveryFileFlag(flag); }

void TrustListUpdate::update(bool forceRegenITL) {
  if (!m_flagsLoaded) {
    // Once, after the tables are loaded and before the first update.
    ITLFileFlags::Load();
    m_flagsLoaded = true;
  }
  // The trust-list signer is used for the update and the ordinary signer is restored afterwards.
  // Start failures are only traced, and the update runs anyway.
  startEnvelopeWriter(true);
  fileSigning().updateITLFile(forceRegenITL);
  startEnvelopeWriter(false);
}
