// The configuration thread's handling of change events: each event type turned into its
// rebuild through the builder (FileBuilding), the trust-list update or the cluster gateway; the
// shared files kept one per row; the device events; the off-cluster peers; the configuration-
// state check; and the two trust-list operations (the reset flags in the database and the
// throttled update).
#include <algorithm>
#include <list>
#include <string>

#include "generated/imdb/remoteclusterservicemapdynamic.h"
#include "platform/dbl/ConnectorPub.h"
#include "platform/odbc/PreparedStatement.h"
#include "platform/odbc/ResultSet.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDIScope.h"
#include "platform/trace/SDITrace.h"
#include "service/AlarmMessenger.h"
#include "service/CServiceModule.h"
#include "service/SwitchUser.h"
#include "servicecore/BuildStatistics.h"
#include "servicecore/ClusterServices.h"
#include "servicecore/FileBuilding.h"
#include "servicecore/FileSigning.h"
#include "servicecore/PerfMonCache.h"

namespace {

constexpr SDI_SystemBitType kSignificant = SDI_TFTP_SYSTEM | SDI_LEVEL_SIGNIFICANT;
constexpr SDI_SystemBitType kDetail = SDI_TFTP_SYSTEM | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kArbitrary = SDI_TFTP_SYSTEM | SDI_LEVEL_ARBITRARY;
constexpr SDI_SystemBitType kError = SDI_TFTP_SYSTEM | SDI_LEVEL_ERROR;
constexpr SDI_SystemBitType kBuildSignificant = SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT;

// Compared with CNF_BUILD_INFO::tableId in HandleDeviceCNFinal: only a cached device whose
// DB_REMOVE_ENTRY event carries this table id has its files dropped from the cache; a removal
// carrying any other table id is rebuilt instead.
constexpr int kDeviceTable = 25;
// A CN_SERVICE_PROFILE event whose tableId equals this value rebuilds the selected devices rather
// than the shared service-profile file.
constexpr int kEndUserTable = 46;
// Checked against tkdeviceprofile only when no EM devices were found for the key; such an event is
// traced and ignored instead of built.
constexpr int kUserDeviceProfile = 1;
// Name of the route record removed from the cluster route map after each off-cluster signal the
// gateway accepts.
constexpr const char* kRingList = "Ringlist.xml";

// Builds a cache key holding only the primary key, so MarkChanged and DeviceRemove look the record
// up by key alone; every other field keeps its default.
tftp::FilePathName probeFor(const std::string& key) {
  tftp::FilePathName probe;
  probe.key = key;
  return probe;
}

// Keeps the non-empty addresses in the order given, so {"a", "", "c"} becomes the list a, c; each
// pointer is dereferenced, so none may be null.
std::list<std::string> addressesOf(std::initializer_list<const std::string*> addresses) {
  std::list<std::string> out;
  for (const std::string* address : addresses) {
    if (!address->empty()) {
      out.push_back(*address);
    }
  }
  return out;
}

}  // namespace

// Describes one kind of shared file: the counter to bump, the build type, the statistics bucket
// and the trace texts. The format strings must match their calls in handleSharedFile: notCached
// takes one %s, buildFailed takes %d then %s, builtNothing takes %d, %s, %d.
struct CServiceModule::SharedFileKind {
  PerfMonIndex counter;
  Type build;
  BuildStatistics::Kind statistics;
  const char* removeFailed;
  const char* notCached;
  const char* buildFailed;
  const char* builtNothing;
};

namespace {

// Declared ahead because HandleChangeNotification calls it before the tables it returns are
// defined further down.
const CServiceModule::SharedFileKind* kindOf(CHANGE_NOTIFY type);

}  // namespace

// The flag is set before the configuration condition is signalled, so a thread woken by the signal
// already sees the pending work.
void CServiceModule::changeEventsQueued() {
  m_bProcessCN = true;
  m_config_cv.signalLocked();
}

// Drains every queued event; an exception from one event is handled and the loop goes on with the
// next, so one failing event does not leave the rest waiting.
void CServiceModule::processChangeEvents() {
  CHANGE_NOTIFY type = CN_INVALID;
  CNF_BUILD_INFO info;
  CNF_OFFCLUSTER_INFO ocInfo;
  while (m_hooks.notify->getEvent(type, info, ocInfo)) {
    try {
      HandleChangeNotification(type, info, ocInfo);
    } catch (const odbc::SQLException& e) {
      handleException(e);
    } catch (...) {
      tracef(kError, "Caught Unknown exception handling change notification type[%d]", type);
      handleException();
    }
  }
}

