#include "trust/TrustFiles.h"

#include <fcntl.h>
#include <openssl/crypto.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "platform/FileDescriptor.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"

namespace trust {
namespace {

constexpr SDI_SystemBitType kError = SDI_TFTP_BUILD | SDI_LEVEL_ERROR;
constexpr SDI_SystemBitType kDetail = SDI_TFTP_BUILD | SDI_LEVEL_DETAILED;

bool writeAll(int fd, const unsigned char* data, std::size_t length) {
  while (length > 0) {
    const ssize_t n = ::write(fd, data, length);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    data += n;
    length -= static_cast<std::size_t>(n);
  }
  return true;
}

// A password callback that never supplies one: keys are read without a pass phrase.
int noPassPhrase(char*, int, int, void*) { return 0; }

}  // namespace

int writeFile(const std::string& filepath, std::span<const unsigned char> data, unsigned mode) {
  std::string temporary = filepath + ".XXXXXX";
  FileDescriptor fd(::mkstemp(temporary.data()));
  if (fd.get() < 0) {
    tracef(kError, "writeFile - Unable to open file %s for writing (errno - %d)", filepath.c_str(),
           errno);
    return -1;
  }
  const bool written = writeAll(fd.get(), data.data(), data.size()) &&
                       ::fchmod(fd.get(), static_cast<mode_t>(mode)) == 0 &&
                       ::fsync(fd.get()) == 0 && ::close(fd.release()) == 0 &&
                       std::rename(temporary.c_str(), filepath.c_str()) == 0;
  if (!written) {
    const int error = errno;
    ::unlink(temporary.c_str());
    tracef(kError, "writeFile - File %s not written (errno - %d)", filepath.c_str(), error);
    return -1;
  }
  tracef(kDetail, "writeFile - File %s written successfully", filepath.c_str());
  return 0;
}

int writeFile(const std::string& filepath, const std::string& text, unsigned mode) {
  return writeFile(
      filepath, std::span(reinterpret_cast<const unsigned char*>(text.data()), text.size()), mode);
}

int loadFile(const std::string& filepath, std::vector<unsigned char>& data) {
  data.clear();
  // O_NONBLOCK: a FIFO put at a trust list's name would hold the builder (and the serving it
  // throttles) in the open until a writer came; opened so, it reads as empty, a read error.
  FileDescriptor fd(::open(filepath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) {
    tracef(kError, "loadFile - Unable to open file %s for reading (errno - %d)", filepath.c_str(),
           errno);
    return -1;
  }
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) {
    tracef(kError, "loadFile - fstat file - %s failed (errno - %d)", filepath.c_str(), errno);
    return -1;
  }
  if (!readWhole(fd.get(), static_cast<std::size_t>(st.st_size), data) || data.empty()) {
    tracef(kError, "loadFile - File %s read error", filepath.c_str());
    data.clear();
    return -1;
  }
  tracef(kDetail, "loadFile - File %s read successfully", filepath.c_str());
  return 0;
}

bool readWhole(int fd, std::size_t length, std::vector<unsigned char>& data) {
  data.resize(length);
  std::size_t done = 0;
  while (done < length) {
    const ssize_t n = ::read(fd, data.data() + done, length - done);
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    done += static_cast<std::size_t>(n);
  }
  return true;
}

PKeyPtr readPrivateKeyFile(const std::string& path, KeyFileError& error, struct stat* opened) {
  // O_NONBLOCK: a FIFO put in the key's place would hold every signing in the open until a writer
  // came; opened so, it is refused below as no regular file.
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW));
  struct stat st {};
  if (fd.get() < 0 && errno == ENOENT) {
    error = KeyFileError::Missing;
    return nullptr;
  }
  if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) {
    error = KeyFileError::CannotOpen;
    return nullptr;
  }
  if ((st.st_mode & (S_IRWXG | S_IRWXO)) != 0) {
    tracef(kError, "private key file %s may be read by others (mode %o); not used", path.c_str(),
           static_cast<unsigned>(st.st_mode & 07777));
    error = KeyFileError::OpenToOthers;
    return nullptr;
  }
  // Read into memory of our own and wiped after parsing, so that no copy of the key's text stays
  // behind in a library buffer.
  std::vector<unsigned char> text;
  PKeyPtr key;
  if (readWhole(fd.get(), static_cast<std::size_t>(st.st_size), text)) {
    BioPtr bio(BIO_new_mem_buf(text.data(), static_cast<int>(text.size())));
    key.reset(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, noPassPhrase, nullptr) : nullptr);
  }
  OPENSSL_cleanse(text.data(), text.size());
  if (opened != nullptr) {
    *opened = st;
  }
  error = key ? KeyFileError::None : KeyFileError::NotAKey;
  return key;
}

}  // namespace trust
