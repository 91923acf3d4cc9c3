// docs/design.md §7: a name passes isSafeRequestedName before any path is built from it; files are
// opened without following a symbolic link, and the folders of signed copies are made only below
// "tftpsgn", never through a link. Buffers found in the cache are handed on by shared ownership.
#include "http/ServeStaticFile.h"

#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <utility>

#include "net/DescriptorReserve.h"
#include "net/OpenedFile.h"
#include "platform/FileDescriptor.h"
#include "platform/PlatformPath.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "runtime/SdlExceptionStateMachine.h"
#include "runtime/SdlProcessControl.h"
#include "runtime/SdlService.h"
#include "runtime/SdlStartSig.h"
#include "servicecore/RARAClusterSigs.h"
#include "servicecore/RequestedNameValidator.h"
#include "servicecore/ServiceUtilities.h"
#include "tftp/TFTPCache.h"

namespace {

// Each mask joins the static-serve trace subsystem with one level: detailed for the search steps,
// arbitrary for the bin-cache look-up, error for busy and signing failures.
constexpr SDI_SystemBitType kServeDetail = SDI_TFTP_SERVE | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kServeArbitrary = SDI_TFTP_SERVE | SDI_LEVEL_ARBITRARY;
constexpr SDI_SystemBitType kServeError = SDI_TFTP_SERVE | SDI_LEVEL_ERROR;

// Both folders go through platform::platformPath before use; kSignedFolder is the folder below the
// TFTP folder where signed copies are written and looked up.
constexpr const char* kTftpFolder = "/usr/local/vx/tftp";
constexpr const char* kSignedFolder = "/usr/local/vx/tftp/tftpsgn";
// The mode makeFolder gives each folder it creates: owner read, write and search, everyone else
// read and search.
constexpr mode_t kFolderMode = 0755;

// Whether a file listed on disk could be opened.
enum class Access { kOpen, kUnreadable, kShort };

// What one look-up is asked to do.
struct Lookup {
  // When false, fromCaches skips the config cache; the bin file cache for "CTL" names is tried
  // either way.
  bool confCache;
  // Strips the envelope from a cached buffer, or marks a disk answer isSkipEnvelope so the sender
  // can skip it.
  bool isSkipEnvelope;
  // A file found on disk is signed by signAndServe instead of being sent as it is.
  bool isSignedReq;
};

// strncasecmp compares only strlen(prefix) characters, so "ringlist.xml" matches "Ringlist"; a
// text shorter than the prefix stops at its terminator and does not match.
bool startsWithIgnoreCase(const std::string& text, const char* prefix) {
  return strncasecmp(text.c_str(), prefix, std::strlen(prefix)) == 0;
}

bool endsWithIgnoreCase(const std::string& text, const char* suffix) {
  const std::size_t n = std::strlen(suffix);
  // The size check keeps the pointer arithmetic inside the text; "a.BIN" against ".bin" compares
  // ".BIN" and matches.
  return text.size() >= n && strcasecmp(text.c_str() + text.size() - n, suffix) == 0;
}

// The text after the last ".", or "" when there is none.
std::string extension(const std::string& name) {
  // A dot in a folder part counts too: "dir.x/file" gives "x/file", and "name." gives an empty
  // extension.
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot + 1);
}

// The length of the envelope ahead of a signed file's content, when it fits the file.
bool envelopeLength(const unsigned char* data, int length, int& header) {
  // A null or empty buffer has no envelope to measure, and a non-positive length would not cast to
  // a usable size.
  if (data == nullptr || length <= 0) {
    return false;
  }
  const auto found = envelopeHeaderLength({data, static_cast<std::size_t>(length)});
  // A header longer than the data is refused so the caller never points past the buffer; a header
  // equal to the length is accepted and leaves zero bytes.
  if (!found || *found > static_cast<std::size_t>(length)) {
    return false;
  }
  header = static_cast<int>(*found);
  return true;
}

