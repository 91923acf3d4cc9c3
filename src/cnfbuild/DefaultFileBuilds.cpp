// Default files: the cached defaults of a full build (legacy ".cnf" defaults, the SIP text
// default, the default feature control policy) and the default device file built per request.
#include "cnfbuild/BuildFileNames.h"
#include "cnfbuild/ConfigFileBuilder.h"
#include "cnfbuild/TFTPList.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "service/ServiceParameters.h"
#include "servicecore/BuildStatistics.h"
#include "trust/EnvelopeWriter.h"

namespace {

constexpr SDI_SystemBitType kDetail = SDI_TFTP_BUILD | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kError = SDI_TFTP_BUILD | SDI_LEVEL_ERROR;
constexpr int kSipTextDefaultModel = 7;

}  // namespace

void ConfigFileBuilder::BuildDefaults() {
  TFTPList list(*m_host);
  EnvelopeWriter env;
  WorkerOptions options;
  options.update = true;
  options.cacheUpdate = true;
  if (m_host->buildCnfType() != CNF_BUILD_NONE) {
    // TODO(builder34): the five legacy ".cnf" defaults (phone three times, analog, digital)
    // once the legacy binary writer offers its default contents.
    tracef(kDetail, "Legacy default .cnf files are not built by this builder yet");
  }
  options.signFile = m_host->clusterIsSecure();
  {
    BuildFileSet files = ownFiles();
    const unsigned long start = GetTickCount();
    list.GetDefaultSipCnf(files.cnf.buffer, &files.cnf.length, kSipTextDefaultModel);
    options.buildTime = elapsedTicks(start, GetTickCount());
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
    options.signFile = true;
    BuildFilesWorker(env, files, options);
  }
}

void ConfigFileBuilder::BuildDefaultXML(RequestedFileType& reqType, CNFFileBuffer* cnfBuff,
                                        long* sgnBuffLen, long* plainTxtLen) {
  if (cnfBuff == nullptr) {
    *sgnBuffLen = 0;
    return;
  }
  tracef(kDetail, "CNFFileBuffer Passed is not NULL, so setting the right pointers");
  BuildFileSet files;
  files.xml = {kDefaultXmlFileName, cnfBuff->xmlbuf.get(), static_cast<long>(CNFFileBuffer::size)};
  files.cnf = {"", cnfBuff->cnfbuf.get(), 0};
  try {
    TFTPList::GetCnfXMLDefault(files.xml.buffer, &files.xml.length);
  } catch (const odbc::SQLException&) {
    tracef(kError, "Caught exception in BuildDefaultXML");
    throw;
  }
  *sgnBuffLen = files.xml.length;
  if (reqType == FILE_XML_SGN) {
    *sgnBuffLen = 0;
    if (plainTxtLen != nullptr) {
      *plainTxtLen = files.xml.length;
    }
    EnvelopeWriter env;
    WorkerOptions options;
    options.signFile = true;
    options.sgnBuffLen = sgnBuffLen;
    BuildFilesWorker(env, files, options);
  }
  tracef(SDI_TFTP_SYSTEM | SDI_LEVEL_DETAILED, "Signed buffer Length = %ld", *sgnBuffLen);
}