// Reads the state once: ERROR runs a full ConfigItAll with sends blocked, WAIT does nothing, and
// any other state is only traced because a restart is already pending.
void CServiceModule::checkConfigState() {
  const int state = m_eConfigState;
  if (state == VIRIZUDU_STATE_ERROR) {
    tracef(kArbitrary, "Config state is in error, calling ConfigItAll()");
    CBlockSend block(this);
    ConfigItAll();
  } else if (state != VIRIZUDU_STATE_WAIT) {
    tracef(kArbitrary, "Config state is not in wait, already marked for restart");
  }
}

void CServiceModule::HandleChangeNotification(CHANGE_NOTIFY eCN, CNF_BUILD_INFO& buildInfo,
                                              CNF_OFFCLUSTER_INFO& ocNotifyInfo) {
  // snprintf cuts the name to the 96-byte buffer when the ids are long; the name is used only for
  // the trace scope.
  char scopeName[96];
  std::snprintf(scopeName, sizeof scopeName,
                "CServiceModule::HandleChangeNotification:TableId[%d], Action[%d]",
                buildInfo.tableId, buildInfo.action);
  SDIScope scope(scopeName, SDI_TFTP_SYSTEM);
  PerfMonCache::add(PERF_CHANGE_NOTIFICATIONS, 1, false);
  const char* key = buildInfo.Pkid.c_str();
  // Shared by the group and replication events: a failed full build sets ERROR, and
  // checkConfigState then runs within the same call, so the failure leads straight into
  // ConfigItAll; a null alarm means the failure is only traced.
  const auto groupBuild = [&](const char* alarm) {
    if (!fileBuilding().BuildFiles(BUILD_ALL, buildInfo, true)) {
      m_eConfigState = VIRIZUDU_STATE_ERROR;
      if (alarm != nullptr) {
        raiseTftpAlarm(alarm);
      } else {
        tracef(kError, "CN_DBREPDONE - BUILDALL CONFIG file failed");
      }
    }
    checkConfigState();
  };
  switch (eCN) {
    case CN_SERVICEABILITY:
      tracef(kSignificant, "CN_SERVICEABILITY, type[%d], id[%s]", eCN, key);
      SDIRereadNow("CN_SERVICEABILITY");
      return;
    case CN_PROCESSCONFIG: {
      tracef(kSignificant, "CN_PROCESSCONFIG, type[%d], id[%s]", eCN, key);
      CBlockSend block(this);
      ConfigItAll();
      return;
    }
    case CN_FEATURECONFIG: {
      tracef(kSignificant, "CN_FEATURECONFIG, type[%d], id[%s]", eCN, key);
      CBlockSend block(this);
      // Unlike groupBuild, a failure here sets ERROR and raises the alarm but calls no
      // checkConfigState, so ConfigItAll runs only when a later event checks the state.
      if (!fileBuilding().BuildFiles(BUILD_ALL, buildInfo, true)) {
        m_eConfigState = VIRIZUDU_STATE_ERROR;
        raiseTftpAlarm("ConfigThreadFeatureConfigBuildFileFailed");
      }
      return;
    }
    case CN_GROUP:
    case CN_GROUP_VENDORCONFIG:
      tracef(kSignificant, "CN_GROUP, type[%d], id[%s]", eCN, key);
      return groupBuild("ConfigThreadCNGrpBuildFileFailed");
    case CN_GROUP_VX:
      tracef(kSignificant, "CN_GROUP_VX, type[%d], id[%s]", eCN, key);
      return groupBuild("ConfigThreadCNVXGrpBuildFileFailed");
    case CN_DBREPDONE:
      tracef(kSignificant, "CN_DBREPDONE, type[%d], id[%s]", eCN, key);
      return groupBuild(nullptr);
    case CN_DEVICE:
    case CN_DEVICE_INFO:
      tracef(kSignificant, "CN_DEVICE_INFO/CN_DEVICE, type[%d], id[%s], M[%d], p[%d], Action[%d]",
             eCN, key, buildInfo.Model, buildInfo.Proto, buildInfo.action);
      HandleDeviceCN(buildInfo);
      checkConfigState();
      return;
    case CN_DIALRULE_INFO: {
      DeviceLookupUtil lookup;
      // The dial pattern type must be found before the event joins the shared dial-rule path;
      // without it the event is dropped after a trace.
      if (!lookup.GetDialPatternType(buildInfo)) {
        tracef(kDetail, "CN type[%d], id[%s] failed to get DialPatternType", eCN, key);
        return;
      }
      [[fallthrough]];
    }
    case CN_UNIT:
    case CN_UNIT_INFO:
    case CN_DIALRULE:
    case CN_SOFTKEY:
    case CN_FEATURECONTROLPOLICY:
      // kindOf maps each of these types to its table, e.g. CN_UNIT_INFO to kUnit and
      // CN_DIALRULE_INFO, reached through the fallthrough above, to kDialRule.
      return handleSharedFile(*kindOf(eCN), eCN, buildInfo);
    case CN_SERVICE_PROFILE:
      // Example: a CN_SERVICE_PROFILE with tableId 46 rebuilds the affected devices; with any
      // other tableId it reaches kindOf's default and is handled as a shared service-profile file.
      if (buildInfo.tableId == kEndUserTable) {
        fileBuilding().BuildFiles(BUILD_SELECTED_DEVICES, buildInfo, true);
        checkConfigState();
        return;
      }
      return handleSharedFile(*kindOf(eCN), eCN, buildInfo);
    case CN_NUMPLAN:
    case CN_NUMPLAN_DIRECTED_CALL_PARK:
    case CN_ENDUSER: {
      DeviceLookupUtil lookup;
      BuildInfoList devices;
      // The devices tied to the changed number plan or end user are looked up first; when none is
      // found there is nothing to rebuild and the state is not checked.
      if (!lookup.find(eCN, buildInfo.Pkid, devices)) {
        tracef(kDetail, "CN type[%d], id[%s] doesn't associate with any device", eCN, key);
        return;
      }
      tracef(kSignificant,
             "CN_NUMPLAN/CN_NUMPLAN_DIRECTED_CALL_PARK/CN_ENDUSER, type[%d], id[%s], M[%d], p[%d], "
             "Action[%d]",
             eCN, key, buildInfo.Model, buildInfo.Proto, buildInfo.action);
      HandleDeviceCN(buildInfo, devices);
      checkConfigState();
      return;
    }
    case CN_ITLFILEGEN:
      tracef(kSignificant, "CN_ITLFILEGEN, type[%d], id[%s]", eCN, key);
      handleITLUpdate(true);
      return;
    case CN_REMOTE_CLUSTER_SERVICE:
      tracef(kSignificant, "CN_REMOTE_CLUSTER_SERVICE, type[%d], id[%s]", eCN,
             ocNotifyInfo.Pkid.c_str());
      HandleOffClusterCN(ocNotifyInfo);
      return;
    case CN_NONCONFIGFILES:
      tracef(kSignificant, "CN_NONCONFIGFILES, type[%d], id[%s]", eCN, key);
      // As with CN_FEATURECONFIG, a failed build here only sets ERROR; no checkConfigState follows
      // in this case.
      if (!fileBuilding().BuildFiles(BUILD_NONCONFIGFILES, buildInfo, true)) {
        m_eConfigState = VIRIZUDU_STATE_ERROR;
        tracef(kError, "CN_NONCONFIGFILES - BUILD_NONCONFIGFILES CONFIG file failed");
      }
      return;
    case CN_DEFAULT_XML:
      tracef(kSignificant, "CN_DEFAULT_XML, type[%d], id[%s]", eCN, key);
      return;
    case CN_WLAN:
      tracef(kSignificant, "CN_WLAN, type[%d], id[%s]", eCN, key);
      fileBuilding().BuildFiles(BUILD_SELECTED_DEVICES, buildInfo, true);
      checkConfigState();
      return;
    case CN_ITL_RESET:
      tracef(kSignificant, "CN_ITL_RESET, type[%d], id[%s]", eCN, key);
      // At once and with the signer as it is: the reset asks for new files, not a new signer.
      fileSigning().updateITLFile(true);
      tracef(kSignificant, "CN_ITL_RESET, updated ITLFile, changing DB value");
      // With this value updateITLresetNotifyDB only turns a stored 1 into 0; its 0-to-1 branch is
      // taken only for 58.
      updateITLresetNotifyDB(57);
      tracef(kDetail, "Setting  itlRecoveryFileFlag to 0");
      // The recovery flag is cleared last, after the file update and the database write have both
      // run.
      fileSigning().setITLRecoveryFileFlag(0);
      return;
    case CN_CTL_MONITOR:
      tracef(kSignificant, "CN_CTL_MONITOR, type[%d], id[%s]", eCN, key);
      return;
    case CN_AUTHZ_KEYS:
      tracef(kSignificant, "CN_AUTHZ_KEYS, type[%d], id[%s]", eCN, key);
      loadAuthzKeys();
      tracef(kDetail, "Authz keys regenerated, uploaded new keys");
      return;
    // Types not listed, like CN_DEFAULT_XML and CN_CTL_MONITOR above, are traced and otherwise
    // left alone.
    default:
      tracef(kSignificant, "default-change notification, type[%d], id[%s]", eCN, key);
      return;
  }
}

