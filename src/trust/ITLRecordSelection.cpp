/*
 * Decides which certificates go into each of the four trust-list record vectors, in which role and
 * in which form. prepare_itlrecord_list walks the certificate-service map, reads each mapped
 * certificate row and passes it to FillITLRecordList, which adds records through add according to
 * the service and the per-call Facts. After the loop, FillITLRecordFromFileSystem adds this node's
 * own TVS, kServiceTelvane and ECDSA certificate files. Phone SAST ids are only collected here;
 * FillPhoneSASTCerts later turns the recovery ones among them into records against a running size.
 * checkBackupITLFiles prunes the backup folder at the start of every preparation, ordering files
 * with compareFilesByMTime.
 */
#include "trust/ITLRecordSelection.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <tuple>

#include "generated/imdb/certificateservicecertificatemap.h"
#include "platform/PlatformPath.h"
#include "platform/odbc/SQLException.h"
#include "platform/trace/SDIMasks.h"
#include "platform/trace/SDITrace.h"
#include "servicecore/ClusterSecurity.h"
#include "trust/CertificateReader.h"
#include "trust/EnvelopeWriter.h"
#include "trust/TrustFiles.h"
#include "xml/Global.h"

namespace {

constexpr SDI_SystemBitType kError = SDI_TFTP_BUILD | SDI_LEVEL_ERROR;
constexpr SDI_SystemBitType kDetail = SDI_TFTP_BUILD | SDI_LEVEL_DETAILED;

// Value of tkcertificatedistribution_m that marks a multi-SAN certificate. Such a row counts as
// this node's for TVS, and keeps another node's kServiceTelvane row out of the lists.
constexpr int kMultiSanDistribution = 2;
// Upper bound in bytes on the running size in FillPhoneSASTCerts; the record that would pass it is
// not added and the loop ends.
constexpr int kPhoneSastLimit = 65536;
// When the backup folder holds more than kBackupLimit own backups, the kBackupPrune oldest are
// deleted in that call, so 85 files leave 75.
constexpr std::size_t kBackupLimit = 80;
constexpr std::size_t kBackupPrune = 10;
// Substring of a stored subject name that marks a trust-list recovery certificate; the recovery
// and phone SAST paths ignore rows without it.
constexpr const char* kRecoveryMark = "ITLRECOVERY_";

// Selects which of the two mutually exclusive flags ITLRecord receives in add.
enum class Kind { Certificate, Hash };

// The facts every record of one update depends on.
struct Facts {
  // Each Facts reads the global flags when it is built, so one fill call uses the values of the
  // moment it starts. rollback becomes 1 or 0; backup and inactive copies for kServiceTelvane and
  // TVS pass a fixed 1 instead.
  int rollback = Global::getRollbackToPreRookmoorFlag() ? 1 : 0;
  bool upgrade = Global::bUpgradeFromPreRookmoor.load();
  // The role of the TFTP server's own certificate, which is the secure variant on a secure
  // cluster; FillITLRecordList compares against it to detect the secure case.
  unsigned short serverRole =
      clusterSecurity().clusterIsSecure() ? TRUST_ROLES_TELVANE_TFTP : TRUST_ROLES_TFTP;
};

// Adds a record; a certificate the reader cannot take apart is skipped (traced), so that one
// bad row does not take the whole trust list down.
void add(ITLRecordList& list, X509* cert, unsigned short role, Kind kind, int rollback) {
  try {
    auto record = std::make_unique<ITLRecord>(kind == Kind::Certificate, cert, role,
                                              kind == Kind::Hash, 1, rollback);
    // A record with empty itldata is dropped without a trace, so callers must not assume that each
    // add grows the list; FillPhoneSASTCerts checks for this.
    if (!record->itldata().empty()) {
      list.push_back(std::move(record));
    }
  } catch (const CTLException& e) {
    tracef(kError, "certificate skipped for the trust list: error code %lu (%s)", e.errorCode(),
           e.message().c_str());
  }
}

bool hasSast(const ITLRecordList& list, X509* cert) {
  // A null readable name makes the lambda false for every record, so a certificate whose subject
  // cannot be read is never treated as a duplicate.
  auto subject = CCertificateReader::getReadableIssuerOrSubjectName(X509_get_subject_name(cert));
  return std::any_of(list.begin(), list.end(), [&](const ITLRecordPtr& r) {
    return r->role() == TRUST_ROLES_SAST && subject && r->subjectName() == *subject;
  });
}

std::string securityPath(const char* relative) {
  // Roots a relative path such as "TVS/certs/TVS.pem" under the security folder, as mapped by
  // platformPath.
  return platform::platformPath(std::string("/usr/local/vx/.security/") + relative);
}

// The certificate row of a mapping: from memory, else from the database. A database that cannot
// be read leaves the row out (traced) instead of ending the update.
bool readCertificate(const std::string& fk, QTFTPDB_CERTIFICATE& row) {
  try {
    Global::getCertificate_given_fkcertificate(fk, row);
    // A row that is found but has no certificate text counts as unreadable, so callers skip it
    // just as they do on a database error.
    return !row.certificate_m.empty();
  } catch (const odbc::SQLException& e) {
    tracef(kError, "certificate %s not readable: [%s]", fk.c_str(), e.what());
    return false;
  }
}

bool isOwnBackup(const std::filesystem::directory_entry& entry) {
  const std::string name = entry.path().filename().string();
  const std::string suffix = EnvelopeWriter::kMainTrustList;
  // The name must be strictly longer than kMainTrustList and end with it, so the bare file of that
  // name is not counted, only prefixed copies of it.
  return entry.is_regular_file() && name.size() > suffix.size() &&
         name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0;
}

}  // namespace

