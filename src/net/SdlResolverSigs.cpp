// Wire images, dump texts and type registration of the name-resolution signals.
#include "net/SdlResolverSigs.h"

#include <cstdio>

namespace {

// Numbers are decimal until a dump has switched to hexadecimal (from serversUsed on).
struct Dump {
  SdlDumpDataBuffer& line;
  void text(const char* label) { line.addData(label); }
  void text(const char* label, const SdlStringBuffer& value) {
    line.addData(label);
    line.addData(value.text());
  }
  void num(const char* label, long long value) {
    char digits[32];
    std::snprintf(digits, sizeof digits, line.mHex ? "%llx" : "%lld", value);
    line.addData(label);
    line.addData(digits);
  }
  void hex(const char* label, unsigned value) {
    line.mHex = true;
    num(label, value);
  }
  void ptr(const char* label, const void* value) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%p", value);
    line.addData(label);
    line.addData(digits);
  }
};

void putList(std::ostringstream& out, const SdlStringBufferList& list) {
  SdlSignal::insert(out, static_cast<unsigned>(list.size()));
  for (const SdlStringBuffer& item : list) {
    item.insert(out);
  }
}

// At most as many addresses as the image can hold: a damaged count cannot allocate without end.
void getList(std::istringstream& in, SdlStringBufferList& list) {
  unsigned count = 0;
  SdlSignal::extract(in, count);
  list.clear();
  for (unsigned i = 0; i < count && in.good(); ++i) {
    SdlStringBuffer item;
    item.extract(in);
    if (!in.good() && !in.eof()) {
      break;
    }
    list.push_back(item);
  }
}

}  // namespace

SdlSignalTypeOf<SdlGetHostByNameReq> SdlGetHostByNameReq::myType{"SdlGetHostByNameReq"};
SdlSignalTypeOf<SdlGetHostByNameRsp> SdlGetHostByNameRsp::myType{"SdlGetHostByNameRsp"};
SdlSignalTypeOf<SdlGetHostByNameErr> SdlGetHostByNameErr::myType{"SdlGetHostByNameErr"};
SdlSignalTypeOf<SdlDnsSrvRecordReq> SdlDnsSrvRecordReq::myType{"SdlDnsSrvRecordReq"};
SdlSignalTypeOf<SdlDnsSrvRecordRsp> SdlDnsSrvRecordRsp::myType{"SdlDnsSrvRecordRsp"};
SdlSignalTypeOf<SdlGetHostByAddrReq> SdlGetHostByAddrReq::myType{"SdlGetHostByAddrReq"};
SdlSignalTypeOf<SdlGetHostByAddrRsp> SdlGetHostByAddrRsp::myType{"SdlGetHostByAddrRsp"};
SdlSignalTypeOf<SdlGetHostByAddrErr> SdlGetHostByAddrErr::myType{"SdlGetHostByAddrErr"};

void SdlGetHostByNameReq::dumpData(SdlDumpDataBuffer& line) {
  Dump d{line};
  d.text(" Hostname: ", hostname);
  d.num(" AppCorr: ", appCorr);
  SdlNetworkServiceSigs::dumpFamily(line, mFamily);
  SdlNetworkServiceSigs::dumpProtocol(line, mProtocol);
  d.num(" reqType: ", reqType);
  d.num(" dnsCount: ", dnsCount);
  d.num(" TCP: ", isTcp);
  d.num(" questRequestor: ", questRequestor);
  d.hex(" serversUsed: ", serversUsed);
  d.ptr(" context: ", context);
  d.num(" contextId: ", contextId);
  d.num(" prefDnsType: ", prefDnsType);
}

void SdlGetHostByNameReq::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  SdlSignal::insert(out, appCorr);
  hostname.insert(out);
  SdlSignal::insert(out, mFamily);
}

void SdlGetHostByNameReq::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  SdlSignal::extract(in, appCorr);
  hostname.extract(in);
  SdlSignal::extract(in, mFamily);
}

void SdlGetHostByNameRsp::dumpData(SdlDumpDataBuffer& line) {
  Dump d{line};
  d.num(" AppCorr: ", appCorr);
  d.text(" Hostname: ", hostname);
  d.text(" IP Address: ");
  if (!hostaddrs.empty()) {
    d.text("", hostaddrs.front());
  }
  d.num(" Port Number: ", portNum);
  d.num(" reqType: ", reqType);
  d.num(" dnsCount: ", dnsCount);
  d.num(" TCP: ", isTcp);
  d.num(" questRequestor: ", questRequestor);
  d.num(" serversUsed: ", serversUsed);
  SdlNetworkServiceSigs::dumpFamily(line, mFamily);
  SdlNetworkServiceSigs::dumpProtocol(line, mProtocol);
  d.hex(" serversUsed: ", serversUsed);
  d.ptr(" context: ", context);
  d.num(" contextId: ", contextId);
  d.num(" prefDnsType: ", prefDnsType);
}

void SdlGetHostByNameRsp::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  hostname.insert(out);
  SdlSignal::insert(out, mFamily);
  putList(out, hostaddrs);
  SdlSignal::insert(out, portNum);
  SdlSignal::insert(out, appCorr);
}

