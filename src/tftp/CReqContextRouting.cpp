// How a TFTP read request's name is answered: static names and ring lists, per-device and CAPF
// trust-list names, the general lookup, derived variants (.bin from .sbn, .zup from .sbin,
// signed or stripped), diagnostic listings and, last, the other clusters. Runs on the request
// worker that routes the request; the order of the steps is what phones rely on.
#include "tftp/CReqContext.h"

#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/AsciiCase.h"
#include "platform/PlatformPath.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ClusterServices.h"
#include "servicecore/PerfMonCache.h"
#include "servicecore/RequestedNameValidator.h"
#include "servicecore/ServiceUtilities.h"
#include "tftp/OffClusterSearch.h"
#include "tftp/ProtocolEngine.h"
#include "tftp/RoutingServices.h"
#include "tftp/TFTPCache.h"
#include "tftp/TftpPacket.h"

namespace tftp {
namespace {

constexpr auto kServe = SDI_TFTP_SERVE;
// The folder of copies fetched from other clusters; serveFromOtherCluster appends the requested
// name to its platform path.
constexpr const char* kRemoteFolder = "/common/log/remote/";

// Letter case ignored; a string shorter than the prefix never matches.
bool startsWithNoCase(const std::string& s, const char* prefix) {
  const std::size_t n = std::strlen(prefix);
  return s.size() >= n && ::strncasecmp(s.c_str(), prefix, n) == 0;
}

// Compares only the last strlen(suffix) bytes, letter case ignored: "a.TLV" ends with ".tlv".
bool endsWithNoCase(const std::string& s, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  return s.size() >= n && ::strcasecmp(s.c_str() + s.size() - n, suffix) == 0;
}

// Letter case counts here; rfind from position 0 looks only at the start.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// A listing made for one request, cut to the bytes written.
struct Listing {
  const char* name;
  int capacity;
  int (*print)(char* buf, int size);
};

int printBinFileCache(char* buf, int size) {
  return routingServices().cache().BinFileCachePrint(buf, size);
}
int printConfigFileCache(char* buf, int size) {
  return routingServices().cache().ConfigFileCachePrint(buf, size);
}
int printPerfMon(char* buf, int size) { return PerfMonCache::PerfMonPrint(buf, size); }
int printFileList(char* buf, int size) {
  return routingServices().cache().FileListPrint(buf, size);
}
int printParamList(char* buf, int size) { return routingServices().ParamListPrint(buf, size); }

// Matched by whole name, letter case ignored, in checkAndHandleDiagReq; capacity is the work area
// each listing's text may fill.
constexpr Listing kListings[] = {
    {"BinFileCacheList.txt", 65536, printBinFileCache},
    {"ConfigFileCacheList.txt", 4194304, printConfigFileCache},
    {"PerfMon.txt", PerfMonCache::kPrintBufferSize, printPerfMon},
    {"FileList.txt", 4194304, printFileList},
    {"ParamList.txt", 4096, printParamList},
};

// The listing's text, copied into a buffer of its own size so that a 4 MB work area is not held
// for the whole transfer.
std::shared_ptr<const unsigned char> makeListing(const Listing& listing, long* length) {
  // One byte past the capacity stays zero, so strlen below stops even when print fills all of it.
  std::vector<char> work(static_cast<std::size_t>(listing.capacity) + 1, '\0');
  const int written = listing.print(work.data(), listing.capacity);
  // The smaller of the text's strlen and the reported count clamped to [0, capacity]: a negative
  // count gives 0, and 5000 reported for capacity 4096 gives at most 4096.
  const std::size_t size = std::min(
      std::strlen(work.data()), static_cast<std::size_t>(std::clamp(written, 0, listing.capacity)));
  // At least one byte, so an empty listing still has a buffer while its length is 0.
  auto bytes = std::make_shared_for_overwrite<unsigned char[]>(std::max<std::size_t>(size, 1));
  std::memcpy(bytes.get(), work.data(), size);
  *length = static_cast<long>(size);
  return {bytes, bytes.get()};
}

}  // namespace

// Runs the routing steps in order; each answers keep or release, or nothing to pass on, and the
// last step always decides. A static name starts with routeStatic, which handles only ring lists;
// any other name starts with routeTrustList.
bool CReqContext::tftp() {
  SDIScope scope("CReqContext::tftp", kServe);
  tracef(kServe | SDI_LEVEL_DETAILED, "CReqContext::tftp[%s]", m_CorrelationTagBuff.c_str());
  // A descriptor left by an earlier request on this slot is closed before any step opens a file.
  if (m_fd > 0) {
    ::close(m_fd);
    m_fd = -1;
  }
  // docs/design.md §7: no path of any step (TFTP folder, ring lists, "/common/log/remote/") is
  // built from a name the validator refuses.
  if (!isSafeRequestedName(m_szOrigFileName) || !isSafeRequestedName(m_szFileName)) {
    tracef(kServe | SDI_LEVEL_ERROR, "CReqContext::tftp[%s], File[%s] Not a valid file request",
           m_CorrelationTagBuff.c_str(), m_szFileName.c_str());
    sendNAK(kFileNotFound);
    // The refused name is answered as not found and the context is not kept.
    return false;
  }
  // Requests parked on a serve answer that never came are answered before this one is routed.
  expireParkedRequests(routingServices().now(), kMaxParkSeconds);
  CheckAndSetIsStatic(m_szOrigFileName);
  if (auto keep = m_bStaticFile ? routeStatic() : routeTrustList()) {
    return *keep;
  }
  if (auto keep = generalLookup()) {
    return *keep;
  }
  if (auto keep = derivedVariants()) {
    return *keep;
  }
  return diagnosticsAndOtherClusters();
}

// Serves a ring list from the other clusters when they are configured and this cluster is not the
// highest version; otherwise locally, falling back to the other clusters when it is not found
// here. Before the cluster manager is ready the request ends without an error packet.
std::optional<bool> CReqContext::routeStatic() {
  if (!isRinglistRequest()) {
    return std::nullopt;
  }
  const ClusterMgrState& cluster = clusterMgrState();
  const char* name = m_szFileName.c_str();
  if (!cluster.mInitialized) {
    tracef(kServe | SDI_LEVEL_ERROR,
           "Ringlist file[%s] requested : ClusterMgr is not yet initilaized,Close connection",
           name);
    m_reqInProgress = false;
    return false;
  }
  if (cluster.bOffClustersConfigured && !cluster.isSelfHVer) {
    return diagnosticsAndOtherClusters();
  }
  tracef(kServe | SDI_LEVEL_DETAILED,
         cluster.bOffClustersConfigured
             ? "Ringlist  file[%s] requested :  proxy tftp server is the highest version so "
               "serving its own file "
             : "Ringlist  file[%s] requested : No Offcluster configured  proxy tftp serving its "
               "own file ",
         name);
  // true: looked up through the configuration cache.
  const int served = FindAndServe(true);
  if (served != -1) {
    return kept(served);
  }
  return diagnosticsAndOtherClusters();
}

// Handles trust-list names: a CTLCAPF name for the active CAPF node gets the cluster trust list; a
// per-device CTLKXP or ITL name ending ".tlv" gets the cluster CTL or ITL file when the device is
// known. Other names pass on, except CTL names, which go to the other clusters when not matched.
std::optional<bool> CReqContext::routeTrustList() {
  // Serves the named list in place of the requested name; a list not found here is answered
  // not-found at once, without trying other clusters.
  auto serveTrustList = [this](const char* listName, bool confCache) {
    m_szFileName = listName;
    const int served = FindAndServe(confCache);
    if (served == -1) {
      sendNAK(kFileNotFound);
      return false;
    }
    return kept(served);
  };
  if (isCTLCAPFRequest()) {
    return serveTrustList(TFTPCache::kTrustListFile, false);
  }
  const bool ctl = startsWithNoCase(m_szFileName, "CTLKXP");
  const bool itlExt = startsWithNoCase(m_szFileName, "ITLEXTKXP");
  const bool itl = itlExt || startsWithNoCase(m_szFileName, "ITLKXP");
  // A per-device trust-list name without ".tlv" is an ordinary name, except for CTL names,
  // which then go to the other clusters.
  if (!ctl && !(itl && endsWithNoCase(m_szFileName, ".tlv"))) {
    return std::nullopt;
  }
  const char* label = ctl ? "HandleCTL" : "HandleITL";
  if (endsWithNoCase(m_szFileName, ".tlv")) {
    // "CTLKXP" and "ITLKXP" are 6 characters, "ITLEXTKXP" 9, and the 4 of ".tlv" go too:
    // "CTLKXPabc.tlv" (13 characters) gives substr(6, 3) = "abc".
    const std::size_t prefix = ctl ? 6 : (itlExt ? 9 : 6);
    const std::string device = m_szFileName.substr(prefix, m_szFileName.size() - prefix - 4);
    tracef(kServe | SDI_LEVEL_DETAILED, "%s: [%s] is %sKXPMac.tlv file, Searching[%s]", label,
           m_szFileName.c_str(), ctl ? "CTL" : "ITL", device.c_str());
    if (routingServices().cache().FindMatching(device.c_str())) {
      // Over HTTP, a client behind TLS gets the extended list too.
      const bool extended = itlExt || (m_request == HTTP && m_XSSLInfo.isSSL);
      const char* listName =
          ctl ? TFTPCache::kTrustListFile : (extended ? "ITLEXTFile.tlv" : "ITLFile.tlv");
      tracef(kServe | SDI_LEVEL_DETAILED, "%s: Match[%s] Found, looking for [%s] to serve", label,
             device.c_str(), ctl ? TFTPCache::kTrustListFile : "ITLFile.tlv");
      // The CTL file comes from the file cache, the ITL files through the configuration cache.
      return serveTrustList(listName, !ctl);
    }
  }
  tracef(kServe | SDI_LEVEL_DETAILED, "%s: Match[%s] Not found locally", label,
         m_szFileName.c_str());
  // Goes on with the name as received; a CTL name without ".tlv" comes here too.
  restoreName();
  return diagnosticsAndOtherClusters();
}

// Looks the name up locally as it stands. Ring-list names that reach this step are non-static
// ones, because routeStatic always decides a static ring list; they go straight to the other
// clusters.
std::optional<bool> CReqContext::generalLookup() {
  if (isRinglistRequest()) {
    return diagnosticsAndOtherClusters();
  }
  // The cluster-wide ITL files are answered not-found until getAllOffclusterVerRsp holds.
  if ((::strcasecmp(m_szFileName.c_str(), "ITLFile.tlv") == 0 ||
       ::strcasecmp(m_szFileName.c_str(), "ITLEXTFile.tlv") == 0) &&
      !clusterMgrState().getAllOffclusterVerRsp()) {
    tracef(kServe | SDI_LEVEL_DETAILED, "denying request to %s", m_szFileName.c_str());
    sendNAK(kFileNotFound);
    return false;
  }
  // Static names skip the configuration cache; a name found nowhere (-1) passes to
  // derivedVariants.
  const int served = FindAndServe(!m_bStaticFile);
  if (served != -1) {
    return kept(served);
  }
  return std::nullopt;
}

// Tries other names the request may be served from: "x.bin" from "x.sbn" and "x.zup" from "x.sbin"
// with the envelope skipped; "x.sgn" from "x" signed on the fly, with no further try; then any
// name not served so far from "<name>.sgn" stripped, through the configuration cache. "a.bin"
// tries "a.sbn", then "a.bin.sgn".
std::optional<bool> CReqContext::derivedVariants() {
  // The flags are cleared after each try, and a failed try restores the name as received, so the
  // next step starts with neither.
  auto tryVariant = [this](std::string name, bool skipEnvelope, bool signFile,
                           bool confCache) -> std::optional<bool> {
    m_szFileName = std::move(name);
    m_skipEnvelope = skipEnvelope;
    m_signFile = signFile;
    const int served = FindAndServe(confCache);
    m_skipEnvelope = false;
    m_signFile = false;
    if (served != -1) {
      return kept(served);
    }
    restoreName();
    return std::nullopt;
  };
  // A reference: after a failed try restoreName has reset m_szFileName, so the final ".sgn" try is
  // built from the name as received.
  const std::string& name = m_szFileName;
  // Names under 4 characters give an empty base; none of them can end in a 4-character suffix.
  const std::string base = name.size() >= 4 ? name.substr(0, name.size() - 4) : std::string();
  std::optional<bool> keep;
  if (endsWithNoCase(name, ".bin")) {
    tracef(kServe | SDI_LEVEL_DETAILED, ".bin file not found. Checking [%s] with envelope",
           (base + ".sbn").c_str());
    keep = tryVariant(base + ".sbn", true, false, false);
  } else if (endsWithNoCase(name, ".zup")) {
    tracef(kServe | SDI_LEVEL_DETAILED, ".zup file not found. Checking [%s] with envelope",
           (base + ".sbin").c_str());
    keep = tryVariant(base + ".sbin", true, false, false);
  } else if (endsWithNoCase(name, ".sgn")) {
    tracef(kServe | SDI_LEVEL_DETAILED, "%s.sgn file not found. Checking [%s] to sign",
           base.c_str(), base.c_str());
    return tryVariant(base, false, true, false);
  }
  if (keep) {
    return keep;
  }
  tracef(kServe | SDI_LEVEL_DETAILED, "[%s] file not found. Checking [%s.sgn] to strip from",
         name.c_str(), name.c_str());
  return tryVariant(name + ".sgn", true, false, true);
}

// The last step: diagnostic listings, then the cluster route map. A name with no record starts a
// search and answers busy, so the phone asks again. Searching answers busy, FileNotFound
// not-found; Fail or Busy starts another search while count is 3 or less, then ends the request
// unanswered; FileFound serves from the other cluster.
bool CReqContext::diagnosticsAndOtherClusters() {
  // Clears what the variant tries left set, so a listing or remote copy is sent as it is.
  m_skipEnvelope = false;
  m_signFile = false;
  m_encryptFile = false;
  m_offset = 0;
  bool result = false;
  if (checkAndHandleDiagReq(result)) {
    return result;
  }
  const ClusterMgrState& cluster = clusterMgrState();
  if (!cluster.mInitialized) {
    tracef(kServe | SDI_LEVEL_ERROR, "ClusterMgr not yet initialized. Hence closing connection.");
    m_reqInProgress = false;
    return false;
  }
  if (!cluster.bOffClustersConfigured) {
    tracef(kServe | SDI_LEVEL_DETAILED,
           "No OffClusters found. Hence returning NOTFOUND to request.");
    sendNAK(kFileNotFound);
    return false;
  }
  CRMDB_CLUSTERROUTEMAP record;
  record.pkid = m_szFileName;
  if (!clusterRouteMap().Lookup(record)) {
    StartSearchReq(record, m_bStaticFile);
    tracef(kServe | SDI_LEVEL_DETAILED, "CRM DB Lookup failed, hence sending 503");
    sendNAK(kServerBusy);
    return false;
  }
  const SearchResult state = ClusterRouteMap::SearchResultValue(record.requeststate);
  tracef(kServe | SDI_LEVEL_DETAILED, "Found entry [%s] in state[%d] in CRMDB with count [%d]",
         record.pkid.c_str(), static_cast<int>(state), record.count);
  switch (state) {
    case Searching:
      tracef(kServe | SDI_LEVEL_DETAILED, "File [%s] [SEARCHING]", record.pkid.c_str());
      sendNAK(kServerBusy);
      return false;
    case FileNotFound:
      sendNAK(kFileNotFound);
      return false;
    case Fail:
    case Busy:
      if (record.count <= 3) {
        StartSearchReq(record, m_bStaticFile);
        sendNAK(kServerBusy);
      } else {
        m_reqInProgress = false;
      }
      return false;
    case FileFound:
      return serveFromOtherCluster(record);
    default:
      tracef(kServe | SDI_LEVEL_ERROR, "Unknown rstate found in CRMDB [%s] [%d]",
             record.pkid.c_str(), static_cast<int>(state));
      sendNAK(kFileNotFound);
      return false;
  }
}

// Refreshes the record's last access time and writes it back. A record of filetype 0 parks the
// request on a serve request; any other filetype serves the copy in the remote folder, which must
// open as a regular file.
bool CReqContext::serveFromOtherCluster(CRMDB_CLUSTERROUTEMAP& record) {
  tracef(kServe | SDI_LEVEL_DETAILED,
         "File [%s] Found in CRMDB. Sending ServeReq Signal to ClusterGWApi.",
         m_szFileName.c_str());
  record.lastaccesstime = static_cast<long>(routingServices().now());
  clusterRouteMap().InsertRouteRecord(record);
  if (record.filetype == 0) {
    return parkOnServeRequest(record);
  }
  // The name passed the validator in tftp(), so the path stays below the folder.
  const std::string path = platform::platformPath(kRemoteFolder) + m_szFileName;
  const int code = validateAccess(path);
  // A copy that is there but cannot be opened (a link, which is never followed, or any other
  // failure of the open) serves no better than a missing one: fetched again, not reported.
  if (code == kFileNotFound || code >= kSystemErrorBase) {
    clusterRouteMap().DeleteRouteRecord(m_szFileName);
    tracef(kServe | SDI_LEVEL_DETAILED, "sending 503 after deleting RouteRecord");
    sendNAK(kServerBusy);
    return false;
  }
  // Access violation and the other codes of validateAccess are sent as they are.
  if (code != 0) {
    sendNAK(code);
    return false;
  }
  tracef(kServe | SDI_LEVEL_DETAILED,
         "CReqContext::tftp[%s], File[%s], Code(%d), m_fd(%d), m_dynBufLen(%ld)",
         m_CorrelationTagBuff.c_str(), path.c_str(), code, m_fd, m_dynBufLen);
  // The name as received is checked, since isRinglistRequest has already cut ".sgn" from the
  // current one.
  if (isRinglistRequest() && m_szOrigFileName.find(".sgn") != std::string::npos) {
    tracef(kServe | SDI_LEVEL_DETAILED,
           "Setting sign boolean since the request is for signed ringlist file");
    m_signFile = true;
  }
  // A successful serve counts as a first block sent (1), else 0; kept also holds when the transfer
  // machinery took the context.
  return kept(serve() ? 1 : 0);
}

void CReqContext::CheckAndSetIsStatic(const std::string& name) {
  const std::size_t slash = name.rfind('/');
  std::string base =
      platform::asciiLower(slash == std::string::npos ? name : name.substr(slash + 1));
  base.resize(std::min<std::size_t>(base.size(), kMaxFileName));
  auto has = [&base](const char* part) { return base.find(part) != std::string::npos; };
  // The group files the builder keeps in the file cache: dial rules, softkeys, service profiles
  // and feature-control policies ("FP<key>.xml", "DefaultFP<stamp>.xml"), which a phone's own
  // configuration names and fetches over TFTP as well as HTTP.
  const bool dynamicXml =
      has(".xml") && (startsWith(base, "dr") || startsWith(base, "sk") || startsWith(base, "sp") ||
                      startsWith(base, "fp") || startsWith(base, "defaultfp") ||
                      startsWith(base, "appdialrules") || startsWith(base, "dirlookupdialrules"));
  m_bStaticFile = !(has(".cnf") || has(".tlv") || has(".cfg") || startsWith(base, "ld") ||
                    startsWith(base, "gk") || dynamicXml);
  tracef(kServe | SDI_LEVEL_DETAILED, "CReqContext::CheckAndSetIsStatic(%s) is (%s) File",
         base.c_str(), m_bStaticFile ? "Static" : "Not a Static");
}

// True only for "CTLCAPF<hex>.tlv" with 1 to 8 hex digits before the first dot and a value equal
// to the active CAPF node's: "CTLCAPF0A0B.tlv" reads 0xA0B. A second dot, as in "CTLCAPF1.a.tlv",
// fails the ".tlv" test.
bool CReqContext::isCTLCAPFRequest() {
  const char* name = m_szFileName.c_str();
  if (!startsWithNoCase(m_szFileName, "CTLCAPF")) {
    tracef(kServe | SDI_LEVEL_DETAILED, "CReqContext::isCTLCAPFRequest[%s] Not a CTLCAPF File",
           name);
    return false;
  }
  const std::size_t dot = m_szFileName.find('.');
  if (dot == std::string::npos || ::strcasecmp(name + dot, ".tlv") != 0) {
    tracef(kServe | SDI_LEVEL_DETAILED,
           "CReqContext::isCTLCAPFRequest[%s] Invalid CTLCAPF File Extension", name);
    return false;
  }
  const std::string hex = m_szFileName.substr(7, dot - 7);
  if (hex.empty() || hex.size() > 8 ||
      !std::all_of(hex.begin(), hex.end(), [](unsigned char c) { return std::isxdigit(c); })) {
    return false;
  }
  const auto ip = static_cast<std::uint32_t>(std::strtoul(hex.c_str(), nullptr, 16));
  const std::uint32_t capfIp = routingServices().activeCapfNodeIp();
  tracef(kServe | SDI_LEVEL_DETAILED,
         ip == capfIp ? "CReqContext::isCTLCAPFRequest[%s] ip[%x] == capfIp[%x]"
                      : "CReqContext::isCTLCAPFRequest[%s] ip[%x] != capfIp[%x]",
         name, ip, capfIp);
  return ip == capfIp;
}

// Ring lists are known by prefix, letter case ignored. A trailing ".sgn" is cut only once per
// request and the sign flag is set, so later steps that call this again see the cut name:
// "RingList.xml.sgn" becomes "RingList.xml".
bool CReqContext::isRinglistRequest() {
  if (!startsWithNoCase(m_szFileName, "Ringlist")) {
    tracef(kServe | SDI_LEVEL_DETAILED,
           "CReqContext::isRinglistRequest[%s] Not a Ringlist File request", m_szFileName.c_str());
    return false;
  }
  tracef(kServe | SDI_LEVEL_DETAILED,
         "CReqContext::isRinglistRequest[%s] Is  a Ringlist File request", m_szFileName.c_str());
  if (!m_ringlistCut && endsWithNoCase(m_szFileName, ".sgn")) {
    m_szFileName.resize(m_szFileName.size() - 4);
    m_signFile = true;
    m_ringlistCut = true;
    tracef(kServe | SDI_LEVEL_DETAILED, "CReqContext::isRinglistRequest[%s] Setting the boolean",
           m_szFileName.c_str());
  }
  return true;
}

// True when the name was handled, with `result` as the keep answer. Only names containing ".txt"
// or "imdbdump" (letter case counts in this test) go further; "imdbdump.device" names a table
// dump. A ".txt" name matching no listing returns false and goes on to the other clusters.
bool CReqContext::checkAndHandleDiagReq(bool& result) {
  tracef(kServe | SDI_LEVEL_DETAILED, "CReqContext::checkAndHandleDiagReq[%s], File[%s]",
         m_CorrelationTagBuff.c_str(), m_szFileName.c_str());
  if (m_szFileName.find(".txt") == std::string::npos &&
      m_szFileName.find("imdbdump") == std::string::npos) {
    return false;
  }
  result = false;
  if (startsWithNoCase(m_szFileName, "IMDBDump.")) {
    // The requester always gets not-found and the context is released, whether or not the dump is
    // made.
    sendNAK(kFileNotFound);
    const std::string table = m_szFileName.substr(9);
    tracef(kServe | SDI_LEVEL_DETAILED, "File requested:[%s]", table.c_str());
    // Dumping tables on a request from anywhere is off unless the service allows it; a table
    // name never carries a folder into the dump's path.
    if (routingServices().tableDumpAllowed() && table.find('/') == std::string::npos) {
      routingServices().IMDBDumpPrint(table);
    }
    return true;
  }
  for (const Listing& listing : kListings) {
    if (::strcasecmp(m_szFileName.c_str(), listing.name) == 0) {
      m_dynBufPtr = makeListing(listing, &m_dynBufLen);
      result = serve();
      return true;
    }
  }
  return false;
}

// Opens path for sending; 0 puts the descriptor in m_fd and closes any earlier one. A missing name
// or folder gives not-found, EACCES gives access violation, and any other open failure gives
// kSystemErrorBase plus errno (a link at the last component fails with ELOOP there). A file that
// is not regular gives not-found.
int CReqContext::validateAccess(const std::string& path) {
  const char* tag = m_CorrelationTagBuff.c_str();
  // docs/design.md §7: a symbolic link as the last component is not followed. O_NONBLOCK: a FIFO
  // put at a listed name would hold this worker in the open until a writer came; it is refused
  // below as not a regular file, and on a regular file the flag changes no read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) {
    const int error = errno;
    if (error == ENOENT || error == ENOTDIR) {
      tracef(kServe | SDI_LEVEL_ERROR,
             "CReqContext::validateAccess()[%s] file[%s] error - File Name or Path not found", tag,
             path.c_str());
      return kFileNotFound;
    }
    if (error == EACCES) {
      tracef(kServe | SDI_LEVEL_ERROR,
             "CReqContext::validateAccess()[%s] file[%s] error - Access denied", tag, path.c_str());
      return kAccessViolation;
    }
    tracef(kServe | SDI_LEVEL_ERROR,
           "CReqContext::validateAccess()[%s] file[%s] error[%d] - open failed", tag, path.c_str(),
           error);
    return kSystemErrorBase + error;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    tracef(kServe | SDI_LEVEL_ERROR,
           "CReqContext::validateAccess()[%s] file[%s] error[%d] - default error", tag,
           path.c_str(), errno);
    ::close(fd);
    return kFileNotFound;
  }
  if (m_fd >= 0) {
    ::close(m_fd);
  }
  m_fd = fd;
  return 0;
}