// Only the request id and sender PID are copied from the request; the three trailing constructor
// flags are always false here.
FileResponseInfo basicAnswer(const FileRequestInfo& request, const std::string& name, bool isStatic,
                             std::int64_t length, FileResponseInfo::SharedContent buffer,
                             FileStatus status) {
  return FileResponseInfo(name, request.requestId, isStatic, length, std::move(buffer), status,
                          false, request.senderPID, false, false, false);
}

// An answer that names a file on disk for the connection to send.
FileResponseInfo diskAnswer(const FileRequestInfo& request, const std::string& path,
                            std::int64_t length, FileStatus status) {
  // No buffer is attached: the connection reads the file itself, so the client IP and requested
  // range are carried over for it.
  FileResponseInfo answer = basicAnswer(request, path, true, length, nullptr, status);
  answer.clientIP = request.clientIP;
  answer.staticFileRange = request.staticFileRange;
  return answer;
}

// The name is the one the client asked for, not a fallback name, and the proxy, force-search and
// auth flags are passed back unchanged.
FileResponseInfo notFound(const FileRequestInfo& request) {
  FileResponseInfo answer =
      basicAnswer(request, request.fileName, true, 0, nullptr, FILE_NOT_FOUND);
  answer.staticFileRange = request.staticFileRange;
  answer.isProxyReq = request.isProxyReq;
  answer.forceProxySearch = request.forceProxySearch;
  answer.isAuthReq = request.isAuthReq;
  return answer;
}

// A file that is there but cannot be opened for want of descriptors or memory: the client is told
// to come back (503), never that the file is missing.
FileResponseInfo busy(const FileRequestInfo& request, const std::string& name) {
  tracef(kServeError, "File [%s] is on Disk but can not be opened for want of resources - 503",
         name.c_str());
  // Like notFound, the answer names the requested file even when `name` is an enveloped or signed
  // variant.
  return basicAnswer(request, request.fileName, true, 0, nullptr, FILE_BUSY);
}

// validateAccess's answer for an open that failed: 100 + the system's error number.
Access accessOf(int code) {
  // Only codes above 100 carry an errno. For example, 100 + EMFILE passes EMFILE to
  // isResourceShortage; any other nonzero code, including 1 to 100, counts as unreadable.
  constexpr int kOpenFailed = 100;
  if (code == 0) {
    return Access::kOpen;
  }
  return code > kOpenFailed && isResourceShortage(code - kOpenFailed) ? Access::kShort
                                                                      : Access::kUnreadable;
}

// The opened file's size, or -1 when it is no regular file (it is then taken for one that is not
// there: the list of files on disk holds regular files only).
std::int64_t fileSize(const FileDescriptor& file, const std::string& path) {
  struct stat info {};
  // A failing fstat gives 0 rather than -1, so the file is still served, with a length of zero.
  if (::fstat(file.get(), &info) != 0) {
    tracef(kServeDetail, "File size not set");
    return 0;
  }
  if (!S_ISREG(info.st_mode)) {
    tracef(kServeDetail, "File [%s] is not a regular file", path.c_str());
    return -1;
  }
  tracef(kServeDetail, "File size is = %lld", static_cast<long long>(info.st_size));
  return info.st_size;
}

