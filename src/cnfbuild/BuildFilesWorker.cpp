// The builder's common step (signing, cache removal and insertion), the encryption of a device's
// file, and the builder's construction.
#include "cnfbuild/ConfigFileBuilder.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "cnfbuild/DeviceBuildDecision.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/BuildStatistics.h"
#include "tftp/FilePathName.h"
#include "tftp/TFTPCache.h"
#include "trust/EnvelopeWriter.h"
#include "trust/TFTPFileSigning.h"

namespace {

constexpr SDI_SystemBitType kDetail = SDI_TFTP_BUILD | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kError = SDI_TFTP_BUILD | SDI_LEVEL_ERROR;

// Shared by traceWorker, which appends the what text; the three lengths print as long.
constexpr const char* kWorkerFormat =
    "CServieModule::BuildFilesWorker(), xml file [%s] [%ld] cnf file [%s] [%ld] enc file [%s] "
    "[%ld] deviceid [%s], %s";

void traceWorker(SDI_SystemBitType level, const BuildFileSet& f, const std::string& id,
                 const char* what) {
  tracef(level, kWorkerFormat, f.xml.name.c_str(), f.xml.length, f.cnf.name.c_str(), f.cnf.length,
         f.enc.name.c_str(), f.enc.length, id.c_str(), what);
}

// Signs file in place: the signed form goes right behind the plain content, within the signing
// limit and the buffer's end. false leaves the file as it was.
bool signInPlace(BuildFile& file, EnvelopeWriter& env, bool includeEncHdr, int sslPortNumber,
                 bool servePlainConfig) {
  // Only the plain length is signed, starting from where the buffer currently points.
  const std::span<const unsigned char> content(file.buffer, static_cast<std::size_t>(file.length));
  std::vector<unsigned char> out;
  const int signedLength = SignTFTPFile(file.name, -1, &content, out, env, includeEncHdr,
                                        sslPortNumber, servePlainConfig);
  // The plain content is below the signing limit; its signed form (envelope and content) goes
  // into whatever the buffer holds behind it.
  const long room = static_cast<long>(CNFFileBuffer::size) - file.length;
  // Rejects a failed signing, a result longer than the room behind the plain content, or a length
  // that disagrees with the output. For example, with 1000 plain bytes the signed form may take at
  // most CNFFileBuffer::size minus 1000.
  if (signedLength <= 0 || signedLength > room ||
      static_cast<std::size_t>(signedLength) != out.size()) {
    return false;
  }
  // The signed form is copied right behind the plain bytes, which stay in the buffer; the file's
  // pointer, name and length then describe the signed copy alone.
  unsigned char* place = file.buffer + file.length;
  std::memcpy(place, out.data(), out.size());
  file.buffer = place;
  file.name += ".sgn";
  file.length = signedLength;
  return true;
}

// Narrows a length to the int the cache record takes.
int asInt(long length) { return static_cast<int>(length); }

void signXmlFile(EnvelopeWriter& env, BuildFileSet& files, const WorkerOptions& options) {
  // A file without a name, or with a length at or above kSignLimit, is left unsigned without a
  // trace.
  if (files.xml.name.empty() || files.xml.length >= ConfigFileBuilder::kSignLimit) {
    return;
  }
  if (!signInPlace(files.xml, env, false, options.sslPortNumber, options.servePlainConfig)) {
    traceWorker(kDetail, files, options.deviceid, "Sign xml file Failed.");
    return;
  }
  if (options.sgnBuffLen != nullptr) {
    *options.sgnBuffLen = files.xml.length;
  }
  // Only non-update builds count signatures in the build statistics.
  if (!options.update) {
    BuildStatistics::instance().addSigned();
  }
}

// true when the encrypted file was signed.
bool signEncryptedFile(EnvelopeWriter& env, BuildFileSet& files, const WorkerOptions& options) {
  // Same limits as the XML file, but here a failure is traced as an error.
  if (files.enc.name.empty() || files.enc.length >= ConfigFileBuilder::kSignLimit) {
    return false;
  }
  // Signed with the encryption header and never as a plain configuration.
  if (!signInPlace(files.enc, env, true, options.sslPortNumber, false)) {
    traceWorker(kError, files, options.deviceid, "Sign Encrypted file Failed.");
    return false;
  }
  if (options.encBuffLen != nullptr) {
    *options.encBuffLen = files.enc.length;
  }
  if (!options.update) {
    BuildStatistics::instance().addSigned();
    BuildStatistics::instance().addEncrypted();
  }
  return true;
}

}  // namespace

