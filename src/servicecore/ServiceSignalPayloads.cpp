// Copies of the records are deep (the defaulted copies of strings and lists); only CWriterMsg
// owns a raw byte array, which its copies duplicate.
#include "servicecore/ServiceSignalPayloads.h"

#include <cstring>

#include "runtime/SdlDumpDataBuffer.h"
#include "servicecore/ClusterServices.h"

namespace {

// Enumerator name as text for traces; a value outside the enumeration, such as a number cast into
// it, gives "UndefinedResult".
const char* icResultName(IntraClusterResult result) {
  switch (result) {
    case ic_Searching:
      return "ic_Searching";
    case ic_Fail:
      return "ic_Fail";
    case ic_Error:
      return "ic_Error";
    case ic_ConnectionClosed:
      return "ic_ConnectionClosed";
    case ic_ConnectErr:
      return "ic_ConnectErr";
    case ic_Busy:
      return "ic_Busy";
    case ic_FileNotFound:
      return "ic_FileNotFound";
    case ic_ReadTimeOut:
      return "ic_ReadTimeOut";
    case ic_FileFound:
      return "ic_FileFound";
    case IC_UNKNOWN_RESULT:
      return "IC_UNKNOWN_RESULT";
  }
  return "UndefinedResult";
}

}  // namespace

// Shares the local name table with dumpData, which passes the C string on without building a
// std::string.
std::string ClusterRouteMap::IcResultString(IntraClusterResult result) {
  return icResultName(result);
}

// A null file name becomes empty, since a std::string cannot be built from a null pointer; all
// other fields keep their defaults, e.g. mResult Searching.
CSearchReq::CSearchReq(const char* fileName, std::uint32_t transId, ProtocolType protocolType)
    : mFilename(fileName != nullptr ? fileName : ""),
      mTransId(transId),
      mProtocolType(protocolType) {}

// Appends a label and then a value for each field in turn; mSearchClusterIds, mProtocolType and
// isAuthReq are not written.
void CSearchReq::dumpData(SdlDumpDataBuffer& line) const {
  line.addData("mResult = ");
  line.addData(ClusterRouteMap::SearchResultString(mResult).c_str());
  line.addData(" , mIcResult = ");
  line.addData(icResultName(mIcResult));
  line.addData(", mFilename = ");
  line.addData(mFilename);
  line.addData(" ,mClusterId = ");
  line.addData(mClusterId);
  line.addData(" ,mTransId = ");
  line.addData(mTransId);
  line.addData("mSupports_httpHead = ");
  line.addData(mSupports_httpHead);
  line.addData("mIsStaticFile = ");
  line.addData(mIsStaticFile);
  line.addData("mDynFileName = ");
  line.addData(mDynFileName);
  line.addData(", mClusterIp = ");
  line.addData(mClusterIp);
}

CWriterMsg::CWriterMsg(WriterAction action, std::uint32_t transId, const std::string& fileName)
    : mwAction(action), mFilename(fileName), mTransId(transId) {}

// mWriteData is still null here from its default initializer, so the delete[] inside setWriteData
// does nothing and the copy gets its own array.
CWriterMsg::CWriterMsg(const CWriterMsg& other)
    : mwAction(other.mwAction),
      mFilename(other.mFilename),
      mTransId(other.mTransId),
      mProtocolType(other.mProtocolType),
      isAuthReq(other.isAuthReq),
      mClusterIp(other.mClusterIp),
      mFetchId(other.mFetchId) {
  setWriteData(other.mWriteData, other.mWriteDataLen);
}

// The bytes are copied first, so if new throws this record is unchanged; the self-check only skips
// a needless reallocation.
CWriterMsg& CWriterMsg::operator=(const CWriterMsg& other) {
  if (this != &other) {
    setWriteData(other.mWriteData, other.mWriteDataLen);
    mwAction = other.mwAction;
    mFilename = other.mFilename;
    mTransId = other.mTransId;
    mProtocolType = other.mProtocolType;
    isAuthReq = other.isAuthReq;
    mClusterIp = other.mClusterIp;
    mFetchId = other.mFetchId;
  }
  return *this;
}

// delete[] matches the new[] in setWriteData; a record never given bytes holds null, which
// delete[] ignores.
CWriterMsg::~CWriterMsg() { delete[] mWriteData; }

void CWriterMsg::setWriteData(const unsigned char* data, std::int32_t length) {
  // A negative length counts as 0, e.g. -5 gives an empty array and mWriteDataLen 0.
  const std::int32_t n = length > 0 ? length : 0;
  // An array even for no bytes: the writers test the pointer, not only the length.
  auto* copy = new unsigned char[static_cast<std::size_t>(n)];
  // The new array is filled before the old one is freed, so data may point into the current
  // mWriteData.
  if (n > 0 && data != nullptr) {
    std::memcpy(copy, data, static_cast<std::size_t>(n));
  }
  delete[] mWriteData;
  mWriteData = copy;
  mWriteDataLen = n;
}