void SdlGetHostByNameRsp::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  hostname.extract(in);
  SdlSignal::extract(in, mFamily);
  getList(in, hostaddrs);
  SdlSignal::extract(in, portNum);
  SdlSignal::extract(in, appCorr);
}

void SdlGetHostByNameErr::dumpData(SdlDumpDataBuffer& line) {
  Dump d{line};
  d.text(" Hostname: ", hostname);
  d.num(" UserApplInfo: ", appCorr);
  d.num(" reqType: ", reqType);
  d.num(" dnsCount: ", dnsCount);
  d.num(" TCP: ", isTcp);
  d.num(" questRequestor: ", questRequestor);
  d.num(" serversUsed: ", serversUsed);
  SdlNetworkServiceSigs::dumpFamily(line, mFamily);
  d.hex(" serversUsed: ", serversUsed);
  d.ptr(" context: ", context);
  d.num(" contextId: ", contextId);
}

void SdlGetHostByNameErr::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  SdlSignal::insert(out, appCorr);
  hostname.insert(out);
  SdlSignal::insert(out, mFamily);
}

void SdlGetHostByNameErr::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  SdlSignal::extract(in, appCorr);
  hostname.extract(in);
  SdlSignal::extract(in, mFamily);
}

void SdlGetHostByAddrReq::dumpData(SdlDumpDataBuffer& line) {
  Dump d{line};
  d.text(" Hostaddr: ", hostaddr);
  d.num(" AppCorr: ", appCorr);
  SdlNetworkServiceSigs::dumpFamily(line, mFamily);
}

void SdlGetHostByAddrReq::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  SdlSignal::insert(out, appCorr);
  hostaddr.insert(out);
  SdlSignal::insert(out, mFamily);
}

void SdlGetHostByAddrReq::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  SdlSignal::extract(in, appCorr);
  hostaddr.extract(in);
  SdlSignal::extract(in, mFamily);
}

void SdlGetHostByAddrRsp::dumpData(SdlDumpDataBuffer& line) {
  Dump d{line};
  d.num(" AppCorr: ", appCorr);
  d.text(" Hostname: ", hostname);
  d.text(" IP Address: ", hostaddr);
  SdlNetworkServiceSigs::dumpFamily(line, mFamily);
}

void SdlGetHostByAddrRsp::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  hostname.insert(out);
  hostaddr.insert(out);
  SdlSignal::insert(out, appCorr);
  SdlSignal::insert(out, mFamily);
}

void SdlGetHostByAddrRsp::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  hostname.extract(in);
  hostaddr.extract(in);
  SdlSignal::extract(in, appCorr);
  SdlSignal::extract(in, mFamily);
}

void SdlGetHostByAddrErr::dumpData(SdlDumpDataBuffer& line) {
  Dump d{line};
  d.text(" Hostaddr: ", hostaddr);
  d.num(" UserApplInfo: ", appCorr);
  SdlNetworkServiceSigs::dumpFamily(line, mFamily);
}

void SdlGetHostByAddrErr::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  SdlSignal::insert(out, appCorr);
  hostaddr.insert(out);
  SdlSignal::insert(out, mFamily);
}

void SdlGetHostByAddrErr::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  SdlSignal::extract(in, appCorr);
  hostaddr.extract(in);
  SdlSignal::extract(in, mFamily);
}

void SdlDnsSrvRecordReq::dumpData(SdlDumpDataBuffer& line) {
  Dump d{line};
  d.num("appCorr: ", appCorr);
  d.num(" reqType: ", reqType);
  d.text(" target: ", target);
  d.num(" dnsCount: ", dnsCount);
  d.num(" TCP: ", isTcp);
  d.num(" questRequestor: ", questRequestor);
  d.hex(" serversUsed: ", serversUsed);
  d.ptr(" context: ", context);
  d.num(" contextId: ", contextId);
  d.num(" prefDnsType: ", prefDnsType);
}

void SdlDnsSrvRecordReq::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  SdlSignal::insert(out, isTcp);
  SdlSignal::insert(out, reqType);
  target.insert(out);
}

void SdlDnsSrvRecordReq::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  SdlSignal::extract(in, isTcp);
  SdlSignal::extract(in, reqType);
  target.extract(in);
}

void SdlDnsSrvRecordRsp::dumpData(SdlDumpDataBuffer& line) {
  Dump d{line};
  d.num("appCorr: ", appCorr);
  d.num(" count=", answerSet != nullptr ? answerSet->rr_count : 0);
  d.num(" retCode: ", retCode);
  d.num(" reqType: ", reqType);
  d.text(" target: ", target);
  d.num(" dnsCount: ", dnsCount);
  d.num(" TCP: ", isTcp);
  d.num(" questRequestor: ", questRequestor);
  d.hex(" serversUsed: ", serversUsed);
  d.ptr(" context: ", context);
  d.num(" contextId: ", contextId);
  d.num(" prefDnsType: ", prefDnsType);
}

void SdlDnsSrvRecordRsp::insert(std::ostringstream& out) {
  SdlSignal::insert(out);
  SdlSignal::insert(out, isTcp);
  SdlSignal::insert(out, reqType);
  target.insert(out);
}

void SdlDnsSrvRecordRsp::extract(std::istringstream& in) {
  SdlSignal::extract(in);
  SdlSignal::extract(in, isTcp);
  SdlSignal::extract(in, reqType);
  target.extract(in);
}