std::string backupFolder() { return platform::platformPath("/usr/local/vx/tftp_backup/"); }

bool FillITLRecordList(ITLRecordLists& lists, bool addOnlyToExtendedCertVector,
                       const QTFTPDB_CERTIFICATE& certRow, int service) {
  // A row whose certificate cannot be converted adds nothing and still returns true, like every
  // other path here; the result never reports a failure.
  trust::X509Ptr cert = convertBase64ToX509(certRow.certificate_m);
  if (!cert) {
    return true;
  }
  const Facts f;
  X509* c = cert.get();
  switch (service) {
    case kServiceTelvane:
    case kServiceTelvaneEcdsa: {
      // prepare_itlrecord_list sets addOnlyToExtendedCertVector for another node's single-SAN row.
      // That row then reaches only the extended list, plus the inactive list when upgrading on a
      // cluster that is not secure.
      if (!addOnlyToExtendedCertVector) {
        add(lists.certvec, c, f.serverRole, Kind::Certificate, f.rollback);
        add(lists.backup_certvec, c, f.serverRole, Kind::Certificate, 1);
      }
      const bool secure = f.serverRole == TRUST_ROLES_TELVANE_TFTP;
      // Worked cases: not secure adds the record whatever addOnly is; secure with addOnly false
      // adds it; secure with addOnly true skips it.
      if (f.upgrade && (!secure || !addOnlyToExtendedCertVector)) {
        add(lists.inactive_certvec, c, f.serverRole, Kind::Certificate, 1);
      }
      add(lists.ext_certvec, c, f.serverRole, Kind::Certificate, f.rollback);
      break;
    }
    case kServiceCapf:
      // CAPF records use rollback 0 in every list. Only the extended list gets the Certificate
      // form; the main, backup and inactive lists get the Hash form.
      add(lists.certvec, c, TRUST_ROLES_CAPF, Kind::Hash, 0);
      add(lists.backup_certvec, c, TRUST_ROLES_CAPF, Kind::Hash, 0);
      add(lists.ext_certvec, c, TRUST_ROLES_CAPF, Kind::Certificate, 0);
      if (f.upgrade) {
        add(lists.inactive_certvec, c, TRUST_ROLES_CAPF, Kind::Hash, 0);
      }
      break;
    case kServiceTvs:
      add(lists.certvec, c, ROLE_AUTHENTICATION_AUTHORIZATION, Kind::Hash, f.rollback);
      add(lists.backup_certvec, c, ROLE_AUTHENTICATION_AUTHORIZATION, Kind::Hash, 1);
      add(lists.ext_certvec, c, ROLE_AUTHENTICATION_AUTHORIZATION, Kind::Hash, f.rollback);
      if (f.upgrade) {
        add(lists.inactive_certvec, c, ROLE_AUTHENTICATION_AUTHORIZATION, Kind::Hash, 1);
      }
      break;
    case kServiceItlRecovery:
      // The main list keeps one SAST record per subject name; a later certificate with the same
      // subject adds nothing to either list.
      if (hasSast(lists.certvec, c)) {
        tracef(kDetail, "this certificate already added for the same role");
        break;
      }
      add(lists.certvec, c, TRUST_ROLES_SAST, Kind::Certificate, 0);
      add(lists.ext_certvec, c, TRUST_ROLES_SAST, Kind::Certificate, 0);
      break;
    default:
      break;
  }
  return true;
}