// The builder owns one CNFFileBuffer, and every file set from ownFiles points into it, so two sets
// from one builder alias the same three buffers.
ConfigFileBuilder::ConfigFileBuilder(BuildHostPtr host)
    : m_host(std::move(host)), m_fileBuffer(std::make_unique<CNFFileBuffer>()) {}

ConfigFileBuilder::~ConfigFileBuilder() = default;

BuildFileSet ConfigFileBuilder::ownFiles() {
  // Names start empty and each length is the whole buffer, the room a build step may fill.
  BuildFileSet files;
  files.cnf = {"", m_fileBuffer->cnfbuf.get(), static_cast<long>(CNFFileBuffer::size)};
  files.xml = {"", m_fileBuffer->xmlbuf.get(), static_cast<long>(CNFFileBuffer::size)};
  files.enc = {"", m_fileBuffer->encbuf.get(), static_cast<long>(CNFFileBuffer::size)};
  return files;
}

void ConfigFileBuilder::BuildFilesWorker(EnvelopeWriter& env, BuildFileSet& files,
                                         const WorkerOptions& options) {
  // Normalises the set: a file with no length or no name is cleared, so the steps below test names
  // alone.
  for (BuildFile* file : {&files.cnf, &files.xml, &files.enc}) {
    if (file->length <= 0 || file->name.empty()) {
      file->clear();
    }
  }
  const std::string& id = options.deviceid;
  // There is nothing to sign or cache when all three names are empty.
  if (files.cnf.name.empty() && files.xml.name.empty() && files.enc.name.empty()) {
    traceWorker(kDetail, files, id, "Ignoring device profile");
    return;
  }
  if (options.signFile) {
    // A request for the encrypted form is answered with the encrypted file alone: the XML file
    // beside it is signed only when the encrypted one could not be, as each signature is most of
    // a request's cost.
    const bool encryptedFirst = options.encryptedFormOnly;
    // With encryptedFormOnly set and the encrypted file signed, the XML file stays unsigned. If
    // that signing fails, the XML file is signed and the encrypted one is not tried again. Without
    // the flag, the XML file is signed first and then the encrypted one.
    const bool encryptedSigned = encryptedFirst && signEncryptedFile(env, files, options);
    if (!encryptedSigned) {
      signXmlFile(env, files, options);
    }
    if (!encryptedFirst) {
      signEncryptedFile(env, files, options);
    }
  }
  // With neither flag set, the signed files stay in the buffers and the cache is untouched.
  if (!options.update && !options.cacheUpdate) {
    return;
  }
  // The record is built before the removal below and reads the buffers where signing left them.
  const tftp::FilePathName record(files.cnf.name, files.cnf.buffer, asInt(files.cnf.length), id,
                                  files.xml.name, files.xml.buffer, asInt(files.xml.length),
                                  options.buildTime, files.enc.name, files.enc.buffer,
                                  asInt(files.enc.length), "", 0, "", options.devicemodel,
                                  options.deviceprot);
  tftp::TFTPCache& cache = m_host->cache();
  // An update first removes the device's current entry; with cacheUpdate unset, it only removes.
  if (options.update) {
    traceWorker(kDetail, files, id, "Remove and Insert into cache.");
    // By key, else by the first present name in the order XML, ".cnf", encrypted.
    tftp::FilePathName probe;
    probe.key = id;
    if (id.empty()) {
      if (!files.xml.name.empty()) {
        probe.m_xmlfilename = files.xml.name;
      } else if (!files.cnf.name.empty()) {
        probe.m_cnffilename = files.cnf.name;
      } else {
        probe.m_encfilename = files.enc.name;
      }
    }
    // Removal precedes any insertion, so the old entry is gone before the new record goes in.
    cache.DeviceRemove(probe);
  }
  if (options.cacheUpdate) {
    tracef(kDetail,
           "CServieModule::BuildFilesWorker(), xml file [%s] [%ld] cnf file [%s] [%ld] enc file "
           "[%s] [%ld] deviceid [%s], Model[%d], Protocol[%d], Insert into cache.",
           files.xml.name.c_str(), files.xml.length, files.cnf.name.c_str(), files.cnf.length,
           files.enc.name.c_str(), files.enc.length, id.c_str(), options.devicemodel,
           options.deviceprot);
    cache.DeviceInsert(record);
  }
}

