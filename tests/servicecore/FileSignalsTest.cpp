// The file request and response signals: defaults, deep copies (built content duplicated,
// shared content kept alive by every copy), header-only images and trace texts.
#include "servicecore/FileSignals.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "runtime/SdlDumpDataBuffer.h"

namespace {

// Renders the signal's trace text into a 1024-byte line and returns exactly the characters
// written.
std::string dump(SdlSignal& signal) {
  char text[1024];
  SdlDumpDataBuffer line(text, sizeof text);
  signal.dumpData(line);
  return std::string(line.c_str(), line.length());
}

template <class S>
std::unique_ptr<S> copyOf(const S& signal) {
  // createCopy returns the base type; the cast gives back the concrete type so the copy's fields
  // can be read.
  return std::unique_ptr<S>(dynamic_cast<S*>(signal.createCopy()));
}

TEST(FileSignalsTest, DefaultsFromTheCatalog) {
  std::unique_ptr<SdlSignal> built(SdlSignalType::create("FileRequest"));
  auto* request = dynamic_cast<FileRequest*>(built.get());
  ASSERT_NE(request, nullptr);
  // These are the values the catalog's factory gives a new FileRequest, not values set by the
  // test.
  EXPECT_EQ(request->fileRequestInfo.SSLInfo.sslVerifyCode, 21);
  EXPECT_EQ(request->fileRequestInfo.requestType, TFTP);
  EXPECT_EQ(request->mPriority, kNormalPriority);
  std::unique_ptr<SdlSignal> response(SdlSignalType::create("FileResponse"));
  ASSERT_NE(dynamic_cast<FileResponse*>(response.get()), nullptr);
  EXPECT_EQ(dynamic_cast<FileResponse&>(*response).fileResponseInfo.fileStatus, FILE_NOT_FOUND);
}

TEST(FileSignalsTest, CopiesOwnTheirBuiltContentAndShareTheCachedContent) {
  auto cached = std::make_shared<std::vector<unsigned char>>(300, 'c');
  // The shared content keeps the cache's vector alive and points at its first byte.
  FileResponseInfo::SharedContent shared(cached, cached->data());
  FileResponse response(FileResponseInfo("a.cnf.xml", 7, true, 300, shared, FILE_FOUND, false,
                                         SdlProcessId(3, 600, 17, 9), false, false, false));
  const std::string built(5000, 'b');
  response.fileResponseInfo.cnfData.setBuffer(built.data(), 5000);

  // A copy made by the copy constructor, then a copy of that copy; the first is destroyed before
  // the second is read, so the second must hold its own 5000 built bytes, at a different address.
  auto copy = std::make_unique<FileResponse>(response);
  std::unique_ptr<FileResponse> second = copyOf(*copy);
  const char* firstBytes = copy->fileResponseInfo.cnfData.mBuffer;
  copy.reset();
  const auto& info = second->fileResponseInfo;
  ASSERT_EQ(info.cnfData.mLen, 5000);
  EXPECT_NE(info.cnfData.mBuffer, firstBytes);
  EXPECT_EQ(std::string(info.cnfData.mBuffer, 5000), built);

  // The cache drops its reference: every copy still reads the content.
  cached.reset();
  // With the test's vector, the shared handle and the original response all dropped, the second
  // copy still reads byte 299, the last of 300, so each copy keeps the cached content alive.
  shared.reset();
  response.fileResponseInfo.fileBuffer.reset();
  ASSERT_NE(info.fileBuffer, nullptr);
  EXPECT_EQ(info.fileBuffer.get()[299], 'c');
  EXPECT_EQ(info.senderPID, SdlProcessId(3, 600, 17, 9));
}

TEST(FileSignalsTest, ImagesCarryTheHeaderOnly) {
  FileResponse response;
  response.fileResponseInfo.fileName = "a.cnf.xml";
  response.fileResponseInfo.fileStatus = FILE_FOUND;
  response.mSenderPid = SdlProcessId(3, 600, 5, 1);
  std::ostringstream out;
  response.insert(out);
  // The image is exactly the header's size: the file name and status are not written, and the
  // received signal has the sender pid but the defaults "" and FILE_NOT_FOUND.
  EXPECT_EQ(out.str().size(), static_cast<std::size_t>(SdlSignal::kHeaderImageSize));
  std::unique_ptr<SdlSignal> received(SdlSignalType::create("FileResponse"));
  std::istringstream in(out.str());
  received->extract(in);
  const auto& info = dynamic_cast<FileResponse&>(*received).fileResponseInfo;
  EXPECT_EQ(received->mSenderPid, response.mSenderPid);
  EXPECT_EQ(info.fileName, "");
  EXPECT_EQ(info.fileStatus, FILE_NOT_FOUND);
}

TEST(FileSignalsTest, TraceTexts) {
  FileResponse response(FileResponseInfo("a.cnf.xml", 7, false, 120, nullptr, FILE_FOUND, false,
                                         SdlProcessId(), false, false, false));
  response.fileResponseInfo.clientIP = "10.0.0.5";
  // FILE_FOUND prints as 1 and flags print as T or F; the response trace lists the range fields,
  // the request trace does not.
  EXPECT_EQ(dump(response),
            "TransactionId:[7] FileStatus:[1] FileName:[a.cnf.xml] Client IP Address:[10.0.0.5] "
            "Length:[120] ProxyFile:[F] ForceProxySearch:[F] RangeHeaderPresent:[F] "
            "StartRange:[0] EndRange:[0] RangeBytes:[0]");
  FileRequest request;
  request.fileRequestInfo.requestId = 3;
  request.fileRequestInfo.fileName = "x";
  request.fileRequestInfo.forceProxySearch = true;
  EXPECT_EQ(dump(request),
            "TransactionId:[3] FileName:[x] Client IP Address:[] ForceProxySearch:[T]");
}

}  // namespace
