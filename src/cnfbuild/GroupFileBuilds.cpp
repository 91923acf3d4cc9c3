// Group file builds: units, softkey templates, service profiles, dial plans and feature control
// policies (one or all of a kind), the global-settings file and the two dial-rule files. All are
// cached; configuration thread only, in the builder's own buffers.
#include <exception>

#include "cnfbuild/BuildFileNames.h"
#include "cnfbuild/BuildStatAlarm.h"
#include "cnfbuild/ConfigFileBuilder.h"
#include "cnfbuild/TFTPList.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/BuildStatistics.h"
#include "trust/EnvelopeWriter.h"

namespace {

constexpr SDI_SystemBitType kDetail = SDI_TFTP_BUILD | SDI_LEVEL_DETAILED;
constexpr SDI_SystemBitType kError = SDI_TFTP_BUILD | SDI_LEVEL_ERROR;
constexpr SDI_SystemBitType kSignificant = SDI_TFTP_BUILD | SDI_LEVEL_SIGNIFICANT;

using Kind = BuildStatistics::Kind;

}  // namespace

// One family builder: its single type, statistics, signing, selection and content builder.
struct ConfigFileBuilder::GroupKind {
  // A build of this type makes one file, for the given pkid; any other type builds every row of
  // the family.
  Type single;
  Kind statistic;
  // Passed to the worker as signFile for each file of the family.
  bool sign;
  // Each trace format takes one %d: the build or select time in milliseconds.
  const char* singleTrace;
  const char* selectTrace;
  const char* abortFormat;
  // Selects every row of the family so that MoveNext can walk it.
  void (*selectAll)(TFTPList& list);
  // Writes one file into the buffer and names it. id is the pkid for a single build and empty for
  // the walk, when the list's current row is used.
  void (*content)(TFTPList& list, unsigned char* buffer, long* length, std::string& name,
                  std::string& id);
};

// Delegates to the shared check with the host's pending-group flag. On abort, the host sends the
// build statistics alarm.
bool ConfigFileBuilder::abortForGroupChange(const char* format, int countSoFar) {
  return ::abortForGroupChange(m_host->groupChangePending(), format, countSoFar,
                               [this] { m_host->sendBuildStatAlarm(); });
}

// Returns false only on an abort; a failure is reported and still returns true.
bool ConfigFileBuilder::buildGroupFiles(const GroupKind& kind, Type type, const std::string& pkid,
                                        bool update) {
  BuildStatistics& statistics = BuildStatistics::instance();
  try {
    TFTPList list(*m_host);
    EnvelopeWriter env;
    WorkerOptions options;
    options.update = update;
    options.signFile = kind.sign;
    // Every family file goes through the cache, whether it is built alone or in the walk.
    options.cacheUpdate = true;
    // A single build neither resets the family's statistics nor checks for an abort. It counts as
    // new only when it is not an update.
    if (type == kind.single) {
      BuildFileSet files = ownFiles();
      options.deviceid = pkid;
      const unsigned long start = GetTickCount();
      kind.content(list, files.xml.buffer, &files.xml.length, files.xml.name, options.deviceid);
      options.buildTime = elapsedTicks(start, GetTickCount());
      statistics.record(kind.statistic, options.buildTime, !update);
      BuildFilesWorker(env, files, options);
      statistics.addBuilt();
      tracef(kSignificant, kind.singleTrace, static_cast<int>(options.buildTime));
      return true;
    }
    // A full walk restarts the family's statistics and counts every file as new.
    statistics.reset(kind.statistic);
    const unsigned long selectStart = GetTickCount();
    kind.selectAll(list);
    tracef(kSignificant, kind.selectTrace,
           static_cast<int>(elapsedTicks(selectStart, GetTickCount())));
    while (list.MoveNext()) {
      // The abort check runs before each row, with the number of rows built so far.
      if (abortForGroupChange(kind.abortFormat, statistics.count(kind.statistic))) {
        return false;
      }
      // Fresh slots for each row restore the full capacity that the previous content call reduced.
      BuildFileSet files = ownFiles();
      // The id is cleared so that the content builder takes the list's current row instead of a
      // pkid.
      options.deviceid.clear();
      const unsigned long start = GetTickCount();
      kind.content(list, files.xml.buffer, &files.xml.length, files.xml.name, options.deviceid);
      options.buildTime = elapsedTicks(start, GetTickCount());
      statistics.record(kind.statistic, options.buildTime, true);
      BuildFilesWorker(env, files, options);
    }
    // The check runs again after the walk, so a group change that arrived during the last row also
    // aborts.
    if (abortForGroupChange(kind.abortFormat, statistics.count(kind.statistic))) {
      return false;
    }
  } catch (...) {
    reportBuildFailure();
  }
  return true;
}

