// Default files: the cached defaults of a full build (the legacy ".cnf" defaults, the SIP text
// default, the default feature control policy) and the default device file built per request.
#include <vector>

#include "cnfbuild/BuildFileNames.h"
#include "cnfbuild/CCNFData.h"
#include "cnfbuild/ConfigFileBuilder.h"
#include "cnfbuild/TFTPList.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/BuildStatistics.h"
#include "servicecore/ParameterSource.h"
#include "trust/EnvelopeWriter.h"

namespace {

constexpr SDI_SystemBitType kDetail = SDI_TFTP_BUILD | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kError = SDI_TFTP_BUILD | SDI_LEVEL_ERROR;
constexpr int kSipTextDefaultModel = 7;

}  // namespace

// Each block takes fresh sets over the builder's own buffers, so every file is built, signed and
// handed to the cache before the next build overwrites those buffers.
void ConfigFileBuilder::BuildDefaults() {
  TFTPList list(*m_host);
  EnvelopeWriter env;
  WorkerOptions options;
  options.update = true;
  options.cacheUpdate = true;
  // The legacy and SIP text defaults are signed only on a secure cluster; the feature control
  // policy default below is always signed.
  options.signFile = m_host->clusterIsSecure();
  if (m_host->buildCnfType() != CNF_BUILD_NONE) {
    buildLegacyDefaults(env, options);
  }
  {
    BuildFileSet files = ownFiles();
    const unsigned long start = GetTickCount();
    list.GetDefaultSipCnf(files.cnf.buffer, &files.cnf.length, kSipTextDefaultModel);
    options.buildTime = elapsedTicks(start, GetTickCount());
    // A length of 0 means no SIP text default, so no record is made.
    if (files.cnf.length > 0) {
      files.cnf.name = TFTPList::GetDefaultSipCnfName(kSipTextDefaultModel);
      BuildFilesWorker(env, files, options);
    }
  }
  {
    BuildFileSet files = ownFiles();
    std::string token;
    const unsigned long start = GetTickCount();
    TFTPList::GetFcpXMLDefault(files.xml.buffer, &files.xml.length, token);
    options.buildTime = elapsedTicks(start, GetTickCount());
    files.xml.name = GetFcpDefaultFileName(token);
    // This is set after the other defaults are built, so only the feature control policy file is
    // always signed.
    options.signFile = true;
    BuildFilesWorker(env, files, options);
  }
}

// The options come by value, so clearing buildTime here never touches the caller's copy.
void ConfigFileBuilder::buildLegacyDefaults(EnvelopeWriter& env, WorkerOptions options) {
  using Content = unsigned (CCNFData::*)(unsigned char* const&, long*);
  struct LegacyDefault {
    Content content;
    std::vector<const char*> names;  // one content, handed over under each name
  };
  const LegacyDefault defaults[] = {
      {&CCNFData::GetDefaultPhoneCnf, {"KXPDefault.cnf", "MTPDefault.cnf", "CFBDefault.cnf"}},
      {&CCNFData::GetDefaultAnalogCnf, {"KXADefault.cnf"}},
      {&CCNFData::GetDefaultDigitalCnf, {"KXDDefault.cnf"}},
  };
  for (const LegacyDefault& legacy : defaults) {
    BuildFileSet files = ownFiles();
    CCNFData cnf;
    const unsigned long start = GetTickCount();
    try {
      (cnf.*legacy.content)(files.cnf.buffer, &files.cnf.length);
    } catch (const odbc::SQLException& e) {
      // The default files report their own failures and never stop the full build.
      tracef(kError, "BuildDefaults: %s not built: [%d][%s]", legacy.names.front(),
             e.getErrorCode(), e.what());
      // A failed content skips every name it would have served, and the loop goes on to the next
      // default.
      continue;
    }
    // The build time goes with the first record made from the content only.
    options.buildTime = elapsedTicks(start, GetTickCount());
    for (const char* name : legacy.names) {
      files.cnf.name = name;
      BuildFilesWorker(env, files, options);
      // For example, the phone content yields three records: KXPDefault.cnf carries the measured
      // time, and MTPDefault.cnf and CFBDefault.cnf carry 0.
      options.buildTime = 0;
    }
  }
}

void ConfigFileBuilder::BuildDefaultXML(RequestedFileType& reqType, CNFFileBuffer* cnfBuff,
                                        long* sgnBuffLen, long* plainTxtLen) {
  // With no buffers, only the signed length is reported, as 0; plainTxtLen is left as it was.
  if (cnfBuff == nullptr) {
    *sgnBuffLen = 0;
    return;
  }
  tracef(kDetail, "CNFFileBuffer Passed is not NULL, so setting the right pointers");
  BuildFileSet files;
  files.xml = {kDefaultXmlFileName, cnfBuff->xmlbuf.get(), static_cast<long>(CNFFileBuffer::size)};
  // The empty name and length 0 make the common step treat the ".cnf" file as absent.
  files.cnf = {"", cnfBuff->cnfbuf.get(), 0};
  try {
    TFTPList::GetCnfXMLDefault(files.xml.buffer, &files.xml.length);
  } catch (const odbc::SQLException&) {
    tracef(kError, "Caught exception in BuildDefaultXML");
    // The failure is traced here and still reaches the caller.
    throw;
  }
  *sgnBuffLen = files.xml.length;
  // For an unsigned request, sgnBuffLen keeps the plain XML length. For a signed request, the
  // common step writes the signed length into it, and plainTxtLen receives the plain length.
  if (reqType == FILE_XML_SGN) {
    *sgnBuffLen = 0;
    if (plainTxtLen != nullptr) {
      *plainTxtLen = files.xml.length;
    }
    EnvelopeWriter env;
    // cacheUpdate and update stay false, so this per-request file is signed but never cached.
    WorkerOptions options;
    options.signFile = true;
    options.sgnBuffLen = sgnBuffLen;
    BuildFilesWorker(env, files, options);
  }
  tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_DETAILED, "Signed buffer Length = %ld", *sgnBuffLen);
}