namespace {

// clang-format off
const CServiceModule::SharedFileKind kUnit{PERF_UNIT_CHANGE_NOTIFICATIONS, BUILD_UNIT,
  BuildStatistics::Kind::Units,
  "CN_UNIT could not remove file from map", "Pkid [%s] not found, ignoring CN_UNIT REMOVE",
  "CN_UNIT could not build and insert, type[%d], id[%s]",
  "CN_UNIT BuildFiles(BUILD_UNIT,szPkid) failed, type[%d], id[%s], Action[%d], May be got deleted "
  "in DB? Lets Serve the Existing File, If present."};
const CServiceModule::SharedFileKind kDialRule{PERF_DIALRULE_CHANGE_NOTIFICATIONS, BUILD_DIALPLAN,
  BuildStatistics::Kind::Dialrules,
  "CN_DIALRULE could not remove file from map", "Pkid [%s] not found, ignoring CN_DIALRULE REMOVE",
  "CN_DIALRULE could not build and insert, type[%d], id[%s]",
  "CN_DIALRULE BuildFiles(BUILD_DIALRULE,szPkid) failed, type[%d], id[%s], Action[%d], May be got "
  "deleted in DB? Lets Serve the Existing File, If present."};
const CServiceModule::SharedFileKind kSoftkey{PERF_SOFTKEY_CHANGE_NOTIFICATIONS,
  BUILD_SOFTKEY_TEMPLATE, BuildStatistics::Kind::Softkeys,
  "CN_SOFTKEY could not remove file from map",
  "Pkid [%s] not found, ignoring CN_SOFTKEY REMOVE",
  "CN_SOFTKEY could not build and insert, type[%d], id[%s]",
  "CN_SOFTKEY BuildFiles(BUILD_SOFTKEY,szPkid) failed, type[%d], id[%s], Action[%d], May be got "
  "deleted in DB? Lets Serve the Existing File, If present."};
const CServiceModule::SharedFileKind kPolicy{PERF_FEATURE_POLICY_CHANGE_NOTIFICATIONS,
  BUILD_FEATURE_CONTROL_POLICY, BuildStatistics::Kind::FeatureControlPolicies,
  "CN_FEATURECONTROLPOLICY  could not remove file from map",
  "Pkid [%s] not found, ignoring CN_FEATURECONTROLPOLICY REMOVE",
  "CN_FEATURECONTROLPOLICY could not build and insert, type[%d], id[%s]",
  "CN_FEATURECONTROLPOLICY BuildFiles(BUILD_FEATURE_CONTROL_POLICY,szPkid) failed, type[%d], "
  "id[%s], Action[%d], May be got deleted in DB? Lets Serve the Existing File, If present."};
const CServiceModule::SharedFileKind kProfile{PERF_SERVICE_PROFILE_CHANGE_NOTIFICATIONS,
  BUILD_SERVICE_PROFILE, BuildStatistics::Kind::ServiceProfiles,
  "CN_SERVICEPROFILE could not remove file from map",
  "Pkid [%s] not found, ignoring CN_SERVICEPROFILE REMOVE",
  "CN_SERVICE_PROFILE could not build and insert, type[%d], id[%s]",
  "CN_SERVICE_PROFILE BuildFiles(BUILD_SERVICE_PROFILE,szPkid) failed, type[%d], id[%s], "
  "Action[%d], May be got deleted in DB? Lets Serve the Existing File, If present."};
// clang-format on

const CServiceModule::SharedFileKind* kindOf(CHANGE_NOTIFY type) {
  // The default covers CN_SERVICE_PROFILE and every other type, so a shared-file type added to the
  // dispatch above must also get its case here or it is handled with the service-profile table.
  switch (type) {
    case CN_UNIT:
    case CN_UNIT_INFO:
      return &kUnit;
    case CN_DIALRULE:
    case CN_DIALRULE_INFO:
      return &kDialRule;
    case CN_SOFTKEY:
      return &kSoftkey;
    case CN_FEATURECONTROLPOLICY:
      return &kPolicy;
    default:
      return &kProfile;
  }
}

}  // namespace