bool FillITLRecordFromFileSystem(ITLRecordLists& lists, int service) {
  // Any service other than TVS and kServiceTelvane falls through to the ECDSA file, so callers
  // must pass only these three services.
  const char* file = service == kServiceTvs       ? "TVS/certs/TVS.pem"
                     : service == kServiceTelvane ? "Telvane/certs/Telvane.pem"
                                                  : "Telvane-ECDSA/certs/Telvane-ECDSA.pem";
  std::vector<unsigned char> pem;
  // A nonzero result from loadFile means the file could not be read; prepare_itlrecord_list
  // ignores the false return, so a missing file simply adds nothing.
  if (trust::loadFile(securityPath(file), pem) != 0) {
    return false;
  }
  trust::X509Ptr cert = convertBase64ToX509(std::string(pem.begin(), pem.end()));
  if (!cert) {
    return false;
  }
  const Facts f;
  X509* c = cert.get();
  // Unlike the database path in FillITLRecordList, TVS from the file system gets no backup record.
  if (service == kServiceTvs) {
    add(lists.certvec, c, ROLE_AUTHENTICATION_AUTHORIZATION, Kind::Hash, f.rollback);
    add(lists.ext_certvec, c, ROLE_AUTHENTICATION_AUTHORIZATION, Kind::Hash, f.rollback);
    if (f.upgrade) {
      add(lists.inactive_certvec, c, ROLE_AUTHENTICATION_AUTHORIZATION, Kind::Hash, 1);
    }
    return true;
  }
  // Only kServiceTelvane also supplies a SAST record, skipped when certvec already has one with
  // the same subject. The inactive SAST copy is still added on upgrade even then.
  if (service == kServiceTelvane) {
    tracef(kDetail, "Checking if Telvane SAST is already added");
    if (hasSast(lists.certvec, c)) {
      tracef(kDetail, "this certificate already added for the same role");
    } else {
      add(lists.certvec, c, TRUST_ROLES_SAST, Kind::Certificate, 0);
      add(lists.ext_certvec, c, TRUST_ROLES_SAST, Kind::Certificate, 0);
    }
    if (f.upgrade) {
      add(lists.inactive_certvec, c, TRUST_ROLES_SAST, Kind::Certificate, 0);
    }
  }
  // Both kServiceTelvane and the ECDSA file reach this point and add the server-role record; for
  // kServiceTelvane it comes in addition to the SAST record above.
  add(lists.certvec, c, f.serverRole, Kind::Certificate, f.rollback);
  add(lists.ext_certvec, c, f.serverRole, Kind::Certificate, f.rollback);
  if (f.upgrade) {
    add(lists.inactive_certvec, c, f.serverRole, Kind::Certificate, 1);
  }
  return true;
}

bool FillPhoneSASTCerts(ITLRecordList& certvec, const std::vector<std::string>& PhoneSASTList,
                        int& itlrecordslen) {
  // Ids are taken in order, so once the size limit is reached it is the later ids that are left
  // out.
  for (const std::string& id : PhoneSASTList) {
    QTFTPDB_CERTIFICATE row;
    if (!readCertificate(id, row)) {
      continue;
    }
    // Only recovery certificates, marked by kRecoveryMark in the stored subject name, are taken;
    // other phone SAST certificates are passed over.
    if (row.subjectname_m.find(kRecoveryMark) == std::string::npos) {
      continue;
    }
    trust::X509Ptr cert = convertBase64ToX509(row.certificate_m);
    if (!cert) {
      continue;
    }
    if (hasSast(certvec, cert.get())) {
      tracef(kDetail, "this certificate already added for the same role");
      continue;
    }
    ITLRecordList one;
    // The record is built in a scratch list first so its size can be weighed before it joins
    // certvec; add may leave the scratch list empty.
    add(one, cert.get(), TRUST_ROLES_SAST, Kind::Certificate, 0);
    if (one.empty()) {
      continue;
    }
    // The count continues from the size passed in. For example, 60000 on entry plus a 6000-byte
    // record gives 66000, which is over 65536, so the loop ends without adding that record.
    itlrecordslen += static_cast<int>(one.front()->itldata().size());
    if (itlrecordslen > kPhoneSastLimit) {
      tracef(kError, "file size exceeded 64kb");
      break;
    }
    certvec.push_back(std::move(one.front()));
  }
  return true;
}

