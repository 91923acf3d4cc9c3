// Which certificates go into which trust list, in which role: the four record lists of one
// trust-list update (main "ITLFile.tlv", its backup and inactive-partition copies, extended
// "ITLEXTFile.tlv") filled from the certificates the database assigns to services and from this
// node's own certificate files, the phone SAST recovery certificates added while the file stays
// within 64 KB, and the pruning of the backup folder. Configuration thread.
#pragma once

#include <string>
#include <vector>

#include "generated/imdb/certificate.h"
#include "trust/ITLRecord.h"

// Certificate services that take part in the trust lists.
inline constexpr int kServiceTelvane = 3;
inline constexpr int kServiceCapf = 9;
inline constexpr int kServiceTvs = 11;
inline constexpr int kServicePhoneSast = 14;
inline constexpr int kServiceItlRecovery = 17;
inline constexpr int kServiceTelvaneEcdsa = 43;

struct ITLRecordLists {
  ITLRecordList certvec;                   // "ITLFile.tlv"
  ITLRecordList inactive_certvec;          // the copy on the inactive partition (upgrade only)
  ITLRecordList backup_certvec;            // the dated copy in the backup folder
  ITLRecordList ext_certvec;               // "ITLEXTFile.tlv"
  std::vector<std::string> PhoneSASTList;  // certificate ids in the phone SAST role
};

// Fills the lists; true when the main list holds at least one record in role 0.
bool prepare_itlrecord_list(ITLRecordLists& lists);

// The records of one database certificate row for one service.
bool FillITLRecordList(ITLRecordLists& lists, bool addOnlyToExtendedCertVector,
                       const QTFTPDB_CERTIFICATE& certRow, int service);

// The records of one of this node's certificate files (services 3, 11, 43); false when the
// file cannot be loaded.
bool FillITLRecordFromFileSystem(ITLRecordLists& lists, int service);

// Adds the trust-list recovery certificates among the phone SAST certificates to `certvec`
// while the running size (on entry the size of the signed file so far) stays within 64 KB.
bool FillPhoneSASTCerts(ITLRecordList& certvec, const std::vector<std::string>& PhoneSASTList,
                        int& itlrecordslen);

// True when file A was modified before file B; false when either file's time cannot be read.
bool compareFilesByMTime(const std::string& fileNameA, const std::string& fileNameB);

// Prunes the backup folder: above 80 backup trust lists the ten oldest go.
void checkBackupITLFiles();

// The folder of dated backup copies.
std::string backupFolder();