void CServiceModule::handleSharedFile(const SharedFileKind& kind, CHANGE_NOTIFY eCN,
                                      CNF_BUILD_INFO& buildInfo) {
  // Marks the cached record changed first, then takes exactly one of three paths: drop a cached
  // file on removal, ignore a removal of a key not in the cache, or build.
  PerfMonCache::add(kind.counter, 1, false);
  tracef(kSignificant, "%s, type[%d], id[%s]",
         eCN == CN_UNIT || eCN == CN_UNIT_INFO           ? "CN_UNIT/CN_UNIT_INFO"
         : eCN == CN_DIALRULE || eCN == CN_DIALRULE_INFO ? "CN_DIALRULE/CN_DIALRULE_INFO"
         : eCN == CN_SOFTKEY                             ? "CN_SOFTKEY"
         : eCN == CN_FEATURECONTROLPOLICY                ? "CN_FEATURECONTROLPOLICY"
                                                         : "CN_SERVICEPROFILE",
         eCN, buildInfo.Pkid.c_str());
  tftp::FilePathName record;
  const tftp::FilePathName probe = probeFor(buildInfo.Pkid);
  const bool cached = m_cache.MarkChanged(record, probe, tftp::RECORD_MARKED_FOR_CHANGE);
  // CN_UNIT_INFO never counts as a removal: a cached unit with DB_REMOVE_ENTRY is rebuilt instead,
  // while an uncached one still returns through the not-cached trace below.
  const bool removal = buildInfo.action == DB_REMOVE_ENTRY && eCN != CN_UNIT_INFO;
  if (cached && removal) {
    if (!m_cache.DeviceRemove(probe)) {
      tracef(kError, "%s", kind.removeFailed);
    }
    // LazyDeviceRemove is called only while transfersInProgress reports zero.
    if (m_hooks.tftp->transfersInProgress() == 0) {
      m_cache.LazyDeviceRemove();
    }
    // The statistics name the file from the record MarkChanged filled in, i.e. as it was cached
    // before removal.
    BuildStatistics::instance().sharedFileRemoved(kind.statistics, record.m_xmlfilename);
    return;
  }
  if (!cached && buildInfo.action == DB_REMOVE_ENTRY) {
    tracef(kArbitrary, kind.notCached, buildInfo.Pkid.c_str());
    return;
  }
  // cached tells BuildFiles whether a record for this key already exists in the cache.
  if (!fileBuilding().BuildFiles(kind.build, buildInfo, cached)) {
    tracef(kError, kind.buildFailed, eCN, buildInfo.Pkid.c_str());
    m_eConfigState = VIRIZUDU_STATE_ERROR;
    LogEvent("CServiceModule::ConfigThread()-BuildCnfFiles() failed");
  } else if (BuildStatistics::instance().builtCount() == 0) {
    tracef(kError, kind.builtNothing, eCN, buildInfo.Pkid.c_str(), buildInfo.action);
  }
  if (cached) {
    // A build that stored nothing (the row is gone from the database meanwhile) leaves the old
    // record marked: it is served again. A record the build replaced is in use already.
    tftp::FilePathName current;
    m_cache.MarkChanged(current, probe, tftp::RECORD_IN_USE);
  }
  // Runs on every path past the early returns above, so a build that set ERROR leads to
  // ConfigItAll within this call.
  checkConfigState();
}