// Makes one folder unless it is there; a link or a file in its place refuses the walk.
bool makeFolder(const std::string& folder) {
  // mkdir is tried first. On EEXIST, lstat (not stat) checks what is there, so a symbolic link to
  // a folder fails S_ISDIR and is refused. Any other error, such as a missing parent, also gives
  // false.
  if (::mkdir(folder.c_str(), kFolderMode) == 0) {
    tracef(kServeDetail, "Directory[%s] created successfully", folder.c_str());
    return true;
  }
  struct stat info {};
  if (errno == EEXIST && ::lstat(folder.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    return true;
  }
  tracef(kServeDetail, "Failed to create Directory[%s]", folder.c_str());
  return false;
}

// Holds references to the request and the sources and lives only for one processFileRequest call,
// so both stay valid. run drives the steps; FindAndServe does one name through caches, the disk
// list and the open file.
class StaticSearch {
 public:
  StaticSearch(const FileRequestInfo& request, const ServeStaticFile::Sources& sources)
      : request(request), sources(sources) {}

  FileResponseInfo run();

 private:
  std::optional<FileResponseInfo> ringListAnswer();
  std::optional<FileResponseInfo> fallbacks(const std::string& name);
  std::optional<FileResponseInfo> FindAndServe(std::string name, const Lookup& how);
  std::optional<FileResponseInfo> fromCaches(const std::string& name, const Lookup& how);
  bool listedOnDisk(std::string& name);
  Access accessiblePath(const std::string& name, std::string& path, FileDescriptor& opened);
  std::optional<FileResponseInfo> signAndServe(const std::string& name, const std::string& path,
                                               const FileDescriptor& opened);

  const FileRequestInfo& request;
  const ServeStaticFile::Sources& sources;
};

// Order matters: the Ringlist check may end the request before any look-up, and the length check
// guards every later name, including the suffixes fallbacks adds.
FileResponseInfo StaticSearch::run() {
  const std::string& name = request.fileName;
  tracef(kServeDetail, "Received File request for the static file %s", name.c_str());
  if (auto answer = ringListAnswer()) {
    return *answer;
  }
  // Longer names do not fit the working buffers: nothing of that name is served.
  if (name.size() > ServeStaticFile::kMaxNameLength - 4) {
    tracef(kServeDetail, "File Not Found - 404 - Failure");
    return notFound(request);
  }
  // The name as asked is tried first with the config cache on. Any answer ends the search,
  // including a not-found for an unsafe name or a busy; only nullopt goes on to the fallbacks.
  if (auto answer = FindAndServe(name, Lookup{true, false, false})) {
    return *answer;
  }
  if (auto answer = fallbacks(name)) {
    return *answer;
  }
  tracef(kServeDetail, "File Not Found - 404 - Failure");
  return notFound(request);
}

// Names that do not start with "Ringlist" (any case) pass straight on. For a Ringlist name,
// nullopt means this server serves its own copy like any other file.
std::optional<FileResponseInfo> StaticSearch::ringListAnswer() {
  const std::string& name = request.fileName;
  if (!startsWithIgnoreCase(name, "Ringlist")) {
    tracef(kServeDetail, "%s is Not a Ringlist File request", name.c_str());
    return std::nullopt;
  }
  tracef(kServeDetail, "%s is a Ringlist File request", name.c_str());
  ClusterView& cluster = *sources.cluster;
  if (!cluster.managerInitialized()) {
    tracef(kServeDetail, "Cluster Mgr is not Initialized - Close Connection");
    return basicAnswer(request, name, true, 0, nullptr, CLOSE_CONNECTION);
  }
  // With off-clusters configured and this server not the highest version, the 404 carries the
  // proxy flags back instead of serving the local file.
  if (cluster.offClustersConfigured() && !cluster.selfHighestVersion()) {
    tracef(kServeDetail,
           "Returning File Not Found - 404, request can be searched through Offclusters");
    FileResponseInfo answer = basicAnswer(request, name, true, 0, nullptr, FILE_NOT_FOUND);
    answer.isProxyReq = request.isProxyReq;
    answer.forceProxySearch = request.forceProxySearch;
    return answer;
  }
  if (cluster.offClustersConfigured()) {
    tracef(kServeDetail,
           "Ringlist  file[%s] requested :  proxy tftp server is the highest version so serving "
           "its own file ",
           name.c_str());
  } else {
    tracef(kServeDetail,
           "Ringlist  file[%s] requested : No Offcluster configured,  proxy tftp serving its own "
           "file ",
           name.c_str());
  }
  return std::nullopt;
}

std::optional<FileResponseInfo> StaticSearch::fallbacks(const std::string& name) {
  // Drops the last four characters, the length of ".bin", ".zup" and ".sgn". It is empty for
  // shorter names, which match none of those suffixes.
  const std::string stem = name.substr(0, name.size() >= 4 ? name.size() - 4 : 0);
  if (endsWithIgnoreCase(name, ".bin") || endsWithIgnoreCase(name, ".zup")) {
    // "a.bin" is tried as "a.sbn" and "a.zup" as "a.sbin", with the config cache off and the
    // envelope stripped. If that finds nothing, the search falls through to "a.bin.sgn" below.
    const std::string enveloped = stem + (endsWithIgnoreCase(name, ".bin") ? ".sbn" : ".sbin");
    tracef(kServeDetail, "%s file not found. Checking [%s] with envelope",
           endsWithIgnoreCase(name, ".bin") ? ".bin" : ".zup", enveloped.c_str());
    if (auto answer = FindAndServe(enveloped, Lookup{false, true, false})) {
      return answer;
    }
  } else if (endsWithIgnoreCase(name, ".sgn")) {
    tracef(kServeDetail, "%s.sgn file not found. Checking [%s] to sign", stem.c_str(),
           stem.c_str());
    // "a.sgn" looks for "a" to sign on the fly; its result is returned as is, so no ".sgn.sgn"
    // look-up follows.
    return FindAndServe(stem, Lookup{true, false, true});
  }
  tracef(kServeDetail, "[%s] file not found. Checking [%s.sgn] to strip from", name.c_str(),
         name.c_str());
  // Any other name, and a .bin or .zup whose enveloped form was missing, is tried as name + ".sgn"
  // with the envelope skipped.
  return FindAndServe(name + ".sgn", Lookup{true, true, false});
}

std::optional<FileResponseInfo> StaticSearch::fromCaches(const std::string& name,
                                                         const Lookup& how) {
  tftp::TFTPCache& cache = *sources.cache;
  // "CTL" names (any case) are looked up in the bin file cache first, whatever how.confCache says.
  if (startsWithIgnoreCase(name, "CTL")) {
    tracef(kServeArbitrary, "File to be searched in Bin File Cache is [%s]", name.c_str());
    int length = 0;
    if (auto buffer = cache.BinFileCacheFind(name.c_str(), length)) {
      tracef(kServeDetail, "File Found in Bin File Cache - 200 - Success");
      return basicAnswer(request, name, false, length, std::move(buffer), FILE_FOUND);
    }
    tracef(kServeDetail, "File [%s] Not Found in Bin File Cache", name.c_str());
  }
  tracef(kServeDetail, "File to be searched in config cache is [%s]", name.c_str());
  if (!how.confCache) {
    tracef(kServeDetail, "Config File Cache is not Enabled");
    return std::nullopt;
  }
  tracef(kServeDetail, "Config Cache enabled... Starting a search for [%s]", name.c_str());
  int length = 0;
  std::string key;
  tftp::E_RecordState state = tftp::RECORD_FREE;
  // Only the buffer and length are used; the key and record state Find fills in are not read here.
  FileResponseInfo::SharedContent buffer = cache.Find(name.c_str(), length, key, state);
  if (!buffer) {
    tracef(kServeDetail, "File [%s] Not Found in Config File Cache", name.c_str());
    return std::nullopt;
  }
  tracef(kServeDetail, "File Found in Config Cache - 200 - Success");
  int header = 0;
  // If no envelope length can be read or it does not fit, the whole cached buffer is sent.
  // Otherwise, with length 1000 and header 200, the answer points 200 bytes in and sends 800.
  if (how.isSkipEnvelope && envelopeLength(buffer.get(), length, header)) {
    // The answer shares the cached buffer and starts past the envelope.
    buffer = FileResponseInfo::SharedContent(buffer, buffer.get() + header);
    length -= header;
    tracef(kServeDetail, "Skipped envelope of size %d bytes", header);
  }
  if (how.isSkipEnvelope) {
    tracef(kServeDetail, "Skipping the envelope for [%s] before sending the file", name.c_str());
  }
  return basicAnswer(request, name, false, length, std::move(buffer), FILE_FOUND);
}

bool StaticSearch::listedOnDisk(std::string& name) {
  tracef(kServeDetail, "File to be searched onDisk is [%s], onDisk = %d", name.c_str(), 0);
  bool listed;
  // The extension test here ignores case. For an "sgn" name, the copy under "tftpsgn/" is looked
  // up before the plain name.
  if (strcasecmp(extension(name).c_str(), "sgn") == 0) {
    std::string copy = "tftpsgn/" + name;
    listed = sources.cache->getNameOnDisk(copy);
    // The list's spelling of the name is used from here on.
    name = copy.substr(copy.find('/') + 1);
    if (!listed) {
      listed = sources.cache->getNameOnDisk(name);
    }
  } else {
    listed = sources.cache->getNameOnDisk(name);
  }
  if (listed) {
    tracef(kServeDetail, " Enabling onDisk Search for [%s]", name.c_str());
  }
  return listed;
}

Access StaticSearch::accessiblePath(const std::string& name, std::string& path,
                                    FileDescriptor& opened) {
  // GetName writes the path into this buffer, and `path` copies it at once. An empty result means
  // there is nothing to open and counts as unreadable.
  char buffer[kGetNameBufferSize];
  path = GetName(buffer, name.c_str());
  tracef(kServeDetail, "File name to be searched on disk = %s, m_szFilePath=%s", name.c_str(),
         path.c_str());
  // The file found readable stays open: the answer's length and the bytes the connection sends
  // are then this one file's, and nobody opens the path again.
  Access access =
      path.empty() ? Access::kUnreadable : accessOf(validateAccess(path.data(), &opened));
  // This test is case-sensitive, unlike listedOnDisk's. Only a lower-case "sgn" name gets a second
  // try in the signed folder, and only after the first attempt was unreadable; a shortage ends at
  // once.
  if (access == Access::kUnreadable && extension(name) == "sgn") {
    path = getSgnFilesPath(name);
    tracef(kServeDetail, "tempSgnPath = %s,m_szFilePath=%s", path.c_str(), path.c_str());
    access = path.empty() ? Access::kUnreadable : accessOf(validateAccess(path.data(), &opened));
  }
  tracef(kServeDetail, "File name to be searched on disk = %s, m_szFilePath=%s", name.c_str(),
         path.c_str());
  if (access == Access::kUnreadable) {
    tracef(kServeDetail, "File [%s] is on Disk according to FileList but can not Access.",
           name.c_str());
  }
  return access;
}

// `name` is taken by value because listedOnDisk may rewrite it.
std::optional<FileResponseInfo> StaticSearch::FindAndServe(std::string name, const Lookup& how) {
  if (auto answer = fromCaches(name, how)) {
    return answer;
  }
  // docs/design.md §7: only a name that may stand below the folder goes on to a path.
  if (name.find("..") != std::string::npos || !isSafeRequestedName(name)) {
    tracef(kServeDetail, "Invalid file Request... Sending File Not Found");
    return basicAnswer(request, name, false, 0, nullptr, FILE_NOT_FOUND);
  }
  std::string path;
  // A name not in the list of files on disk returns nullopt so run can go on to the fallbacks.
  if (!listedOnDisk(name)) {
    return std::nullopt;
  }
  FileDescriptor opened(-1);
  switch (accessiblePath(name, path, opened)) {
    case Access::kOpen:
      break;
    case Access::kUnreadable:
      return std::nullopt;
    case Access::kShort:
      return busy(request, name);
  }
  const std::int64_t size = fileSize(opened, path);
  // A non-regular file is treated as absent, so its fallbacks are still tried.
  if (size < 0) {
    return std::nullopt;
  }
  tracef(kServeDetail, "File Found OnDisk - 200 - Success");
  if (how.isSignedReq) {
    // `opened` is passed on unreleased for signing and goes out of scope when this returns.
    return signAndServe(name, path, opened);
  }
  FileResponseInfo answer = diskAnswer(request, path, size, FILE_FOUND);
  // The descriptor is released into the OpenedFile the answer shares, so the file checked here is
  // the one the connection sends.
  answer.openedFile = std::make_shared<const OpenedFile>(opened.release(), 0);
  if (how.isSkipEnvelope) {
    tracef(kServeDetail, "Set Skip Envelope as true for [%s] before serving the file",
           name.c_str());
    answer.isSkipEnvelope = true;
  }
  return answer;
}

// The file is signed from the descriptor it was found by: opened again by its name, it could be
// another file by then, or a FIFO whose open waits for a writer.
std::optional<FileResponseInfo> StaticSearch::signAndServe(const std::string& name,
                                                           const std::string& path,
                                                           const FileDescriptor& opened) {
  tracef(kServeDetail, "Unsigned File Found On Disk, Sign and Serve");
  tracef(kServeDetail, "Filename in SignTFTP %s", name.c_str());
  SignedImage signedFile;
  // An empty signer counts as a failed signing, as does a non-positive length or an empty image.
  const int signedLength = sources.sign ? sources.sign(name, opened.get(), signedFile) : 0;
  if (signedLength <= 0 || !signedFile) {
    tracef(kServeError, "Signing the file %s failed", name.c_str());
    return diskAnswer(request, path, 0, FILE_NOT_FOUND);
  }
  tracef(kServeDetail, "Sign Size = %d", signedLength);
  // For example, "dir/a.cfg" is written as "<signed folder>/dir/a.cfg.sgn", the name a later
  // "dir/a.cfg.sgn" request looks for below "tftpsgn/".
  const std::string copy = getSgnFilesPath(name) + ".sgn";
  tracef(kServeDetail, "Signing and caching file %s", copy.c_str());
  // The folders are made first; the write is attempted only when every one exists as a plain
  // folder.
  if (!setSgnFilePath(name) || !WriteToFile(copy.c_str(), signedLength, signedFile.get())) {
    // Naming a copy that is not there would make the connection fail its send: the client is
    // told the file is not found instead.
    tracef(kServeError, "Signed File Caching Failed: Write to file Failed");
    return diskAnswer(request, copy, 0, FILE_NOT_FOUND);
  }
  tracef(kServeDetail, "Signed File Caching Success");
  // The list of files on disk, which listedOnDisk consults, is rebuilt from the TFTP folder after
  // the new copy is written.
  sources.cache->build_filelist(platform::platformPath(kTftpFolder).c_str());
  return diskAnswer(request, copy, signedLength, FILE_FOUND);
}

}  // namespace