bool compareFilesByMTime(const std::string& fileNameA, const std::string& fileNameB) {
  // lstat reads the entry itself, not the target of a link. A failure is traced with errno and
  // makes the whole comparison false.
  auto modified = [](const std::string& name, timespec& when) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) != 0) {
      tracef(kDetail, "compareFilesByMTime - lstat file - %s failed (errno - %d)", name.c_str(),
             errno);
      return false;
    }
    when = st.st_mtim;
    return true;
  };
  timespec a{};
  timespec b{};
  if (!modified(fileNameA, a) || !modified(fileNameB, b)) {
    return false;
  }
  // Compares seconds first, then nanoseconds: 10 s 5 ns comes before 10 s 7 ns, and equal times
  // give false.
  return std::tie(a.tv_sec, a.tv_nsec) < std::tie(b.tv_sec, b.tv_nsec);
}

void checkBackupITLFiles() {
  namespace fs = std::filesystem;
  std::vector<fs::path> backups;
  std::error_code error;
  // The iterator reports errors through the error code instead of throwing. The loop stops at the
  // first failure, which is traced below, and then nothing is deleted.
  for (fs::directory_iterator it(backupFolder(), error), end; !error && it != end;
       it.increment(error)) {
    // Only this service's own backup trust lists count: other files in the folder are not ours
    // to delete.
    if (isOwnBackup(*it)) {
      backups.push_back(it->path());
    }
  }
  if (error) {
    tracef(kError, "%s - Scandir error", "checkBackupITLFiles");
    return;
  }
  tracef(kDetail, "%s - Number of files in the backup tftp dir = %d", "checkBackupITLFiles",
         static_cast<int>(backups.size()));
  // Nothing is deleted at 80 files or fewer; at 81, the ten oldest go and 71 remain.
  if (backups.size() <= kBackupLimit) {
    return;
  }
  // Sorts oldest first by modification time, so the first kBackupPrune entries are the ones
  // removed; files whose time cannot be read compare false both ways.
  std::stable_sort(backups.begin(), backups.end(), [](const fs::path& a, const fs::path& b) {
    return compareFilesByMTime(a.string(), b.string());
  });
  for (std::size_t i = 0; i < kBackupPrune; ++i) {
    // A file that cannot be removed is traced, and the remaining ones are still tried.
    if (!fs::remove(backups[i], error)) {
      tracef(kError, "%s - Unable to delete the backup ITL file %s", "checkBackupITLFiles",
             backups[i].c_str());
    }
  }
}

