#include "trust/SigningKeyCache.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <atomic>
#include <ctime>
#include <mutex>
#include <utility>

namespace trust {
namespace {

bool sameTime(const timespec& a, const timespec& b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool before(const timespec& a, const timespec& b) {
  return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec);
}

// The clock the kernel stamps file times from (or a finer one never behind it).
timespec fileClockNow() {
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
  return now;
}

class Cache {
 public:
  Cache() {
    // The library registers its own clean-up at exit when it starts; starting it before this
    // object is complete makes this object's destructor (which frees a cached key) run first.
    OPENSSL_init_crypto(0, nullptr);
  }

  SigningKeyPtr get() {
    std::scoped_lock guard(m_lock);
    return m_key;
  }

  // The old key is released outside the lock: freeing it wipes it, which need not hold others up.
  void put(SigningKeyPtr key) {
    {
      std::scoped_lock guard(m_lock);
      std::swap(m_key, key);
    }
  }

  std::atomic<std::uint64_t> loads{0};

 private:
  std::mutex m_lock;
  SigningKeyPtr m_key;  // guarded by m_lock
};

Cache& cache() {
  static Cache c;
  return c;
}

SigningKeyPtr load(const std::string& path, KeyFileError& error) {
  Cache& c = cache();
  // Taken before the file is looked at: a file whose inode changed at or after this instant may
  // change again within the same clock tick without its times showing it, so it is not kept.
  const timespec start = fileClockNow();
  struct stat opened {};
  PKeyPtr key = readPrivateKeyFile(path, error, &opened);
  c.loads.fetch_add(1, std::memory_order_relaxed);
  if (!key) {
    c.put(nullptr);
    return nullptr;
  }
  auto loaded =
      std::make_shared<const SigningKey>(path, std::move(key), KeyFileVersion::of(opened));
  c.put(before(opened.st_ctim, start) ? loaded : nullptr);
  return loaded;
}

}  // namespace

KeyFileVersion KeyFileVersion::of(const struct stat& st) {
  KeyFileVersion v;
  v.device = st.st_dev;
  v.inode = st.st_ino;
  v.size = st.st_size;
  v.modified = st.st_mtim;
  v.changed = st.st_ctim;
  v.mode = st.st_mode;
  v.owner = st.st_uid;
  return v;
}

bool KeyFileVersion::operator==(const KeyFileVersion& other) const {
  return device == other.device && inode == other.inode && size == other.size &&
         sameTime(modified, other.modified) && sameTime(changed, other.changed) &&
         mode == other.mode && owner == other.owner;
}

SigningKey::SigningKey(std::string path, PKeyPtr key, const KeyFileVersion& version)
    : m_path(std::move(path)),
      m_key(std::move(key)),
      m_version(version),
      m_rsa(m_key && EVP_PKEY_is_a(m_key.get(), "RSA")) {}

SigningKeyPtr signingKey(const std::string& path, KeyFileError& error) {
  error = KeyFileError::None;
  struct stat now {};
  // lstat, not stat: a link put in the key's place never matches the regular file cached.
  if (::lstat(path.c_str(), &now) == 0) {
    SigningKeyPtr cached = cache().get();
    if (cached && cached->path() == path && cached->version() == KeyFileVersion::of(now)) {
      return cached;
    }
  }
  // Changed, gone, or never read: readPrivateKeyFile decides, with its checks and traces.
  return load(path, error);
}

void dropSigningKey() { cache().put(nullptr); }

std::uint64_t signingKeyLoads() { return cache().loads.load(std::memory_order_relaxed); }

}  // namespace trust