std::string getSgnFilesPath(const std::string& name) {
  // The name is appended without any check; setSgnFilePath is where it is tested.
  return platform::platformPath(kSignedFolder) + "/" + name;
}

bool setSgnFilePath(const std::string& name) {
  tracef(kServeDetail, "Static filename is [%s] ", name.c_str());
  // The name is refused before any folder is touched.
  if (!isSafeRequestedName(name)) {
    return false;
  }
  // mkdir is not recursive, so this fails when the TFTP folder itself is missing.
  const std::string base = platform::platformPath(kSignedFolder);
  if (!makeFolder(base)) {
    return false;
  }
  // Each slash ends a folder to make. "a/b/c.cfg" makes base/a, then base/a/b; the part after the
  // last slash is the file and is not made. A link at any level stops the walk.
  for (std::size_t slash = name.find('/'); slash != std::string::npos;
       slash = name.find('/', slash + 1)) {
    if (!makeFolder(base + "/" + name.substr(0, slash))) {
      return false;
    }
  }
  return true;
}

// Registers the process type with the runtime, together with the object size.
SdlProcessType ServeStaticFile::myType =
    SdlProcessControl::createProcessType("ServeStaticFile", sizeof(ServeStaticFile));
SdlStateMachine<ServeStaticFile> ServeStaticFile::FSM{myType.name(), myType.number(), 113};
SdlState ServeStaticFile::wait{"wait"};
// Shared by every instance: the first constructor builds the state table and later ones skip it.
bool ServeStaticFile::mInitialized = false;

