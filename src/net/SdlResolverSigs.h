// The name-resolution requests and answers exchanged with the resolver service (process
// "SdlResolverService"): host name to addresses, address to host name, and a DNS query for one
// record type. One thread at a time, like every runtime signal.
#pragma once

#include "net/DnsQuery.h"
#include "net/SdlNetworkServiceSigs.h"

// Only pointers to it are held, so a declaration is enough.
class SdlProcessBase;

// fields(f) passes only the listed members to f. The other members are not among them.
class SdlGetHostByNameReq : public SdlNetSignal<SdlGetHostByNameReq, kNetEvents> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(appCorr, hostname, mFamily);
  }
  // The resolver copies appCorr into the answer unchanged, so the requester can match answer to
  // request.
  unsigned appCorr = 0;
  int reqType = 0;
  SdlStringBuffer hostname;
  SdlStringBuffer dnsname;
  int dnsCount = 0;
  bool nextQuery = false;
  unsigned portNum = 0;
  unsigned questRequestor = 0;
  unsigned serversUsed = 0;
  void* context = nullptr;
  unsigned contextId = 0;
  bool isTcp = false;
  int mFamily = 2;
  // Used as the getaddrinfo hints protocol. 0 places no restriction on the protocol.
  int mProtocol = 0;
  unsigned prefDnsType = 0;
  static SdlSignalTypeOf<SdlGetHostByNameReq> myType;
};

// Filled from the request by hostByName, except hostaddrs, which holds one text address per
// getaddrinfo entry.
class SdlGetHostByNameRsp : public SdlNetSignal<SdlGetHostByNameRsp, kNetEvents> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(hostname, mFamily, hostaddrs, portNum, appCorr);
  }
  unsigned appCorr = 0;
  SdlStringBuffer hostname;
  SdlStringBuffer dnsname;
  int mFamily = 0;
  int mProtocol = 0;
  // Entries can repeat and can be empty strings, and their order is getaddrinfo's.
  SdlStringBufferList hostaddrs;
  int reqType = 0;
  unsigned portNum = 0;
  int dnsCount = 0;
  bool nextQuery = false;
  unsigned questRequestor = 0;
  unsigned serversUsed = 0;
  void* context = nullptr;
  unsigned contextId = 0;
  bool isTcp = false;
  unsigned prefDnsType = 0;
  static SdlSignalTypeOf<SdlGetHostByNameRsp> myType;
};

// Sent when getaddrinfo fails or returns no entries. Its fields are copied from the request.
class SdlGetHostByNameErr : public SdlNetSignal<SdlGetHostByNameErr, kNetEvents> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(appCorr, hostname, mFamily);
  }
  unsigned appCorr = 0;
  int reqType = 0;
  SdlStringBuffer hostname;
  SdlStringBuffer dnsname;
  int dnsCount = 0;
  unsigned portNum = 0;
  unsigned questRequestor = 0;
  unsigned serversUsed = 0;
  void* context = nullptr;
  unsigned contextId = 0;
  bool isTcp = false;
  int mFamily = 0;
  static SdlSignalTypeOf<SdlGetHostByNameErr> myType;
};

// Address to name; the three classes share their fields' layout.
template <class S>
class SdlHostByAddrBase : public SdlNetSignal<S, kNetEvents> {
 public:
  unsigned appCorr = 0;
  SdlStringBuffer hostaddr;
  // hostByAddr reads AF_INET as IPv4 and every other value as IPv6.
  int mFamily = 0;
};

class SdlGetHostByAddrReq : public SdlHostByAddrBase<SdlGetHostByAddrReq> {
 public:
  // Only the request replaces the base's zero default. The answers copy the family from the
  // request.
  SdlGetHostByAddrReq() { mFamily = 2; }
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(appCorr, hostaddr, mFamily);
  }
  static SdlSignalTypeOf<SdlGetHostByAddrReq> myType;
};

class SdlGetHostByAddrRsp : public SdlHostByAddrBase<SdlGetHostByAddrRsp> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(hostname, hostaddr, appCorr, mFamily);
  }
  SdlStringBuffer hostname;
  static SdlSignalTypeOf<SdlGetHostByAddrRsp> myType;
};

class SdlGetHostByAddrErr : public SdlHostByAddrBase<SdlGetHostByAddrErr> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(appCorr, hostaddr, mFamily);
  }
  static SdlSignalTypeOf<SdlGetHostByAddrErr> myType;
};

// target is the name queried and reqType the record type passed to do_dns_query.
class SdlDnsSrvRecordReq : public SdlNetSignal<SdlDnsSrvRecordReq, kNetEvents> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(isTcp, reqType, target);
  }
  // The resolver does not copy this pointer into the answer.
  SdlProcessBase* sdlProcessBase = nullptr;
  unsigned appCorr = 0;
  int reqType = 0;
  SdlStringBuffer target;
  // The answer carries this count plus one.
  int dnsCount = 0;
  bool isTcp = false;
  int questRequestor = 0;
  void* context = nullptr;
  unsigned contextId = 0;
  unsigned serversUsed = 0;
  unsigned prefDnsType = 0;
  static SdlSignalTypeOf<SdlDnsSrvRecordReq> myType;
};

// The record list belongs to whoever handles the answer (free_rr_list); a copy shares it.
class SdlDnsSrvRecordRsp : public SdlNetSignal<SdlDnsSrvRecordRsp, kNetEvents> {
 public:
  void dumpData(SdlDumpDataBuffer& line) override;
  template <class F>
  void fields(F& f) {
    f(isTcp, reqType, target);
  }
  SdlProcessBase* sdlProcessBase = nullptr;
  unsigned appCorr = 0;
  // 0 when answerSet is non-null, -1 when it is null.
  long retCode = 0;
  int reqType = 0;
  SdlStringBuffer target;
  // Null when the query returned nothing.
  dns_rr_list_t* answerSet = nullptr;
  int dnsCount = 0;
  bool isTcp = false;
  void* context = nullptr;
  unsigned contextId = 0;
  int questRequestor = 0;
  unsigned serversUsed = 0;
  unsigned prefDnsType = 0;
  static SdlSignalTypeOf<SdlDnsSrvRecordRsp> myType;
};