// buildInfo is overwritten with each listed device in turn and ends holding the last one; the
// event's own contents are not kept.
void CServiceModule::HandleDeviceCN(CNF_BUILD_INFO& buildInfo, BuildInfoList& infoList) {
  for (const CNF_BUILD_INFO& device : infoList) {
    buildInfo = device;
    HandleDeviceCN(buildInfo);
  }
}

void CServiceModule::HandleDeviceCN(CNF_BUILD_INFO& buildInfo) {
  DeviceLookupUtil lookup;
  BuildInfoList devices;
  // EM devices found for the key take the event's place: each one is handled and the event itself
  // is not; two EM devices give two HandleDeviceCNFinal calls.
  if (lookup.getEmDevices(buildInfo.Pkid, devices)) {
    for (const CNF_BUILD_INFO& device : devices) {
      buildInfo = device;
      HandleDeviceCNFinal(buildInfo);
    }
    return;
  }
  if (buildInfo.tkdeviceprofile == kUserDeviceProfile) {
    tracef(kBuildSignificant,
           "CServiceModule::HandleDeviceCN(), Ignore CN, No EM Records Found using Device "
           "Profile[%s]",
           buildInfo.Pkid.c_str());
    return;
  }
  HandleDeviceCNFinal(buildInfo);
}

