// The trust-list flags file "/usr/local/vx/tftp/itlfileflags.txt": what the trust-list update
// must remember across restarts to decide whether the trust lists need rewriting (hash texts of
// the last record data and of the last written files, the signer version and digest type they
// were made with, whether the recovery signer made them). Class-wide; every setter rewrites the
// whole file at once (atomically) under the write lock. Any thread.
#pragma once

#include <string>

class ITLFileFlags {
 public:
  static std::string path();

  // Reads the file; false (values unchanged) when it cannot be opened or read whole.
  static bool Load();
  // Writes the file; true when it was written.
  static bool Persist();

  static int SignerVersion();
  static int TFTPDigestAlgorithmType();
  static int ITLRecoveryFileFlag();
  // Exact, case-sensitive comparisons with the stored hash texts.
  static bool DataHashMatches(const std::string& hash);
  static bool ExtendedDataHashMatches(const std::string& hash);
  static bool ITLFileHashMatches(const std::string& hash);
  static bool ITLEXTFileHashMatches(const std::string& hash);

  static void SetDataHash(const std::string& hash);
  static void SetExtendedDataHash(const std::string& hash);
  static void SetITLFileHash(const std::string& hash);
  static void SetITLEXTFileHash(const std::string& hash);
  static void SetSignerVersion(int value);
  static void SetTFTPDigestAlgorithmType(int value);
  static void SetITLRecoveryFileFlag(int value);
};