bool prepare_itlrecord_list(ITLRecordLists& lists) {
  checkBackupITLFiles();
  auto& map = qtftpdb_get_certificateservicecertificatemap_table();
  bool tvsOfThisNode = false;
  bool ownTelvaneRow = false;
  bool otherMultiSan = false;
  bool ownEcdsaRow = false;
  bool otherEcdsaMultiSan = false;
  const int count = map.size();
  // find_ith_record is called with 1 through size(); a record that is not found is traced and
  // skipped.
  for (int i = 1; i <= count; ++i) {
    QTFTPDB_CERTIFICATESERVICECERTIFICATEMAP entry;
    if (!map.find_ith_record(i, entry)) {
      tracef(kError, "*** get_itlrecord_list(), ith(%d) Record Not Found ***", i);
      continue;
    }
    const int service = entry.tkcertificateservice_m;
    if (service != kServiceTelvane && service != kServiceCapf && service != kServiceTvs &&
        service != kServicePhoneSast && service != kServiceItlRecovery &&
        service != kServiceTelvaneEcdsa) {
      continue;
    }
    // A null foreign key becomes an empty id, which is collected as it is for phone SAST rows.
    const std::string fk = entry.fkcertificate_m != nullptr ? *entry.fkcertificate_m : "";
    QTFTPDB_CERTIFICATE row;
    // Phone SAST rows are not read here; their ids go to PhoneSASTList and are read later in
    // FillPhoneSASTCerts. Any other row whose certificate cannot be read is skipped.
    if (service != kServicePhoneSast && !readCertificate(fk, row)) {
      continue;
    }
    std::string server = row.servername_m;
    std::string address = row.ipv4address_m;
    const bool multiSan = row.tkcertificatedistribution_m == kMultiSanDistribution;
    const bool thisNode = Global::IsCurrentNode(server, address);
    switch (service) {
      case kServicePhoneSast:
        lists.PhoneSASTList.push_back(fk);
        break;
      case kServiceTvs:
        // A TVS row for this node, or a multi-SAN one, stops the TVS file from being read after
        // the loop. Every TVS row is added either way.
        if (thisNode || multiSan) {
          tracef(kDetail, "Update TVSCurrentNode flag to true");
          tvsOfThisNode = true;
        }
        FillITLRecordList(lists, false, row, service);
        break;
      case kServiceTelvane:
      case kServiceTelvaneEcdsa: {
        const bool ecdsa = service == kServiceTelvaneEcdsa;
        // This node's own rows are not added from the database, because its certificate files are
        // read after the loop. Another node's multi-SAN row is left out as well; these flags are
        // only traced.
        if (thisNode) {
          (ecdsa ? ownEcdsaRow : ownTelvaneRow) = true;
          if (multiSan) {
            tracef(kDetail, ecdsa ? "CurrentNode VXM ECDSA Cert is MultiSAN Cert"
                                  : "CurrentNode VXM Cert is MultiSAN Cert");
          }
        } else if (multiSan) {
          (ecdsa ? otherEcdsaMultiSan : otherMultiSan) = true;
        } else {
          FillITLRecordList(lists, true, row, service);
        }
        break;
      }
      case kServiceItlRecovery:
        if (row.subjectname_m.find(kRecoveryMark) != std::string::npos) {
          tracef(kDetail, "CN name matches with RECOVERY_SAST %s", row.subjectname_m.c_str());
          FillITLRecordList(lists, false, row, service);
        }
        break;
      case kServiceCapf:
        // Only CAPF rows that Global::IsRoleRelatedtoITL accepts are added.
        if (Global::IsRoleRelatedtoITL(row, kServiceCapf)) {
          FillITLRecordList(lists, false, row, service);
        }
        break;
      default:
        break;
    }
  }
  // The file reads come after the loop so that their SAST duplicate check also sees recovery
  // records already added from the database.
  if (!tvsOfThisNode) {
    FillITLRecordFromFileSystem(lists, kServiceTvs);
  }
  FillITLRecordFromFileSystem(lists, kServiceTelvane);
  tracef(kDetail, "TFTPCurrentNode : %d , TFTPMultiSanCertPresent : %d", ownTelvaneRow ? 1 : 0,
         otherMultiSan ? 1 : 0);
  FillITLRecordFromFileSystem(lists, kServiceTelvaneEcdsa);
  tracef(kDetail, "TFTPCurrentECDSANode : %d , TFTPMultiSanECDSACertPresent : %d",
         ownEcdsaRow ? 1 : 0, otherEcdsaMultiSan ? 1 : 0);
  // Returns false when nothing was selected or when certvec holds no SAST record; in both cases
  // the replication flag below stays as it was.
  if (lists.certvec.empty()) {
    tracef(kError, "*** prepare_itlrecord_list,Zero records found.***");
    return false;
  }
  const bool hasSastRecord =
      std::any_of(lists.certvec.begin(), lists.certvec.end(),
                  [](const ITLRecordPtr& r) { return r->role() == TRUST_ROLES_SAST; });
  if (!hasSastRecord) {
    return false;
  }
  // Marked once, through the one setter: configuration files built before replication ended
  // may hold stale data, and the setter asks for their rebuild.
  if (!Global::dbreplication_done.load()) {
    Global::setdbreplication_done();
    tracef(kDetail, "database replication marked done");
  }
  return true;
}