void CServiceModule::HandleDeviceCNFinal(CNF_BUILD_INFO& buildInfo) {
  PerfMonCache::add(PERF_DEVICE_CHANGE_NOTIFICATIONS, 1, false);
  tracef(kSignificant, "map to CN_DEVICE, id[%s], M[%d], p[%d], Action[%d]", buildInfo.Pkid.c_str(),
         buildInfo.Model, buildInfo.Proto, buildInfo.action);
  // Outside WAIT the event is counted and traced but dropped; e.g. when the first of several
  // devices fails to build and sets ERROR, the rest return here and the caller's checkConfigState
  // then runs ConfigItAll.
  if (m_eConfigState != VIRIZUDU_STATE_WAIT) {
    return;
  }
  tftp::FilePathName record;
  const tftp::FilePathName probe = probeFor(buildInfo.Pkid);
  const bool cached = m_cache.MarkChanged(record, probe, tftp::RECORD_MARKED_FOR_CHANGE);
  // Files are dropped only for a cached device whose removal carries the device table id; a
  // removal from another table falls through to a rebuild.
  if (cached && buildInfo.tableId == kDeviceTable && buildInfo.action == DB_REMOVE_ENTRY) {
    if (!m_cache.DeviceRemove(probe)) {
      tracef(kError, "CN_DEVICE could not remove file from map");
    }
    if (m_hooks.tftp->transfersInProgress() == 0) {
      m_cache.LazyDeviceRemove();
    }
    BuildStatistics::instance().deviceFilesRemoved(record.m_xmlfilename, record.m_encfilename);
    return;
  }
  // For a cached device the model always comes from the record and the protocol only when the
  // event carries -1: event Proto -1 with record protocol 2 gives 2, event Proto 1 keeps 1.
  if (cached) {
    buildInfo.Model = record.m_devicemodel;
    const int previous = buildInfo.Proto;
    if (buildInfo.Proto == -1) {
      buildInfo.Proto = record.m_deviceprot;
    }
    tracef(kDetail, "id[%s], model[%d], prot[%d], Prev Proto[%d]", buildInfo.Pkid.c_str(),
           buildInfo.Model, buildInfo.Proto, previous);
  } else if (buildInfo.action == DB_REMOVE_ENTRY) {
    tracef(kDetail, "id[%s] doesn't associate with any device", buildInfo.Pkid.c_str());
    return;
  }
  if (!fileBuilding().BuildFiles(BUILD_DEVICE, buildInfo, cached)) {
    tracef(kError, "CN_DEVICE could not build and insert, id[%s]", buildInfo.Pkid.c_str());
    m_eConfigState = VIRIZUDU_STATE_ERROR;
    LogEvent("CServiceModule::ConfigThread()-BuildCnfFiles() failed");
  } else if (BuildStatistics::instance().builtCount() == 0) {
    tracef(kError,
           " BuildFiles(BUILD_DEVICE,szPkid) failed, id[%s], M[%d], p[%d], Action[%d], May be got "
           "deleted in DB? Lets Serve the Existing File, If present.",
           buildInfo.Pkid.c_str(), buildInfo.Model, buildInfo.Proto, buildInfo.action);
  }
  // As in handleSharedFile, the record returns to in use whether or not the build stored anything.
  if (cached) {
    tftp::FilePathName current;
    m_cache.MarkChanged(current, probe, tftp::RECORD_IN_USE);
  }
}

