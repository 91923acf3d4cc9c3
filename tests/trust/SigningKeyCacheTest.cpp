// The signer's key kept parsed between signings: a key replaced on disk (rewritten in place or
// renamed over) signs the next file, a key file opened to group or others or replaced by a link
// or a FIFO is refused at the next signing, and an unchanged key file is not read again (seen
// through the count of key reads).
#include "trust/SigningKeyCache.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <thread>

#include "support/FifoRelease.h"
#include "support/TempRoot.h"
#include "trust/EnvelopeView.h"
#include "trust/TFTPFileSigning.h"
#include "trust/TrustFiles.h"
#include "trust/TrustTestPki.h"

namespace qtftp::test {
namespace {

const std::vector<unsigned char> kContent = {'<', 'd', 'e', 'v', 'i', 'c', 'e', '/', '>'};

// Whether the envelope's signature verifies with `key` over header and content (SHA-256).
bool verifies(const std::vector<unsigned char>& file, EVP_PKEY* key) {
  const EnvelopeView view = readEnvelope(file);
  const std::vector<unsigned char>& signature = view.one(12);
  trust::MdCtxPtr ctx(EVP_MD_CTX_new());
  return !signature.empty() &&
         EVP_DigestVerifyInit(ctx.get(), nullptr, EVP_sha256(), nullptr, key) == 1 &&
         EVP_DigestVerify(ctx.get(), signature.data(), signature.size(), view.signedBytes.data(),
                          view.signedBytes.size()) == 1;
}

class SigningKeyCacheTest : public testing::Test {
 protected:
  void SetUp() override {
    setParameters({{"TFTPFileSignatureAlgorithm", 2}});
    m_signer = installSigner(2048);
    ASSERT_TRUE(EnvelopeWriter::start());
  }
  void TearDown() override { EnvelopeWriter::stop(); }

  // The signed file, empty when signing failed.
  static std::vector<unsigned char> sign() {
    const std::span<const unsigned char> in(kContent);
    EnvelopeWriter env;
    std::vector<unsigned char> out;
    SignTFTPFile("SEP001122334455.cnf.xml", 0, &in, out, env, false, 0, false);
    return out;
  }

  static std::string keyFile() { return EnvelopeWriter::signerFiles(false).privateKey; }