bool ConfigFileBuilder::encryptConfigFile(int publickeyfrom, const std::string& publickey,
                                          BuildFileSet& files, int devicemodel, EnvelopeWriter& env,
                                          int sslPortNumber) {
  // SIP text models encrypt their legacy file and every other model its XML file; with no such
  // file there is nothing to encrypt and the call succeeds.
  BuildFile& plain = isSipTextModel(devicemodel) ? files.cnf : files.xml;
  if (plain.name.empty()) {
    return true;
  }
  std::vector<unsigned char> out;
  const std::span<const unsigned char> content(plain.buffer,
                                               static_cast<std::size_t>(plain.length));
  // files.enc.length on entry is the room for the result; a negative length counts as none, so any
  // non-empty output then fails.
  const bool encrypted =
      EncryptTFTPFile(publickey, publickeyfrom, content, out, env, sslPortNumber) &&
      out.size() <= static_cast<std::size_t>(std::max(files.enc.length, 0L));
  if (!encrypted) {
    tracef(kError, "CServiceModule::encryptConfigFile(),[%s] Encrypt failed, len [%ld]",
           plain.name.c_str(), plain.length);
    return false;
  }
  // The result is copied into the encrypted buffer, not behind the plain file as signing does.
  std::memcpy(files.enc.buffer, out.data(), out.size());
  files.enc.length = static_cast<long>(out.size());
  // The key is the device's public key or its configured symmetric key: never traced.
  tracef(kDetail, "CServiceModule::encryptConfigFile(), key[%s], encfilelength[%ld]", "***",
         files.enc.length);
  // The encrypted name is the plain name plus .enc, and the plain file is cleared, so its empty
  // name makes later signing and caching skip it.
  files.enc.name = plain.name + ".enc";
  plain.clear();
  return true;
}

// Encrypts and then signs into the caller's out span with its own envelope writer, independent of
// any file set; outLength stays 0 on every failure.
bool ConfigFileBuilder::encryptConfigFile(int keySource, const std::string& publicKey,
                                          const std::string& fileName,
                                          std::span<const unsigned char> content,
                                          const std::string& encryptedName,
                                          std::span<unsigned char> out, long* outLength,
                                          int model) {
  *outLength = 0;
  EnvelopeWriter env;
  std::vector<unsigned char> encrypted;
  if (!EncryptTFTPFile(publicKey, keySource, content, encrypted, env, 0)) {
    tracef(kError, "CServiceModule::encryptConfigFile(),[%s] Encrypt failed, len [%zu] model[%d]",
           fileName.c_str(), content.size(), model);
    return false;
  }
  const std::span<const unsigned char> plainEncrypted(encrypted);
  std::vector<unsigned char> image;
  // Signed under encryptedName with the encryption header, SSL port 0 and no plain configuration.
  const int signedLength =
      SignTFTPFile(encryptedName, -1, &plainEncrypted, image, env, true, 0, false);
  // The signed image must fit in out; an image that is too large is rejected, not cut.
  if (signedLength <= 0 || image.size() > out.size()) {
    tracef(kError, "CServiceModule::encryptConfigFile(),[%s] Sign failed, len [%d]",
           encryptedName.c_str(), signedLength);
    return false;
  }
  std::memcpy(out.data(), image.data(), image.size());
  *outLength = static_cast<long>(image.size());
  return true;
}