// Turns an off-cluster change into gateway signals: the old peer is built from the event's old
// addresses and flag, the new one from the database row, and only the differences are sent.
void CServiceModule::HandleOffClusterCN(CNF_OFFCLUSTER_INFO& oc) {
  SDIScope scope("CServiceModule::HandleOffClusterCN", SDI_TFTP_SYSTEM);
  const char* key = oc.Pkid.c_str();
  ClusterGWApiTftpPeer oldPeer;
  oldPeer.clusterId = oc.Pkid;
  oldPeer.ipAddrStrs =
      addressesOf({&oc.tftpServer1OldIP, &oc.tftpServer2OldIP, &oc.tftpServer3OldIP});
  // The old secure flag arrives as text and counts as secure only when it is exactly "t".
  oldPeer.isClusterSecure = oc.isClusterSecureOld == "t";
  const auto forgetRingList = [] {
    clusterRouteMap().DeleteRouteRecord(kRingList);
    tracef(kDetail, "Successfully deleted ringlist entry from CRMDB");
  };
  // A removal signals the old addresses only; when the gateway refuses it, the ring-list record
  // and the cluster's routes are both left in place.
  if (oc.action == DB_REMOVE_ENTRY) {
    tracef(kDetail, "Handling Cluster Delete (DB_REMOVE_ENTRY)");
    if (clusterGWApi().remTftpPeer(oldPeer) == -1) {
      tracef(kError, "Failed to send OffCluster [%s] delete signal.", key);
      return;
    }
    tracef(kDetail, "Successfully sent OffCluster [%s] delete signal.", key);
    forgetRingList();
    clusterRouteMap().DeleteCluster(oc.Pkid);
    return;
  }
  if (oc.action != DB_ADD_ENTRY && oc.action != DB_UPDATE_ENTRY) {
    tracef(kError, "Unknown action [%d] [%s]", oc.action, key);
    return;
  }
  QTFTPDB_REMOTECLUSTERSERVICEMAPDYNAMIC row;
  // Add and update take the current addresses and secure flag from the database row, not from the
  // event; a missing row stops the handling.
  if (!qtftpdb_get_remoteclusterservicemapdynamic_row_given_remoteclusterservicemapdynamic_pkid(
          oc.Pkid, row)) {
    tracef(kError, "Failed to get rcsmdRow id[%s]", key);
    return;
  }
  ClusterGWApiTftpPeer newPeer;
  newPeer.clusterId = oc.Pkid;
  newPeer.ipAddrStrs =
      addressesOf({&row.remoteipaddr1_m, &row.remoteipaddr2_m, &row.remoteipaddr3_m});
  newPeer.isClusterSecure = row.isclustersecure_m;
  if (oc.action == DB_ADD_ENTRY) {
    tracef(kDetail, "Handling Cluster Add (DB_ADD_ENTRY)");
    // An added cluster with no address sends no signal and keeps the ring-list record.
    if (newPeer.ipAddrStrs.empty()) {
      return;
    }
    if (clusterGWApi().addTftpPeer(newPeer) == -1) {
      tracef(kError, "Failed to send OffCluster [%s] insert signal.", key);
      return;
    }
    forgetRingList();
    return;
  }
  tracef(kDetail, "Handling Cluster Modify (DB_UPDATE_ENTRY), using remove followed by add signal");
  // Addresses in both lists are erased from both, so only changes are signalled; old a, b and new
  // b, c send a removal for a and an addition for c.
  for (auto it = oldPeer.ipAddrStrs.begin(); it != oldPeer.ipAddrStrs.end();) {
    auto inNew = std::find(newPeer.ipAddrStrs.begin(), newPeer.ipAddrStrs.end(), *it);
    if (inNew == newPeer.ipAddrStrs.end()) {
      ++it;
      continue;
    }
    tracef(kDetail, " [%s] found in both Old & New IP address list. Deleting from both list.",
           it->c_str());
    newPeer.ipAddrStrs.erase(inNew);
    it = oldPeer.ipAddrStrs.erase(it);
  }
  // The removal and addition are sent independently: a failed removal is traced and the addition
  // is still tried.
  if (!oldPeer.ipAddrStrs.empty()) {
    if (clusterGWApi().remTftpPeer(oldPeer) == -1) {
      tracef(kError, "Failed to send OffCluster [%s] delete signal.", key);
    } else {
      tracef(kDetail, "Successfully sent OffCluster [%s] delete signal.", key);
      forgetRingList();
    }
  }
  if (!newPeer.ipAddrStrs.empty()) {
    if (clusterGWApi().addTftpPeer(newPeer) == -1) {
      tracef(kError, "Failed to send OffCluster [%s] insert signal.", key);
    } else {
      tracef(kDetail, "Successfully sent OffCluster [%s] insert signal.", key);
      forgetRingList();
    }
  }
  // A changed secure flag sends newPeer through addTftpPeer once more; a failure there is only
  // traced and the ring list is not touched.
  if (newPeer.isClusterSecure != oldPeer.isClusterSecure) {
    if (clusterGWApi().addTftpPeer(newPeer) == -1) {
      tracef(kError, "Failed to update OffCluster [%s] security status.", key);
    } else {
      tracef(kDetail, "Successfully updated OffCluster [%s] security status as %s.", key,
             newPeer.isClusterSecure ? "true" : "false");
    }
  }
}

