// Wire images, dump texts and type registration of the name-resolution signals.
#include "net/SdlResolverSigs.h"

#include <cstdio>

namespace {

// Numbers are decimal until a dump has switched to hexadecimal (from serversUsed on).
struct Dump {
  // Writes into the caller's buffer. The hex mode lives in line.mHex, not in Dump.
  SdlDumpDataBuffer& line;
  void text(const char* label) { line.addData(label); }
  void text(const char* label, const SdlStringBuffer& value) {
    line.addData(label);
    line.addData(value.text());
  }
  // The format follows line.mHex. For example, contextId 255 prints "255" before any hex call and
  // "ff" after one.
  void num(const char* label, long long value) {
    // 32 bytes hold any long long in decimal with its sign, or in hex.
    char digits[32];
    std::snprintf(digits, sizeof digits, line.mHex ? "%llx" : "%lld", value);
    line.addData(label);
    line.addData(digits);
  }
  // Sets mHex and never clears it, so every later num call on the same buffer also prints in
  // hexadecimal. The unsigned value widens to long long, so it prints without a sign.
  void hex(const char* label, unsigned value) {
    line.mHex = true;
    num(label, value);
  }
  // %p output does not depend on mHex.
  void ptr(const char* label, const void* value) {
    char digits[32];
    std::snprintf(digits, sizeof digits, "%p", value);
    line.addData(label);
    line.addData(digits);
  }
};

}  // namespace

// One type object per signal class, named after the class. serve compares incoming ids with these
// objects' ids.
SdlSignalTypeOf<SdlGetHostByNameReq> SdlGetHostByNameReq::myType{"SdlGetHostByNameReq"};
SdlSignalTypeOf<SdlGetHostByNameRsp> SdlGetHostByNameRsp::myType{"SdlGetHostByNameRsp"};
SdlSignalTypeOf<SdlGetHostByNameErr> SdlGetHostByNameErr::myType{"SdlGetHostByNameErr"};
SdlSignalTypeOf<SdlDnsSrvRecordReq> SdlDnsSrvRecordReq::myType{"SdlDnsSrvRecordReq"};
SdlSignalTypeOf<SdlDnsSrvRecordRsp> SdlDnsSrvRecordRsp::myType{"SdlDnsSrvRecordRsp"};
SdlSignalTypeOf<SdlGetHostByAddrReq> SdlGetHostByAddrReq::myType{"SdlGetHostByAddrReq"};
SdlSignalTypeOf<SdlGetHostByAddrRsp> SdlGetHostByAddrRsp::myType{"SdlGetHostByAddrRsp"};
SdlSignalTypeOf<SdlGetHostByAddrErr> SdlGetHostByAddrErr::myType{"SdlGetHostByAddrErr"};

// Family and protocol are written by shared helpers straight into the line, between the Dump
// calls.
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

// Only the first address is shown. With an empty list, the " IP Address: " label appears alone.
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
  // serversUsed appears here in the current mode and again below in hexadecimal. That second call
  // switches all the numbers after it to hex.
  d.num(" serversUsed: ", serversUsed);
  SdlNetworkServiceSigs::dumpFamily(line, mFamily);
  SdlNetworkServiceSigs::dumpProtocol(line, mProtocol);
  d.hex(" serversUsed: ", serversUsed);
  d.ptr(" context: ", context);
  d.num(" contextId: ", contextId);
  d.num(" prefDnsType: ", prefDnsType);
}

// appCorr appears under the label UserApplInfo.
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

// No hex call here, so the family helper is the only step after the two plain fields.
void SdlGetHostByAddrReq::dumpData(SdlDumpDataBuffer& line) {
  Dump d{line};
  d.text(" Hostaddr: ", hostaddr);
  d.num(" AppCorr: ", appCorr);
  SdlNetworkServiceSigs::dumpFamily(line, mFamily);
}

void SdlGetHostByAddrRsp::dumpData(SdlDumpDataBuffer& line) {
  Dump d{line};
  d.num(" AppCorr: ", appCorr);
  d.text(" Hostname: ", hostname);
  d.text(" IP Address: ", hostaddr);
  SdlNetworkServiceSigs::dumpFamily(line, mFamily);
}

void SdlGetHostByAddrErr::dumpData(SdlDumpDataBuffer& line) {
  Dump d{line};
  d.text(" Hostaddr: ", hostaddr);
  d.num(" UserApplInfo: ", appCorr);
  SdlNetworkServiceSigs::dumpFamily(line, mFamily);
}

// The first label has no leading space, unlike the other dumps.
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

void SdlDnsSrvRecordRsp::dumpData(SdlDumpDataBuffer& line) {
  Dump d{line};
  d.num("appCorr: ", appCorr);
  // A null answer set prints a count of 0, the same as an empty list. retCode of -1 tells the two
  // apart.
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
