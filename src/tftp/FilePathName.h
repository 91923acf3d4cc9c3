// One configuration-file record of the file cache: a key and up to three served forms (cnf, xml,
// encrypted) of one logical file, with the key material its encryption needs. Built by the
// builders and the trust-list update, copied in and out of TFTPCache under the cache's lock; a
// record object itself is not shared between threads.
#pragma once

#include <memory>
#include <string>

namespace tftp {

enum E_RecordState {
  RECORD_FREE = 0,
  RECORD_IN_USE = 1,  // the only state served
  RECORD_MARKED_FOR_DELETE = 2,
  RECORD_MARKED_FOR_CHANGE = 3,
};

class FilePathName {
 public:
  // The content of one form. A buffer handed out by the cache stays valid for as long as any
  // holder keeps it (docs/design.md §7), whatever the cache does meanwhile.
  using SharedBuffer = std::shared_ptr<const unsigned char>;

  FilePathName() = default;
  // Borrows the three buffers without copying them: the record refers to the caller's memory,
  // which must outlive it. TFTPCache::DeviceInsert stores copies of them.
  FilePathName(std::string cnffilename, const unsigned char* cnffilebuff, int cnffilelength,
               std::string key, std::string xmlfilename, const unsigned char* xmlfilebuff,
               int xmlfilelength, unsigned long build_time, std::string encfilename,
               const unsigned char* encfilebuff, int encfilelength, std::string publickey = "",
               int publickeyfrom = 0, std::string certhash = "", int devicemodel = 0,
               int deviceprot = 0);
  // A copy shares the buffers and starts free.
  FilePathName(const FilePathName& other);
  // Shares the buffers and copies every field except the state, which stays as it was.
  FilePathName& operator=(const FilePathName& other);
  ~FilePathName() = default;

  // A buffer that refers to `buffer` without owning it (null when `buffer` is null).
  static SharedBuffer borrow(const unsigned char* buffer);
  // A buffer of its own holding a copy of `length` bytes of `content` (at least one byte is
  // allocated, so an empty content still gives a buffer).
  static SharedBuffer copyOf(const unsigned char* content, int length);

  std::string key;  // the device's pkid, or the file name itself
  std::string m_cnffilename;
  std::string m_xmlfilename;
  std::string m_encfilename;
  SharedBuffer m_cnffilebuff;
  SharedBuffer m_xmlfilebuff;
  SharedBuffer m_encfilebuff;
  int m_cnffilelength = 0;
  int m_xmlfilelength = 0;
  int m_encfilelength = 0;
  E_RecordState m_state = RECORD_FREE;
  unsigned long m_build_time = 0;  // milliseconds
  std::string m_publickey;
  int m_publickeyfrom = 0;
  std::string m_certhash;
  int m_devicemodel = 0;
  int m_deviceprot = 0;
};

}  // namespace tftp