namespace {

// clang-format off
const ConfigFileBuilder::GroupKind kUnits{
    BUILD_UNIT, Kind::Units, false,
    "Build Unit took[%d] milliseconds", "SelectAllUnits() took[%d] milliseconds",
    kUnitBuildAbortFormat,
    [](TFTPList& l) { l.SelectAllUnits(); },
    [](TFTPList& l, unsigned char* b, long* n, std::string& name, std::string& id) {
      // Units are the only family built here unsigned.
      l.GetUnitCnfXML(b, n, name, id);
    }};
const ConfigFileBuilder::GroupKind kSoftkeys{
    BUILD_SOFTKEY_TEMPLATE, Kind::Softkeys, true,
    "Build SoftkeyTemplate took[%d] milliseconds", "Select SoftkeyTemplates took[%d] milliseconds",
    "Aborting Build After(%d) Softkeys, GROUP_BUILD in the Queue. Abort Count(%d)",
    [](TFTPList& l) { l.SelectAllSoftkeyTemplates(""); },
    [](TFTPList& l, unsigned char* b, long* n, std::string& name, std::string& id) {
      l.GetSoftkeyTemplateXML(b, n, name, id);
    }};
const ConfigFileBuilder::GroupKind kServiceProfiles{
    BUILD_SERVICE_PROFILE, Kind::ServiceProfiles, true,
    "Build Service Profile(s) took[%d] milliseconds",
    "Select Service Profile(s) took[%d] milliseconds",
    "Aborting Build After(%d) Service Profile, GROUP_BUILD in the Queue. Abort Count(%d)",
    [](TFTPList& l) { l.SelectAllServiceProfiles(""); },
    [](TFTPList& l, unsigned char* b, long* n, std::string& name, std::string& id) {
      l.GetServiceProfileXML(b, n, name, id);
    }};
const ConfigFileBuilder::GroupKind kDialplans{
    BUILD_DIALPLAN, Kind::Dialrules, true,
    "Build Dialplan(s) took[%d] milliseconds", "Select Dialplan(s) took[%d] milliseconds",
    "Aborting Build After(%d) Dialplan, GROUP_BUILD in the Queue. Abort Count(%d)",
    [](TFTPList& l) { l.SelectAllDialplans(); },
    [](TFTPList& l, unsigned char* b, long* n, std::string& name, std::string& id) {
      l.GetDialplanXML(b, n, name, id);
    }};
const ConfigFileBuilder::GroupKind kPolicies{
    BUILD_FEATURE_CONTROL_POLICY, Kind::FeatureControlPolicies, true,
    "Build Feature Control Policy took[%d] milliseconds",
    "Select Feature Control Policy took[%d] milliseconds",
    "Aborting Build After(%d) Feature control policies, GROUP_BUILD in the Queue. Abort "
    "Count(%d)",
    [](TFTPList& l) { l.SelectAllFeatureControlPolicy(""); },
    [](TFTPList& l, unsigned char* b, long* n, std::string& name, std::string& id) {
      l.GetFeatureControlPolicyXML(b, n, name, id);
    }};
// clang-format on

}  // namespace

bool ConfigFileBuilder::BuildUnits(Type type, const std::string& pPkid, bool update) {
  tracef(kDetail, "Pkid[%s], Type[%d]", pPkid.c_str(), static_cast<int>(type));
  return buildGroupFiles(kUnits, type, pPkid, update);
}

bool ConfigFileBuilder::BuildSoftkeyTemplates(Type type, CNF_BUILD_INFO& info, bool update) {
  return buildGroupFiles(kSoftkeys, type, info.Pkid, update);
}

bool ConfigFileBuilder::BuildServiceProfile(Type type, CNF_BUILD_INFO& info, bool update) {
  return buildGroupFiles(kServiceProfiles, type, info.Pkid, update);
}

bool ConfigFileBuilder::BuildDialplans(Type type, CNF_BUILD_INFO& info, bool update) {
  tracef(kDetail, "Pkid[%s], Model[%d]", info.Pkid.c_str(), info.Model);
  return buildGroupFiles(kDialplans, type, info.Pkid, update);
}

bool ConfigFileBuilder::BuildFeatureControlPolicy(Type type, CNF_BUILD_INFO& info, bool update) {
  return buildGroupFiles(kPolicies, type, info.Pkid, update);
}

// There is no try block here, so a failure in building or handing over reaches the caller.
bool ConfigFileBuilder::BuildGlobalSettings(Type, CNF_BUILD_INFO&, bool update) {
  TFTPList list(*m_host);
  EnvelopeWriter env;
  BuildFileSet files = ownFiles();
  WorkerOptions options;
  options.update = update;
  options.signFile = true;
  options.cacheUpdate = true;
  const unsigned long start = GetTickCount();
  list.GetGlobalSettingsXML(files.xml.buffer, &files.xml.length, files.xml.name);
  options.buildTime = elapsedTicks(start, GetTickCount());
  // The global-settings file counts as one more feature control policy.
  BuildStatistics::instance().record(Kind::FeatureControlPolicies, options.buildTime, true);
  BuildFilesWorker(env, files, options);
  return true;
}

// Both dial-rule files are built on every call, whatever the type or info.
bool ConfigFileBuilder::BuildNonConfigFiles(Type, CNF_BUILD_INFO&, bool) {
  EnvelopeWriter env;
  WorkerOptions options;
  // Always a replacement: a second build leaves one record of each file.
  options.update = true;
  options.cacheUpdate = true;
  struct DialRuleFile {
    const char* name;
    void (*content)(unsigned char* buffer, long* length);
  };
  // Each file gets fresh slots at full capacity. The options are shared, and buildTime is
  // overwritten for each file.
  for (const DialRuleFile& file :
       {DialRuleFile{kAppDialRulesFileName, TFTPList::GetAppDialRuleXml},
        DialRuleFile{kDirLookupDialRulesFileName, TFTPList::GetDirLookupDialRuleXml}}) {
    BuildFileSet files = ownFiles();
    const unsigned long start = GetTickCount();
    file.content(files.xml.buffer, &files.xml.length);
    options.buildTime = elapsedTicks(start, GetTickCount());
    // The name is set after the content call, from the builder's fixed file name, because the
    // content function returns no name.
    files.xml.name = file.name;
    BuildFilesWorker(env, files, options);
  }
  return true;
}
