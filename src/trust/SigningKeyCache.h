// The signer's private key kept parsed between signings. Every signing looks at the key file
// again (lstat: device, inode, size, modification and change times to the nanosecond, mode and
// owner) and reads and parses it anew only when any of these changed, so that a key replaced on
// disk signs from the next file on and a key file opened to others or replaced by a link is
// refused at once (readPrivateKeyFile's rules). Any thread: the one cached key is swapped under a
// short lock and shared by the signings that use it; it is wiped when the last of them drops it.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <memory>
#include <string>

#include "trust/OpenSslPtr.h"
#include "trust/TrustFiles.h"

namespace trust {

// One version of a key file: where it lives, how big it is, when it was last written or had its
// inode changed, its mode and its owner.
struct KeyFileVersion {
  dev_t device = 0;
  ino_t inode = 0;
  off_t size = 0;
  timespec modified{};
  timespec changed{};
  mode_t mode = 0;
  uid_t owner = 0;

  static KeyFileVersion of(const struct stat& st);
  bool operator==(const KeyFileVersion& other) const;
};

// A parsed private key and the version of the file it was read from. Immutable and shared by the
// signings that use it; the key is freed (and its secret numbers wiped) with the last holder.
class SigningKey {
 public:
  SigningKey(std::string path, PKeyPtr key, const KeyFileVersion& version);
  SigningKey(const SigningKey&) = delete;
  SigningKey& operator=(const SigningKey&) = delete;

  // The key for signing; the library only reads it, so several threads may sign with it at once.
  EVP_PKEY* key() const { return m_key.get(); }
  bool isRsa() const { return m_rsa; }
  const std::string& path() const { return m_path; }
  const KeyFileVersion& version() const { return m_version; }

 private:
  const std::string m_path;
  const PKeyPtr m_key;
  const KeyFileVersion m_version;
  const bool m_rsa;
};
using SigningKeyPtr = std::shared_ptr<const SigningKey>;

// The private key at `path`: the cached one while its file is unchanged, else read and parsed
// again (and cached unless the file changed too recently to tell a later change from it). Null
// with `error` set as readPrivateKeyFile sets it when there is no usable key; the cache then holds
// nothing.
SigningKeyPtr signingKey(const std::string& path, KeyFileError& error);

// Forgets the cached key (the signer stops); it is wiped once no signing holds it.
void dropSigningKey();

// How many times a key file was read and parsed for signing since the process started.
std::uint64_t signingKeyLoads();

}  // namespace trust