SdlProcessId ServeStaticFile::create(const SdlProcessId& parent, const Sources& sources) {
  // The constructor reads and sets mInitialized without a lock of its own. Holding this mutex
  // keeps two first creations from building the table twice.
  static std::mutex creation;
  std::scoped_lock guard(creation);
  try {
    auto* process = new ServeStaticFile(parent, sources);
    return process->startProcess();
  } catch (const SdlExceptionStateMachine& e) {
    if (SdlService::sdlSystemLog != nullptr) {
      SdlService::sdlSystemLog->sdlError(e, SdlProcessId());
    }
    return SdlProcessId();
  }
}

ServeStaticFile::ServeStaticFile(const SdlProcessId& parent, Sources sources)
    : SdlProcess(myType, parent), sources(std::move(sources)) {
  // Only the first process builds the table.
  if (!mInitialized) {
    initSdlStateMachine();
    mInitialized = true;
  }
}

void ServeStaticFile::initSdlStateMachine() {
  using S = ServeStaticFile;
  FSM.state(SdlState::start);
  FSM.input(SdlStartSig::myType.id);
  FSM.transition(&S::StartTransition, 1);
  FSM.state(wait);
  FSM.input(FileRequest::myType.id);
  FSM.transition(&S::wait_FileRequest, 1);
  FSM.state(SdlState::star);
  FSM.input(StopServiceReq::myType.id);
  FSM.transition(&S::star_StopServiceReq, 1);
  FSM.definitionDone();
}

