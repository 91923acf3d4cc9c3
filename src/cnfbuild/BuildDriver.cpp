// The build driver: a full build (cache emptied and filled again in a fixed order) or the build
// of one kind of file, and the builder's request-time pieces that other areas provide.
#include <sys/stat.h>

#include <exception>

#include "cnfbuild/BuildStatAlarm.h"
#include "cnfbuild/ConfigFileBuilder.h"
#include "cnfbuild/HeadsetConfig.h"
#include "cnfbuild/SoftClientConfig.h"
#include "cnfbuild/TFTPList.h"
#include "platform/PlatformPath.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/BuildStatistics.h"
#include "servicecore/FileSignals.h"
#include "servicecore/PerfMonCache.h"
#include "tftp/TFTPCache.h"
#include "trust/ITLFileUpdate.h"

namespace {

constexpr SDI_SystemBitType kDetail = SDI_TFTP_BUILD | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kError = SDI_TFTP_BUILD | SDI_LEVEL_ERROR;
constexpr SDI_SystemBitType kSysDetail = SDI_TFTP_SYSTEM | SDI_LEVEL_DETAILED;

// Its presence makes loadTrustLists skip both trust list files; the path is mapped through
// platformPath at each check.
constexpr const char* kRecoveryTrustList = "/usr/local/vx/tftp/ITLRecoveryFile.tlv";

// True when stat succeeds; a path that stat cannot reach, whatever the reason, counts as missing.
bool fileExists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

// Sorts the exception in flight. The bare throw rethrows the one being handled, so this may only
// be called from inside a catch handler; outside one it ends the process through std::terminate.
// SQL errors are traced with their code and passed to the host, and anything else goes to the
// host's handler without arguments.
void ConfigFileBuilder::reportBuildFailure() {
  try {
    throw;
  } catch (const odbc::SQLException& e) {
    tracef(kError, "Caught exception: [%x][%s]", e.getErrorCode(), e.what());
    m_host->handleException(e);
  } catch (...) {
    tracef(kError, "Caught Unknown exception");
    m_host->handleException();
  }
}

DeviceBuildListPtr ConfigFileBuilder::newTFTPList() { return std::make_unique<TFTPList>(*m_host); }

// With the recovery file present, the cache is refreshed without either trust list file and the
// function returns; otherwise ITLFile.tlv and then ITLEXTFile.tlv are inserted into the cache.
void ConfigFileBuilder::loadTrustLists() {
  ITLFileUpdate update(m_host->trustListHost());
  if (fileExists(platform::platformPath(kRecoveryTrustList))) {
    update.refreshCacheWithoutUpdateITL();
    tracef(kSysDetail, "Empty ITL file seen. Loading cache with Empty ITL File.");
    return;
  }
  update.insertCacheWithITLFile(ITLFileUpdate::tftpPath("ITLFile.tlv"));
  update.insertCacheWithITLFile(ITLFileUpdate::tftpPath("ITLEXTFile.tlv"));
}

// Runs the full build's steps in table order and stops at the first one that returns false,
// tracing its message and skipping every later step. A failed unit build, for example, leaves
// soft-key templates through global settings unbuilt. An exception from a step is not caught here
// and reaches BuildFiles.
bool ConfigFileBuilder::runChain(CNF_BUILD_INFO& info, bool update) {
  // Plain function pointers are enough because the lambdas capture nothing, which lets the table
  // be a static constant built once.
  struct Step {
    const char* failure;
    bool (*build)(ConfigFileBuilder& self, CNF_BUILD_INFO& info, bool update);
  };
  // clang-format off
  static const Step kChain[] = {
      {"Failed to Build Dial Plan",
       [](ConfigFileBuilder& b, CNF_BUILD_INFO& i, bool u) { return b.BuildDialplans(BUILD_ALL, i, u); }},
      {"Failed to Build Devies",
       [](ConfigFileBuilder& b, CNF_BUILD_INFO& i, bool u) {
         return b.BuildDevices(BUILD_ALL, i, u, nullptr, FILE_INVALID, nullptr, nullptr, nullptr,
                               nullptr, 0, false, nullptr);
       }},
      {"Failed to Build Units",
       [](ConfigFileBuilder& b, CNF_BUILD_INFO& i, bool u) { return b.BuildUnits(BUILD_ALL, i.Pkid, u); }},
      {"Failed to Build SoftKeyTemplates",
       [](ConfigFileBuilder& b, CNF_BUILD_INFO& i, bool u) { return b.BuildSoftkeyTemplates(BUILD_ALL, i, u); }},
      {"Failed to Build ServiceProfiles",
       [](ConfigFileBuilder& b, CNF_BUILD_INFO& i, bool u) { return b.BuildServiceProfile(BUILD_ALL, i, u); }},
      {"Failed to Build Feature Control Policies",
       [](ConfigFileBuilder& b, CNF_BUILD_INFO& i, bool u) { return b.BuildFeatureControlPolicy(BUILD_ALL, i, u); }},
      {"Failed to Build Non-Config Files",
       [](ConfigFileBuilder& b, CNF_BUILD_INFO& i, bool u) { return b.BuildNonConfigFiles(BUILD_ALL, i, u); }},
      {"Failed to Build Global Settings File",
       [](ConfigFileBuilder& b, CNF_BUILD_INFO& i, bool u) { return b.BuildGlobalSettings(BUILD_ALL, i, u); }},
  };
  // clang-format on
  for (const Step& step : kChain) {
    if (!step.build(*this, info, update)) {
      tracef(kError, "%s", step.failure);
      return false;
    }
  }
  return true;
}

// Resets the built count, dispatches on type and returns true in every case. Failures are only
// traced, or handed to the host by reportBuildFailure when something throws.
bool ConfigFileBuilder::BuildFiles(Type type, CNF_BUILD_INFO& info, bool update) {
  tracef(kDetail, "Type[%d], Pkid[%s])", static_cast<int>(type), info.Pkid.c_str());
  BuildStatistics& statistics = BuildStatistics::instance();
  statistics.resetBuilt();
  BuildHost::SendBlockPtr block;
  try {
    switch (type) {
      case BUILD_SELECTED_DEVICES:
      case BUILD_DEVICE:
        if (!BuildDevices(type, info, update, nullptr, FILE_INVALID, nullptr, nullptr, nullptr,
                          nullptr, 0, false, nullptr)) {
          tracef(kError, "Failed to Build Devices");
        }
        break;
      case BUILD_UNIT:
        if (!BuildUnits(type, info.Pkid, update)) {
          tracef(kError, "Failed to Build Units");
        }
        break;
      case BUILD_DIALPLAN:
        if (!BuildDialplans(type, info, update)) {
          tracef(kError, "Failed to Build Dial Plan");
        }
        break;
      case BUILD_SOFTKEY_TEMPLATE:
        if (!BuildSoftkeyTemplates(type, info, update)) {
          tracef(kError, "Failed to Build Softkey Template");
        }
        break;
      case BUILD_FEATURE_CONTROL_POLICY:
        if (!BuildFeatureControlPolicy(type, info, update)) {
          tracef(kError, "Failed to Build Feature Control Policy");
        }
        break;
      case BUILD_NONCONFIGFILES:
        if (!BuildNonConfigFiles(type, info, update)) {
          tracef(kError, "Failed to Build Non-Config Files");
        }
        break;
      case BUILD_SERVICE_PROFILE:
        if (!BuildServiceProfile(type, info, update)) {
          tracef(kError, "Failed to Build Service Profiles");
        }
        break;
      case BUILD_GLOBALSETTINGS:
        if (!BuildGlobalSettings(type, info, update)) {
          tracef(kError, "Failed to Build Global Settings File");
        }
        break;
      case BUILD_ALL: {
        // Every group fragment, lookup and map cache: the build reads the database afresh.
        TFTPList::ClearTableCache(info.tableId);
        // Blocks sending only if sending is not blocked yet; when it already is, block stays
        // empty, so this build never lifts a block it did not set.
        if (!m_host->sendBlocked()) {
          block = m_host->blockSend();
        }
        // A full build, or an update naming no pkid, refreshes the file cache, marks the host as
        // in a full build and resets the counters. An update for one pkid reuses the cache and
        // does not mark the host here.
        if (!update || info.Pkid.empty()) {
          m_host->cache().RefreshConfigFileCache();
          tracef(kSysDetail, "done file cache refresh");
          m_host->setInBuildAll(true);
          PerfMonCache::set(PERF_BUILD_DURATION, 0);
          PerfMonCache::add(PERF_BUILD_COUNT, 1, true);
          statistics.resetSigned();
          statistics.resetEncrypted();
        }
        // Trust lists and the case-insensitive file list are reloaded on each full build, before
        // the defaults and the chain are built.
        loadTrustLists();
        m_host->cache().build_filelist(platform::platformPath(m_host->fileSearchPath()).c_str());
        tracef(kSysDetail, "done filelist refresh (for ignoring case)");
        tracef(kSysDetail, "Starting default file creation for BUILD_ALL");
        BuildDefaults();
        m_host->buildCAConfig();
        // The chain's result is not used; the failing step has already been traced.
        runChain(info, update);
        break;
      }
      default:
        tracef(kError, "Unknown Type Build Request");
        break;
    }
  } catch (...) {
    reportBuildFailure();
  }
  // Lifts the send block, if this build set it, after any exception has been handled and before
  // the alarm is sent.
  block.reset();
  if (m_host->inBuildAll()) {
    m_host->sendBuildStatAlarm();
  }
  // Cleared whatever happened, so a later single-type build is not taken for a full one.
  m_host->setInBuildAll(false);
  return true;
}

void ConfigFileBuilder::BuildHeadSetConfig(FileResponseInfo& info, const std::string& userid) {
  ::BuildHeadSetConfig(info, userid);
}

void ConfigFileBuilder::BuildParlexConfig(CNFFileBuffer* buffers, long* xmlLen,
                                          const QTFTPDB_UCSERVICEPROFILEDETAIL& row) {
  ::BuildParlexConfig(buffers, xmlLen, row);
}

void ConfigFileBuilder::BuildandInsertCAConfig() { m_host->buildCAConfig(); }
