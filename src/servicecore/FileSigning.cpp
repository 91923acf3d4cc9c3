// The envelope fact every server of signed files relies on, and the stand-in signer that serves
// until the trust area is installed: signing fails, so a file asked for signed on the fly is
// "not found", and trust lists stay as they are on disk.
#include "servicecore/FileSigning.h"

#include "servicecore/InstalledService.h"

std::optional<std::size_t> envelopeHeaderLength(std::span<const unsigned char> signedFile) {
  constexpr std::size_t kLengthAt = 8;
  if (signedFile.size() < kLengthAt + 2) {
    return std::nullopt;
  }
  return (static_cast<std::size_t>(signedFile[kLengthAt]) << 8) | signedFile[kLengthAt + 1];
}

namespace {

class SignerNotBuilt : public FileSigning {
 public:
  int SignTFTPFile(const std::string&, int, std::span<const unsigned char>, SignedImage& image,
                   bool, int, bool) override {
    image.reset();
    return 0;
  }
  bool envelopeWriterStart(bool) override { return false; }
  void envelopeWriterStop() override {}
  void updateITLFile(bool) override {}
  void itlFileFlagsLoad() override {}
  void setITLRecoveryFileFlag(int) override {}
};

InstalledService<FileSigning>& installed() {
  static InstalledService<FileSigning> signer(std::make_unique<SignerNotBuilt>());
  return signer;
}

}  // namespace

FileSigning& fileSigning() { return installed().get(); }

void installFileSigning(FileSigningPtr signer) { installed().install(std::move(signer)); }