// Static, so an answer can be computed without creating a process.
FileResponseInfo ServeStaticFile::processFileRequest(const FileRequestInfo& request,
                                                     const Sources& sources) {
  return StaticSearch(request, sources).run();
}

// Until this runs, a FileRequest finds no transition; wait is the only state that takes one.
void ServeStaticFile::StartTransition(SdlSignal&) { nextState(wait); }

void ServeStaticFile::wait_FileRequest(SdlSignal& signal) {
  SDIScope scope("ServeStaticFile::wait_FileRequest", SDI_TFTP_SERVE);
  // The cast relies on the table sending only FileRequest signals to this transition.
  const FileRequestInfo& request = static_cast<FileRequest&>(signal).fileRequestInfo;
  FileResponse response(processFileRequest(request, sources));
  output(response, signal.mSenderPid, kNormalPriority);
  // One request per process: the answer goes to the signal's sender and then the process ends.
  stopProcess(true);
}

void ServeStaticFile::star_StopServiceReq(SdlSignal&) {
  tracef(kServeDetail,
         "ServeStaticFile::star_StopServiceReq - Received a StopServiceReq in wait state");
  tracef(kServeDetail, "ServeStaticFile::star_StopServiceReq - Sending StopServiceRsp to parent");
  StopServiceRsp answer;
  // The answer goes to the process named "ServeFile", not to the parent id given at creation.
  output(answer, SdlProcessId("ServeFile"), kNormalPriority);
  stopProcess(true);
}

ServeStaticFile::Sources ServeStaticFile::defaultSources(tftp::TFTPCache* cache) {
  Sources sources;
  sources.cache = cache;
  // Only the name and descriptor vary; the other SignTFTPFile arguments are fixed here.
  sources.sign = [](const std::string& name, int fd, SignedImage& image) {
    return fileSigning().SignTFTPFile(name, fd, {}, image, false, 0, false);
  };
  sources.cluster = defaultClusterView();
  return sources;
}
