/*
 * Keeps one process-wide set of trust-list hashes and signer flags in memory, guarded by a shared
 * mutex and mirrored in a text file of name:value lines. Load() fills the set from the file. Each
 * setter changes one field and rewrites the whole file under the exclusive lock. Getters and hash
 * comparisons copy a field under the shared lock; fields the file does not mention keep their
 * current values.
 */
#include "trust/ITLFileFlags.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdlib>
#include <mutex>
#include <shared_mutex>
#include <sstream>
#include <vector>

#include "platform/FileDescriptor.h"
#include "platform/PlatformPath.h"
#include "trust/TrustFiles.h"

namespace {

// These defaults hold until Load() or a setter changes them.
struct Flags {
  std::string dataHash;
  std::string extendedDataHash;
  std::string ITLFileHash;
  std::string ITLEXTFileHash;
  int signerVersion = 0;
  int tftpDigestAlgorithmType = 1;
  int itlRecoveryFileFlag = 1;
};

std::shared_mutex& flagsLock() {
  static std::shared_mutex lock;
  return lock;
}
// guarded by flagsLock()
Flags& flags() {
  static Flags f;
  return f;
}

// The file's text; with the lock held.
std::string render(const Flags& f) {
  return "dataHash:" + f.dataHash + "\nextendedDataHash:" + f.extendedDataHash +
         "\nITLFileHash:" + f.ITLFileHash + "\nITLEXTFileHash:" + f.ITLEXTFileHash +
         "\nsignerVersion:" + std::to_string(f.signerVersion) +
         "\nTFTPDigestAlgorithmType:" + std::to_string(f.tftpDigestAlgorithmType) +
         "\nITLRecoveryFileFlag:" + std::to_string(f.itlRecoveryFileFlag) + "\n";
}

// Rewrites the whole file from every field; the caller must hold flagsLock() exclusively.
bool persistLocked() { return trust::writeFile(ITLFileFlags::path(), render(flags())) == 0; }

// Base-10 parse stopping at the first non-digit: "3x" gives 3, and "abc" or an empty value gives
// 0.
int number(const std::string& text) {
  return static_cast<int>(std::strtol(text.c_str(), nullptr, 10));
}

// One exclusive lock covers both the change and the file rewrite, so two setters' rewrites cannot
// interleave.
template <class Value>
void set(Value Flags::*member, const Value& value) {
  std::unique_lock guard(flagsLock());
  flags().*member = value;
  persistLocked();
}

// Returns a copy made under the shared lock; comparisons then run on the copy after the lock is
// released.
template <class Value>
Value get(Value Flags::*member) {
  std::shared_lock guard(flagsLock());
  return flags().*member;
}

}  // namespace

std::string ITLFileFlags::path() {
  return platform::platformPath("/usr/local/vx/tftp/itlfileflags.txt");
}

// Returns false, with nothing changed, when the file cannot be opened, sized or read; an empty
// file returns true and changes nothing.
bool ITLFileFlags::Load() {
  std::unique_lock guard(flagsLock());
  // O_NONBLOCK: a FIFO at the name would hold the first trust-list update (and the serving held
  // around it) in the open until a writer came; opened so, it reads as an empty file.
  const FileDescriptor file(::open(path().c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  std::vector<unsigned char> text;
  // The size reported by fstat decides how many bytes are read.
  if (file.get() < 0 || ::fstat(file.get(), &st) != 0 ||
      !trust::readWhole(file.get(), static_cast<std::size_t>(st.st_size), text)) {
    return false;
  }
  std::istringstream in(std::string(text.begin(), text.end()));
  Flags& f = flags();
  std::string line;
  while (std::getline(in, line)) {
    // The first key found anywhere in the line counts, in this order.
    static const char* const kKeys[] = {
        "dataHash:",      "extendedDataHash:",        "ITLFileHash:",        "ITLEXTFileHash:",
        "signerVersion:", "TFTPDigestAlgorithmType:", "ITLRecoveryFileFlag:"};
    // Keys are tried in kKeys order and the first one found ends the search for that line; e.g.
    // "signerVersion:3" sets signerVersion to 3.
    for (int k = 0; k < 7; ++k) {
      const auto at = line.find(kKeys[k]);
      if (at == std::string::npos) {
        continue;
      }
      // The value is everything after the key up to the end of the line, with nothing trimmed.
      const std::string value = line.substr(at + std::char_traits<char>::length(kKeys[k]));
      switch (k) {
        case 0:
          f.dataHash = value;
          break;
        case 1:
          f.extendedDataHash = value;
          break;
        case 2:
          f.ITLFileHash = value;
          break;
        case 3:
          f.ITLEXTFileHash = value;
          break;
        case 4:
          f.signerVersion = number(value);
          break;
        case 5:
          f.tftpDigestAlgorithmType = number(value);
          break;
        default:
          f.itlRecoveryFileFlag = number(value);
          break;
      }
      break;
    }
  }
  return true;
}

// Rewrites the file from the in-memory values without changing them.
bool ITLFileFlags::Persist() {
  std::unique_lock guard(flagsLock());
  return persistLocked();
}

int ITLFileFlags::SignerVersion() { return get(&Flags::signerVersion); }
int ITLFileFlags::TFTPDigestAlgorithmType() { return get(&Flags::tftpDigestAlgorithmType); }
int ITLFileFlags::ITLRecoveryFileFlag() { return get(&Flags::itlRecoveryFileFlag); }
bool ITLFileFlags::DataHashMatches(const std::string& hash) {
  return get(&Flags::dataHash) == hash;
}
bool ITLFileFlags::ExtendedDataHashMatches(const std::string& hash) {
  return get(&Flags::extendedDataHash) == hash;
}
bool ITLFileFlags::ITLFileHashMatches(const std::string& hash) {
  return get(&Flags::ITLFileHash) == hash;
}
bool ITLFileFlags::ITLEXTFileHashMatches(const std::string& hash) {
  return get(&Flags::ITLEXTFileHash) == hash;
}
void ITLFileFlags::SetDataHash(const std::string& hash) { set(&Flags::dataHash, hash); }
void ITLFileFlags::SetExtendedDataHash(const std::string& hash) {
  set(&Flags::extendedDataHash, hash);
}
void ITLFileFlags::SetITLFileHash(const std::string& hash) { set(&Flags::ITLFileHash, hash); }
void ITLFileFlags::SetITLEXTFileHash(const std::string& hash) { set(&Flags::ITLEXTFileHash, hash); }
void ITLFileFlags::SetSignerVersion(int value) { set(&Flags::signerVersion, value); }
void ITLFileFlags::SetTFTPDigestAlgorithmType(int value) {
  set(&Flags::tftpDigestAlgorithmType, value);
}
void ITLFileFlags::SetITLRecoveryFileFlag(int value) { set(&Flags::itlRecoveryFileFlag, value); }
