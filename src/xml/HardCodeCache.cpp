// The two fixed SIP parameter sets.
#include "xml/HardCodeCache.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ServiceUtilities.h"

namespace {

// Protocol 11 is SIP. Every other protocol gets no parameter set.
constexpr int kSipProtocol = 11;

// Models 7 and 8 take the text-file set with its pre-rendered lines.
bool isTextFileModel(int m) { return m == 7 || m == 8; }

// Element names of the XML device file of SIP phones other than models 7 and 8.
const std::vector<CnfParam> sipHardCodeParamsKvrs = {
    {"backupProxy", "USETELVANE"},
    {"backupProxyPort", "5060"},
    {"emergencyProxy", "USETELVANE"},
    {"emergencyProxyPort", "5060"},
    {"outboundProxy", "USETELVANE"},
    {"outboundProxyPort", "5060"},
    {"registerWithProxy", "true"},
    {"remoteCcEnable", "true"},
    {"proxy", "USETELVANE"},
    {"port", "5060"},
    {"preferredCodec", "none"},
    {"silentPeriodBetweenCallWaitingBursts", "10"},
    {"remotePartyID", "true"},
    {"localCfwdEnable", "true"},
    {"callWaiting", "3"},
    {"kpml", "3"},
    {"dtmfOutofBand", "avt"},
    {"poundEndOfDial", "false"},
    {"disableLocalSpeedDialConfig", "true"},
};

// Keys of the SIP text configuration file of models 7 and 8.
const std::vector<CnfParam> sipHardCodeParamsP460_20 = {
    {"proxy_backup", "USETELVANE"},
    {"proxy_backup_port", "5060"},
    {"proxy_emergency", "USETELVANE"},
    {"proxy_emergency_port", "5060"},
    {"outbound_proxy", "USETELVANE"},
    {"outbound_proxy_port", "5060"},
    {"proxy_register", "1"},
    {"local_cfwd_enable", "1"},
    {"call_waiting", "3"},
    {"dtmf_outofband", "avt"},
    {"logo_url", ""},
    {"network_media_type", "Auto"},
    {"autocomplete", "2"},
    {"preferred_codec", "none"},
    {"pound_endof_dial", "false"},
    {"remote_party_id", "1"},
};

}  // namespace

// One object serves every SIP model other than 7 and 8, and it keeps the model passed on its first
// request.
HardCodeCache* HardCodeCache::instance(int m, int p) {
  if (p != kSipProtocol) {
    return nullptr;
  }
  // Function-local statics: made once, on the first request, also when two threads ask at once.
  if (isTextFileModel(m)) {
    static HardCodeCache m_instance_P460_20(m, p);
    return &m_instance_P460_20;
  }
  static HardCodeCache m_instance_kvr(m, p);
  return &m_instance_kvr;
}

// A non-SIP protocol leaves the map empty and no buffer allocated.
HardCodeCache::HardCodeCache(int m, int p) : m_model(m), m_protocol(p) {
  if (p != kSipProtocol) {
    return;
  }
  const std::vector<CnfParam>* params = &sipHardCodeParamsKvrs;
  if (isTextFileModel(m)) {
    // The buffer is zero-filled. If the allocation fails, the constructor returns with no buffer
    // and an empty map, so getCnfBuf then leaves the caller's buffer alone.
    cnfBuf.buf.reset(new (std::nothrow) unsigned char[maxBufLenForQuillon]());
    if (cnfBuf.buf == nullptr) {
      return;
    }
    params = &sipHardCodeParamsP460_20;
  }
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "HardCodeCache::HardCodeCache(), arraySize[%d]",
         static_cast<int>(params->size()));
  // Lines are written in vector order, so the file text keeps that order.
  for (const CnfParam& param : *params) {
    insertParam(param.pName, param.pVal);
  }
}

bool HardCodeCache::insertParam(const std::string& pName, const std::string& pVal) {
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "HardCodeCache::insertParam()[%s][%s]", pName.c_str(),
         pVal.c_str());
  if (isTextFileSet()) {
    // For example, "proxy_register" with "1" gives the 21-byte line: proxy_register : "1" followed
    // by a newline.
    const std::string line = pName + " : \"" + pVal + "\"\n";
    // The line goes in only with room for its terminating NUL.
    if (cnfBuf.len + line.size() < static_cast<std::size_t>(maxBufLenForQuillon)) {
      std::memcpy(cnfBuf.buf.get() + cnfBuf.len, line.data(), line.size());
      cnfBuf.len = static_cast<unsigned short>(cnfBuf.len + line.size());
      cnfBuf.buf[cnfBuf.len] = '\0';
    }
  }
  // Erasing first lets a later value replace an earlier one, so emplace always succeeds.
  m_cache.erase(pName);
  return m_cache.emplace(pName, pVal).second;
}

const std::string& HardCodeCache::getParam(const std::string& pName) const {
  const auto it = m_cache.find(pName);
  if (it == m_cache.end()) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED, "HardCodeCache::getParam(), param[%s] not found",
           pName.c_str());
    // Returns a reference to the shared empty text, which stays valid after the call.
    return constEmptyStr;
  }
  return it->second;
}

void HardCodeCache::getCnfBuf(unsigned char* buf, unsigned short& len) const {
  if (!isTextFileSet() || m_protocol != kSipProtocol) {
    tracef(SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT,
           "HardCodeCache::getCnfBuf(), M[%d] P[%d], no cnfBuf", m_model, m_protocol);
    return;
  }
  // Copies len + 1 bytes so the NUL comes along. The caller's buffer must hold that many.
  std::memcpy(buf, cnfBuf.buf.get(), cnfBuf.len + 1U);
  len = cnfBuf.len;
  tracef(SDI_TFTP_BUILD | SDI_LEVEL_DETAILED,
         "HardCodeCache::getCnfBuf(), M[%d] P[%d], cnfBuf len[%d]", m_model, m_protocol,
         static_cast<int>(len));
}
