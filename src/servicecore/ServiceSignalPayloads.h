// The payload records of the service signal catalog: what the HTTP serving processes, the
// cluster processes (search, serve, write, peers, audit, version) and the TFTP request workers
// put into the catalog's signals and take out again. Plain values copied deeply; a record
// belongs to the process or thread that holds it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <list>
#include <string>

class SdlDumpDataBuffer;

enum RequestType { TFTP = 0, HTTP = 1, MAX_REQUEST_TYPE = 2 };

enum FileStatus {
  FILE_NOT_FOUND = 0,
  FILE_FOUND = 1,
  CLOSE_CONNECTION = 2,
  FILE_BUSY = 3,
  UN_AUTH = 4,
  ACCESS_FORBIDDEN = 5,
};

// What the local HTTPS proxy reported about the client's TLS connection.
struct HTTP_X_SSL_INFO_s {
  bool isSSL = false;
  bool isClientCertPresent = false;
  std::int32_t sslPortNumber = 0;
  std::int32_t sslVerifyCode = 21;
  std::string clientCN;
};
using HTTP_X_SSL_INFO = HTTP_X_SSL_INFO_s;

// Values are compared and the greatest wins where the cluster processes combine results.
enum ProtocolType { TFTPREQUEST = 0, HTTPREQUEST = 1 };

enum SearchResult {
  UNKNOWN_RESULT = -1,
  Searching = 0,
  FileNotFound = 1,
  Fail = 2,
  Busy = 3,
  FileFound = 15,
};

enum IntraClusterResult {
  IC_UNKNOWN_RESULT = -1,
  ic_Searching = 0,
  ic_Fail = 1,
  ic_Error = 2,
  ic_ConnectionClosed = 3,
  ic_ConnectErr = 4,
  ic_Busy = 5,
  ic_FileNotFound = 6,
  ic_ReadTimeOut = 7,
  ic_FileFound = 15,
};

enum WriterAction {
  Write_Unknown_action = -1,
  FileOpen = 0,
  FileWrite = 1,
  FileClose = 2,
  WriteComplete = 3,
  Write_Error = 4,
};

// One search or serve of a file on the other clusters, from the requester through the cluster
// gateway and back in its answer.
class CSearchReq {
 public:
  CSearchReq() = default;
  CSearchReq(const char* fileName, std::uint32_t transId, ProtocolType protocolType);
  CSearchReq(const CSearchReq&) = default;
  CSearchReq& operator=(const CSearchReq&) = default;
  virtual ~CSearchReq() = default;

  // "mResult = Searching , mIcResult = ic_Searching, mFilename = ..." (see the .cpp).
  void dumpData(SdlDumpDataBuffer& line) const;

  SearchResult mResult = Searching;
  IntraClusterResult mIcResult = ic_Searching;
  std::string mFilename;
  std::string mClusterId;
  std::string mClusterIp;
  std::list<std::string> mSearchClusterIds;
  bool mSupports_httpHead = false;
  bool mIsStaticFile = false;
  std::string mDynFileName;
  std::uint32_t mTransId = 0;
  ProtocolType mProtocolType = TFTPREQUEST;
  bool isAuthReq = false;
};

// The form in which the search record travels in signals.
class CSearchMsg : public CSearchReq {
 public:
  using CSearchReq::CSearchReq;
  CSearchMsg() = default;
  CSearchMsg(const CSearchReq& other) : CSearchReq(other) {}  // NOLINT: a plain widening copy
};

// One step of writing a fetched file. Owns mWriteData (an array, freed with delete[]); every
// copy duplicates the bytes.
class CWriterMsg {
 public:
  CWriterMsg() = default;
  CWriterMsg(WriterAction action, std::uint32_t transId, const std::string& fileName = {});
  CWriterMsg(const CWriterMsg& other);
  CWriterMsg& operator=(const CWriterMsg& other);
  virtual ~CWriterMsg();

  // Replaces the carried bytes with a copy of `length` bytes of data.
  void setWriteData(const unsigned char* data, std::int32_t length);

  unsigned char* mWriteData = nullptr;
  std::int32_t mWriteDataLen = 0;
  WriterAction mwAction = Write_Unknown_action;
  std::string mFilename;
  std::uint32_t mTransId = 0;
  ProtocolType mProtocolType = TFTPREQUEST;
  bool isAuthReq = false;
  std::string mClusterIp;
  // The one fetch this step belongs to, numbered by the cluster client that fetches (0: none).
  // The writers key a file being written by it, not by mTransId: an HTTP request and a TFTP
  // request can hold the same transaction id (each protocol counts its own), and a search
  // record carries TFTPREQUEST whichever protocol asked.
  std::uint64_t mFetchId = 0;
};

// A writer's record of one transaction: the search record and the stream being written, which
// the writer closes itself.
class CWriterInfo : public CSearchMsg {
 public:
  using CSearchMsg::CSearchMsg;
  CWriterInfo() = default;

  FILE* m_dynFile = nullptr;  // not owned
};

// One peer cluster whose TFTP servers may be asked for files.
class ClusterGWApiTftpPeer {
 public:
  std::string clusterId;
  std::list<std::string> ipAddrStrs;
  std::list<std::uint16_t> ipPorts;
  bool isClusterSecure = false;
  std::string clusterVersion;
};

class DOdudPeerMsg : public ClusterGWApiTftpPeer {};

// Ages, in seconds, after which the route-map audit forgets peer clusters' answers.
class AuditParams {
 public:
  AuditParams() = default;
  AuditParams(std::uint32_t fileFound, std::uint32_t fnf, std::uint32_t busy)
      : intervalFileFound(fileFound), intervalFNF(fnf), intervalBusy(busy) {}
  virtual ~AuditParams() = default;

  std::uint32_t getIntervalFileFound() const { return intervalFileFound; }
  std::uint32_t getIntervalFNF() const { return intervalFNF; }
  std::uint32_t getIntervalBusy() const { return intervalBusy; }

  std::uint32_t intervalFileFound = 0;
  std::uint32_t intervalFNF = 0;
  std::uint32_t intervalBusy = 0;
};

class CVersionInfo {
 public:
  std::string versionInfo;
};

class CClusterInfo {
 public:
  std::string clusterId;
};

enum client { UNINITIALIZED_CLIENT = 0, PROXY_CLIENT = 1, ENDPOINT_CLIENT = 2 };

// The connection count update an HTTP connection process sends its server when a connection
// closes.
class ConnectionInfo {
 public:
  RequestType protocol = TFTP;
  bool isIncrement = false;
  bool isThrottleResponse = false;
  client clientType = UNINITIALIZED_CLIENT;
};