char* CReqContext::GetName(char* out, const char* name) {
  ::GetName(out, name);
  tracef(kServe | SDI_LEVEL_DETAILED, "CReqContext::GetName[%s] = Path[%s]",
         m_CorrelationTagBuff.c_str(), out);
  return out;
}

// HTTP requests get no TFTP error packet and no count. Busy counts as overflow and every other
// code as not found, even when no engine is there to send the packet.
void CReqContext::sendNAK(int code) {
  if (m_request == HTTP) {
    return;
  }
  PerfMonCache::add(code == kServerBusy ? PERF_REQUESTS_OVERFLOW : PERF_REQUESTS_NOT_FOUND, 1,
                    true);
  if (m_engine == nullptr) {
    tracef(kServe | SDI_LEVEL_ERROR, "CReqContext::sendNAK[%s], no engine for error(%d)",
           m_CorrelationTagBuff.c_str(), code);
    return;
  }
  m_engine->sendNAK(code);
}

// Deletes a fetched copy only for non-static requests and removes the parked transaction. Every
// routing field is reset, so the slot's next request starts with no flags, buffers or open
// descriptor.
void CReqContext::releaseRouting() {
  if (m_fd >= 0) {
    ::close(m_fd);
  }
  if (!m_dynFileName.empty() && !m_bStaticFile && ::unlink(m_dynFileName.c_str()) != 0) {
    tracef(kServe | SDI_LEVEL_ERROR,
           "TID[%08lx] CReqContext::cleanUp[%s]() ***error(%d) Removing[%s]***",
           static_cast<unsigned long>(::pthread_self()), m_CorrelationTagBuff.c_str(), errno,
           m_dynFileName.c_str());
  }
  CleanupTxnMap();
  m_fd = -1;
  m_dynFileName.clear();
  m_szFilePath.clear();
  m_cachePtr.reset();
  m_dynBufPtr.reset();
  m_dynBufLen = 0;
  m_BuildOnDemand = false;
  m_bStaticFile = false;
  m_bSendBusy = false;
  m_skipEnvelope = m_signFile = m_encryptFile = false;
  m_offset = 0;
  m_TransID = 0;
  m_ecode = kFetchSucceeded;
  m_state = DELETED;
  m_reqInProgress = true;
  m_transferOwned = false;
  m_ringlistCut = false;
  m_XSSLInfo = HTTP_X_SSL_INFO();
}

}  // namespace tftp