// Reads the setting stored under the given key and flips it when the rules below allow, inside one
// connector that rolls back anything left uncommitted.
void CServiceModule::updateITLresetNotifyDB(int globalsettingEnumValue) {
  SDIScope scope("updateITLresetDB...", SDI_TFTP_SYSTEM);
  constexpr const char* kSelect = "select * from globalsetting where tkglobalsetting=?";
  constexpr const char* kUpdate = "update globalsetting set settingvalue=? where tkglobalsetting=?";
  try {
    dbl::ConnectorPub connector(dbl::ROLLBACK_UNCOMMITTED_TRANSACTION);
    const dbl::PreparedStatementPtr select = connector.prepareStatement(kSelect);
    tracef(kSignificant, select ? "SQL[%s]" : "SQL[%s]- Error in prepare statement", kSelect);
    if (!select) {
      return;
    }
    select->setInt(1, globalsettingEnumValue);
    // Stays 0 when no row matches; with several rows the last one read wins.
    long current = 0;
    const dbl::XResultSetPtr rs = connector.executeQuery(select);
    while (rs && rs->next()) {
      current = rs->getLong("settingvalue");
    }
    select->clearParameters();
    const dbl::PreparedStatementPtr update = connector.prepareStatement(kUpdate);
    tracef(kSignificant, update ? "SQL[%s]" : "SQL[%s]- Error in prepare statement", kUpdate);
    const char* value = nullptr;
    // Example: key 57 with stored 1 writes "0"; key 58 with stored 0 writes "1"; key 57 with
    // stored 0, or any other stored value, writes nothing and returns through the trace below.
    if (current == 1) {
      value = "0";
    } else if (current == 0 && globalsettingEnumValue == 58) {
      value = "1";
    }
    if (value == nullptr || !update) {
      tracef(kSignificant, "DB value is 0, no need of update");
      return;
    }
    update->setString(1, value);
    update->setInt(2, globalsettingEnumValue);
    if (update->executeUpdate() > 0) {
      tracef(kSignificant, "updated table");
    }
    update->clearParameters();
  } catch (const odbc::SQLException& e) {
    tracef(kSignificant, "SQL Exception [0x%08x] [%s]", e.getErrorCode(), e.what());
  } catch (...) {
    tracef(kSignificant, "DB update failed");
  }
}

void CServiceModule::handleITLUpdate(bool forceRegenITL) {
  SDIScope scope("CServiceModule::handleITLUpdate", SDI_TFTP_SYSTEM);
  tracef(kDetail, "handleITLUpdate(%d)", forceRegenITL ? 1 : 0);
  // Serving is throttled before the trust list is rebuilt and released by SendListenSignal on both
  // the normal and the exception path; the rethrown exception ends up in processChangeEvents.
  SendThrottleSignal();
  try {
    m_hooks.trustList->update(forceRegenITL);
  } catch (...) {
    // The event loop serves on after an update that failed by an exception (the database lost
    // while the update reads its parameters again): serving must not stay held until some later
    // update lifts it.
    SendListenSignal();
    throw;
  }
  SendListenSignal();
}