  // Waits (bounded) until the file clock has moved past the key file's last change, so that a
  // key read now is kept: one changed within the current clock tick is read again every time.
  static void settle() {
    for (int i = 0; i < 2000; ++i) {
      struct stat st {};
      timespec now{};
      ASSERT_EQ(::lstat(keyFile().c_str(), &st), 0);
      ::clock_gettime(CLOCK_REALTIME_COARSE, &now);
      if (now.tv_sec > st.st_ctim.tv_sec ||
          (now.tv_sec == st.st_ctim.tv_sec && now.tv_nsec > st.st_ctim.tv_nsec)) {
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    FAIL() << "the clock did not pass the key file's change time";
  }

  // Signs once so that the key is cached and settled.
  void signWithCachedKey() {
    settle();
    const auto file = sign();
    ASSERT_TRUE(verifies(file, m_signer.key.get()));
  }

  TempRoot m_root;
  TestSigner m_signer;
};

TEST_F(SigningKeyCacheTest, KeyReplacedOnDiskSignsTheNextFile) {
  struct Case {
    const char* name;
    bool settledFirst;  // the old key was cached and its file older than the clock tick
    bool rename;        // replaced by a new file renamed over it, else rewritten in place
  };
  const Case cases[] = {
      {"rewritten in place at once", false, false},
      {"rewritten in place once cached", true, false},
      {"renamed over once cached", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    trust::PKeyPtr old = makeRsaKey(2048);
    writeText(keyFile(), privatePem(old.get()), 0600);
    if (c.settledFirst) {
      settle();
    }
    ASSERT_TRUE(verifies(sign(), old.get()));

    trust::PKeyPtr replacement = makeRsaKey(2048);
    if (c.rename) {
      ASSERT_EQ(trust::writeFile(keyFile(), privatePem(replacement.get()), 0600), 0);
    } else {
      writeText(keyFile(), privatePem(replacement.get()), 0600);
    }
    const auto file = sign();
    EXPECT_TRUE(verifies(file, replacement.get()));
    EXPECT_FALSE(verifies(file, old.get()));
  }
}

TEST_F(SigningKeyCacheTest, KeyOpenedToGroupOrOthersAfterCachingIsRefused) {
  for (const mode_t mode : {0640, 0620, 0610, 0604, 0602, 0601, 0660, 0644}) {
    SCOPED_TRACE(mode);
    signWithCachedKey();
    ASSERT_EQ(::chmod(keyFile().c_str(), mode), 0);
    EXPECT_TRUE(sign().empty());
    EXPECT_TRUE(sign().empty()) << "refused again, not taken from memory";
    ASSERT_EQ(::chmod(keyFile().c_str(), 0600), 0);
    EXPECT_TRUE(verifies(sign(), m_signer.key.get())) << "usable again once closed";
  }
  // Permissions for the owner alone are no reason to refuse.
  ASSERT_EQ(::chmod(keyFile().c_str(), 0400), 0);
  EXPECT_TRUE(verifies(sign(), m_signer.key.get()));
}

// What is put in the key file's place and is no key file, a link to the key or a FIFO, is refused
// at the next signing, cached before or not; a FIFO is refused without a wait for its writer (a
// guard frees a signing still waiting after 20 s).
TEST_F(SigningKeyCacheTest, WhatIsNoKeyFileInItsPlaceIsRefusedCachedOrNot) {
  const auto target = m_root.path() / "elsewhere.pem";
  writeText(target, privatePem(m_signer.key.get()), 0600);
  const struct {
    const char* name;
    int (*put)(const char* target, const char* key);
  } places[] = {
      {"a link", [](const char* to, const char* key) { return ::symlink(to, key); }},
      {"a FIFO", [](const char*, const char* key) { return ::mkfifo(key, 0600); }},
  };
  for (const auto& place : places) {
    for (const bool cachedFirst : {true, false}) {
      SCOPED_TRACE(std::string(place.name) + (cachedFirst ? ", cached first" : ", never cached"));
      writeText(keyFile(), privatePem(m_signer.key.get()), 0600);
      if (cachedFirst) {
        signWithCachedKey();
      } else {
        trust::dropSigningKey();
      }
      ASSERT_EQ(::unlink(keyFile().c_str()), 0);
      ASSERT_EQ(place.put(target.c_str(), keyFile().c_str()), 0);
      const FifoRelease release({keyFile()}, std::chrono::seconds(20));
      EXPECT_TRUE(sign().empty());
      trust::KeyFileError error = trust::KeyFileError::None;
      EXPECT_EQ(trust::signingKey(keyFile(), error), nullptr);
      EXPECT_EQ(error, trust::KeyFileError::CannotOpen);
      EXPECT_FALSE(release.released()) << "the signing waited for a writer of the FIFO";
      ASSERT_EQ(::unlink(keyFile().c_str()), 0);
    }
  }
}

TEST_F(SigningKeyCacheTest, UnchangedKeyIsNotReadAgain) {
  signWithCachedKey();
  const std::uint64_t loads = trust::signingKeyLoads();
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(verifies(sign(), m_signer.key.get()));
  }
  EXPECT_EQ(trust::signingKeyLoads(), loads);

  // Same content, same modification time, but the inode changed (its change time moved): the
  // file is read again, once.
  struct stat before {};
  ASSERT_EQ(::lstat(keyFile().c_str(), &before), 0);
  writeText(keyFile(), privatePem(m_signer.key.get()), 0600);
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, keyFile().c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
  settle();
  EXPECT_TRUE(verifies(sign(), m_signer.key.get()));
  EXPECT_TRUE(verifies(sign(), m_signer.key.get()));
  EXPECT_EQ(trust::signingKeyLoads(), loads + 1);

  // A signer that stops forgets its key.
  EnvelopeWriter::stop();
  ASSERT_TRUE(EnvelopeWriter::start());
  EXPECT_TRUE(verifies(sign(), m_signer.key.get()));
  EXPECT_EQ(trust::signingKeyLoads(), loads + 2);
}

}  // namespace
}  // namespace qtftp::test
