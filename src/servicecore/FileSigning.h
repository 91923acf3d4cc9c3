// What the serving areas and the service ask of the trust-list and signing area: signing a file
// on the fly into a signed envelope, starting and stopping the envelope signer, regenerating the
// trust lists and their flags file. The trust area implements FileSigning; until it is
// installed, fileSigning() is a stand-in that signs nothing (a file to be signed on the fly is
// then not served). Implementations are thread-safe: TFTP request workers and HTTP static-file
// processes sign at once, each call with a fresh envelope writer of its own.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>

// A signed image: envelope header, signature, content. Shared, so that a transfer or an HTTP
// response may go on sending it after whoever made it has let go.
using SignedImage = std::shared_ptr<const unsigned char>;

class FileSigning {
 public:
  virtual ~FileSigning() = default;

  // Signs a file into a new image: from fd when content is empty, else from content. Returns
  // the image's length and sets image; 0 or less on failure (image then empty).
  virtual int SignTFTPFile(const std::string& fileName, int fd,
                           std::span<const unsigned char> content, SignedImage& image,
                           bool includeEncHdr, int sslPortNumber, bool servePlainConfig) = 0;

  // The signer's start: the trust-list recovery signer when isITLsign, else the service's
  // normal signer. false when it cannot be initialised (files are then not signed).
  virtual bool envelopeWriterStart(bool isITLsign) = 0;
  virtual void envelopeWriterStop() = 0;

  // Regenerates the trust lists when their certificate data changed, or always when force.
  virtual void updateITLFile(bool force) = 0;
  // Reads the trust-list flags file; sets the recovery flag and writes the file.
  virtual void itlFileFlagsLoad() = 0;
  virtual void setITLRecoveryFileFlag(int flag) = 0;
};
using FileSigningPtr = std::unique_ptr<FileSigning>;

// The length of a signed file's envelope header: the big-endian 16-bit value in bytes 8 and 9,
// the number of bytes ahead of the content. Empty when the file is shorter than 10 bytes.
[[nodiscard]] std::optional<std::size_t> envelopeHeaderLength(
    std::span<const unsigned char> signedFile);

// The signer the service installed, or the stand-in that signs nothing. Any thread.
[[nodiscard]] FileSigning& fileSigning();
// Start-up, before serving begins: the trust area's implementation replaces the stand-in.
void installFileSigning(FileSigningPtr signer);
