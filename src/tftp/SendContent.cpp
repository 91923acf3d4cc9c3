// The send buffer's preparation: envelope stripping, signing and encryption on the fly, and the
// two kinds of transfer source (a file read block by block, content in memory).
#include "tftp/SendContent.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <span>
#include <vector>

#include "platform/trace/SDITrace.h"
#include "servicecore/FileBuilding.h"
#include "servicecore/FileSigning.h"
#include "servicecore/PerfMonCache.h"
#include "tftp/FileBlockSource.h"
#include "tftp/RoutingServices.h"
#include "tftp/TFTPCache.h"

namespace tftp {
namespace {

constexpr auto kServe = SDI_TFTP_SERVE;
// Envelope header lengths a file's own header may claim; anything else is sent whole.
constexpr std::size_t kMinEnvelope = 11;
constexpr std::size_t kMaxEnvelope = 8192;

// A file of the TFTP folder read block by block; every block read counts as a segment from disk.
class DiskBlockSource : public FileBlockSource {
 public:
  using FileBlockSource::FileBlockSource;
  // Delegates the read to the base class, then counts a disk segment only when bytes came back, so
  // end of file (0) and errors (negative) add nothing to the counter.
  int readBlock(char* dst, std::size_t max) override {
    const int got = FileBlockSource::readBlock(dst, max);
    if (got > 0) {
      PerfMonCache::add(PERF_SEGMENTS_FROM_DISK, 1, false);
    }
    return got;
  }
};

using Bytes = std::shared_ptr<const unsigned char>;

// Encrypts content with the device key the file cache holds for the name; the image never
// grows past ONE_MEG bytes.
bool encrypt(const SendContent& c, std::span<const unsigned char> content, Bytes& image,
             long& length) {
  tracef(kServe | SDI_LEVEL_DETAILED, "Encrypting and Signing[%s]", c.fileName.c_str());
  std::string key;
  std::string certhash;
  int keySource = 0;
  int model = 0;
  // The key, its source, the certificate hash and the device model come from the first live device
  // record in the file cache whose cnf or xml name matches; with no such record there is no
  // encryption and the transfer fails.
  if (!routingServices().cache().FindEncryptInfo(c.fileName.c_str(), key, keySource, certhash,
                                                 model)) {
    tracef(kServe | SDI_LEVEL_ERROR, "Failed to Encrypt");
    return false;
  }
  if (key.empty()) {
    tracef(kServe | SDI_LEVEL_ERROR, "Key Not Present to Encrypt");
    return false;
  }
  // The encrypted image is written into a fresh ONE_MEG work buffer; a written count that is zero,
  // negative or larger than the buffer counts as failure, so the caller never reads past the
  // buffer.
  auto work = std::make_shared_for_overwrite<unsigned char[]>(ONE_MEG);
  long written = 0;
  if (!fileBuilding().encryptConfigFile(keySource, key, c.fileName, content, c.fileName + ".enc",
                                        std::span(work.get(), ONE_MEG), &written, model) ||
      written <= 0 || static_cast<std::size_t>(written) > ONE_MEG) {
    tracef(kServe | SDI_LEVEL_ERROR, "Failed to Encrypt");
    return false;
  }
  // The aliasing constructor shares ownership of the array while exposing its first byte as the
  // const pointer that BufferBlockSource holds.
  image = Bytes(work, work.get());
  length = written;
  return true;
}

// Signs either from the descriptor or from content in memory: fromMemory passes fd -1 and fromFile
// passes an empty span. The image and length are replaced only on success and left untouched on
// failure.
bool sign(const SendContent& c, int fd, std::span<const unsigned char> content, Bytes& image,
          long& length) {
  SignedImage signedImage;
  const int signedLength =
      fileSigning().SignTFTPFile(c.fileName, fd, content, signedImage, false, 0, false);
  if (signedLength <= 0 || !signedImage) {
    tracef(kServe | SDI_LEVEL_ERROR, "Signing the file %s.sgn failed", c.fileName.c_str());
    return false;
  }
  image = std::move(signedImage);
  length = signedLength;
  return true;
}

// The flags are applied in order: encryption first, then a signature over the result whenever
// signing or encryption is asked for, otherwise an optional envelope strip. For example,
// encryptFile alone yields the signed image of the encrypted content.
BlockSourcePtr fromMemory(SendContent& c) {
  Bytes bytes = c.content;
  long length = c.length;
  std::size_t start = 0;
  if (c.encryptFile &&
      !encrypt(c, std::span(bytes.get(), static_cast<std::size_t>(length)), bytes, length)) {
    return nullptr;
  }
  if (c.signFile || c.encryptFile) {
    tracef(kServe | SDI_LEVEL_DETAILED, "Signing and caching file %s.sgn", c.fileName.c_str());
    if (!sign(c, -1, std::span(bytes.get(), static_cast<std::size_t>(length)), bytes, length)) {
      return nullptr;
    }
  } else if (c.skipEnvelope) {
    const auto header =
        envelopeHeaderLength(std::span(bytes.get(), static_cast<std::size_t>(length)));
    // The claimed header is used only when it fits inside the content. For example, header 300 on
    // 1000 bytes sends bytes 300 to 999, with a length of 700. The kMinEnvelope to kMaxEnvelope
    // range is not applied on this path.
    if (header && static_cast<long>(*header) <= length) {
      start = *header;
      length -= static_cast<long>(*header);
      tracef(kServe | SDI_LEVEL_ARBITRARY, "Skipped envelope of size %d bytes",
             static_cast<int>(*header));
    }
  }
  return std::make_unique<BufferBlockSource>(std::move(bytes), start,
                                             static_cast<std::size_t>(length));
}

// Reads the whole file into memory (for encryption).
Bytes readWhole(int fd, long size) {
  // At least one byte is allocated, so an empty file still gets a non-null buffer. A read error or
  // a zero read returns null rather than a partial image. pread with explicit offsets leaves the
  // descriptor's file position unchanged.
  auto copy = std::make_shared_for_overwrite<unsigned char[]>(std::max<long>(size, 1));
  long total = 0;
  while (total < size) {
    const ssize_t got =
        ::pread(fd, copy.get() + total, static_cast<std::size_t>(size - total), total);
    if (got <= 0) {
      tracef(kServe | SDI_LEVEL_ERROR, "Error[%d] Reading file", errno);
      return nullptr;
    }
    total += got;
  }
  return Bytes(copy, copy.get());
}

// The envelope length a file claims in its first 10 bytes, when it lies in the accepted range.
std::size_t envelopeToSkip(int fd) {
  unsigned char head[10] = {};
  // Fewer than 10 readable bytes means no envelope. A claimed length outside kMinEnvelope to
  // kMaxEnvelope also gives 0, so the file is sent from its start.
  if (::pread(fd, head, sizeof head, 0) != static_cast<ssize_t>(sizeof head)) {
    return 0;
  }
  const std::size_t header = envelopeHeaderLength(head).value_or(0);
  return header >= kMinEnvelope && header <= kMaxEnvelope ? header : 0;
}

BlockSourcePtr fromFile(SendContent& c, long* offset) {
  struct stat st {};
  if (::fstat(c.fd, &st) != 0) {
    tracef(kServe | SDI_LEVEL_ERROR, "fstat(%s) failed, error[%d]", c.fileName.c_str(), errno);
    return nullptr;
  }
  const long size = static_cast<long>(st.st_size);
  if (size < 0) {
    tracef(kServe | SDI_LEVEL_ERROR, "File Size[%ld] on Disk", size);
    return nullptr;
  }
  if (c.encryptFile || c.signFile) {
    // Both are sent from a whole image in memory.
    SendContent image = c;
    image.fd = -1;
    image.length = size;
    if (c.encryptFile) {
      image.content = readWhole(c.fd, size);
      if (!image.content) {
        return nullptr;
      }
      return fromMemory(image);
    }
    Bytes bytes;
    long length = 0;
    tracef(kServe | SDI_LEVEL_DETAILED, "Signing file %s.sgn", c.fileName.c_str());
    // Signing alone reads straight from the descriptor, so no whole-file copy is made.
    if (!sign(c, c.fd, {}, bytes, length)) {
      return nullptr;
    }
    return std::make_unique<BufferBlockSource>(std::move(bytes), 0,
                                               static_cast<std::size_t>(length));
  }
  const std::size_t skip = c.skipEnvelope ? envelopeToSkip(c.fd) : 0;
  // The seek runs even when skip is 0, which rewinds a descriptor that may already have been read.
  if (::lseek(c.fd, static_cast<off_t>(skip), SEEK_SET) < 0) {
    tracef(kServe | SDI_LEVEL_ERROR, "Skipping envelope failed for the file %s.sgn failed.",
           c.fileName.c_str());
    return nullptr;
  }
  if (skip > 0) {
    tracef(kServe | SDI_LEVEL_ARBITRARY, "Skipped envelope of size %d bytes.",
           static_cast<int>(skip));
  }
  *offset = static_cast<long>(skip);
  auto source = std::make_unique<DiskBlockSource>(c.fd);
  // Clearing c.fd keeps prepareSendContent from closing the descriptor that the new source now
  // reads from.
  c.fd = -1;  // the source owns the descriptor now
  return source;
}

}  // namespace

int BufferBlockSource::readBlock(char* dst, std::size_t max) {
  // m_next never passes m_end, so once the buffer is drained every further call returns 0 as the
  // end signal.
  const std::size_t count = std::min(max, m_end - m_next);
  if (count == 0) {
    return 0;
  }
  std::memcpy(dst, m_buffer.get() + m_next, count);
  m_next += count;
  return static_cast<int>(count);
}

// The offset is reset first, so the in-memory path and the early failures report 0. After the
// call, fd is -1 when fromFile handed the descriptor to a disk source. Otherwise the descriptor is
// closed here, whether preparation failed or the content was copied into memory.
BlockSourcePtr prepareSendContent(SendContent& content, long* offset) {
  *offset = 0;
  BlockSourcePtr source = content.fd >= 0 ? fromFile(content, offset) : fromMemory(content);
  if (content.fd >= 0) {
    ::close(content.fd);
    content.fd = -1;
  }
  return source;
}

}  // namespace tftp
