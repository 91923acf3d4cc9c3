// A record borrows the builder's buffers until the cache copies them; copies share them.
#include "tftp/FilePathName.h"

#include <cstring>

namespace tftp {

// The three buffer pointers go through borrow, so the record points at the caller's memory and
// owns none of it. The lengths are stored as given and are not checked against the buffers.
// m_state keeps its initializer, RECORD_FREE.
FilePathName::FilePathName(std::string cnffilename, const unsigned char* cnffilebuff,
                           int cnffilelength, std::string key, std::string xmlfilename,
                           const unsigned char* xmlfilebuff, int xmlfilelength,
                           unsigned long build_time, std::string encfilename,
                           const unsigned char* encfilebuff, int encfilelength,
                           std::string publickey, int publickeyfrom, std::string certhash,
                           int devicemodel, int deviceprot)
    : key(std::move(key)),
      m_cnffilename(std::move(cnffilename)),
      m_xmlfilename(std::move(xmlfilename)),
      m_encfilename(std::move(encfilename)),
      m_cnffilebuff(borrow(cnffilebuff)),
      m_xmlfilebuff(borrow(xmlfilebuff)),
      m_encfilebuff(borrow(encfilebuff)),
      m_cnffilelength(cnffilelength),
      m_xmlfilelength(xmlfilelength),
      m_encfilelength(encfilelength),
      m_build_time(build_time),
      m_publickey(std::move(publickey)),
      m_publickeyfrom(publickeyfrom),
      m_certhash(std::move(certhash)),
      m_devicemodel(devicemodel),
      m_deviceprot(deviceprot) {}

// The members are default-initialized first, so m_state is RECORD_FREE before the assignment runs.
// The assignment then keeps that state, which makes every copy start free, even a copy of an
// in-use record.
FilePathName::FilePathName(const FilePathName& other) {
  // Assignment keeps the target's state, which starts free.
  *this = other;
}

FilePathName& FilePathName::operator=(const FilePathName& other) {
  if (this == &other) {
    return *this;
  }
  // The target's state is saved here and restored at the end, so state is the only field not
  // copied. For example, assigning a RECORD_IN_USE record onto a free one leaves the target free.
  const E_RecordState kept = m_state;
  key = other.key;
  m_cnffilename = other.m_cnffilename;
  m_xmlfilename = other.m_xmlfilename;
  m_encfilename = other.m_encfilename;
  // Copying the shared pointers shares the buffers and copies no bytes. An owned buffer gains one
  // more holder. A borrowed buffer still points at the builder's memory.
  m_cnffilebuff = other.m_cnffilebuff;
  m_xmlfilebuff = other.m_xmlfilebuff;
  m_encfilebuff = other.m_encfilebuff;
  m_cnffilelength = other.m_cnffilelength;
  m_xmlfilelength = other.m_xmlfilelength;
  m_encfilelength = other.m_encfilelength;
  m_build_time = other.m_build_time;
  m_publickey = other.m_publickey;
  m_publickeyfrom = other.m_publickeyfrom;
  m_certhash = other.m_certhash;
  m_devicemodel = other.m_devicemodel;
  m_deviceprot = other.m_deviceprot;
  m_state = kept;
  return *this;
}

// The aliasing constructor with an empty owner gives a non-null pointer that frees nothing. The
// caller's memory must therefore outlive every copy of the record.
FilePathName::SharedBuffer FilePathName::borrow(const unsigned char* buffer) {
  // Aliasing an empty owner: the pointer is shared, nothing is ever released through it.
  return buffer == nullptr ? nullptr : SharedBuffer(std::shared_ptr<void>(), buffer);
}

FilePathName::SharedBuffer FilePathName::copyOf(const unsigned char* content, int length) {
  // A negative length is treated as zero.
  const std::size_t size = length > 0 ? static_cast<std::size_t>(length) : 0;
  // make_shared_for_overwrite leaves the bytes uninitialized. With length 0, one byte is
  // allocated, nothing is copied, and content is never read.
  std::shared_ptr<unsigned char[]> copy =
      std::make_shared_for_overwrite<unsigned char[]>(size > 0 ? size : 1);
  if (size > 0) {
    std::memcpy(copy.get(), content, size);
  }
  // The array owner is aliased as a pointer to const. The bytes are freed when the last holder
  // lets go.
  return SharedBuffer(copy, copy.get());
}

}  // namespace tftp
