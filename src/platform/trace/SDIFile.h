// The trace library's file object: writes trace lines to a rotating set of files
// "<base><8-digit number>.txt" in one folder, starting a new file when the next line would
// pass the size limit and deleting the oldest beyond the file count. It stamps each line with
// the time (and "TID[%08lx]" first when written by a thread other than the main thread). Every
// operation is thread-safe: one lock serialises the writes, the rotation and the stamping.
#pragma once

#include <cstdint>
#include <deque>
#include <mutex>
#include <string>

#include "platform/trace/SDI.h"

class fastGettimeofday;

class SDIFile : public SDI {
 public:
  // `folder` is an absolute file-system path (already mapped through platformPath); `baseName`
  // is the start of each file name (characters other than letters, digits, '_', '-' and '.'
  // become '_'). A count of 0 is taken as 1.
  SDIFile(std::string folder, const std::string& baseName, unsigned numFiles,
          std::uint64_t maxFileBytes);
  ~SDIFile() override;

  // Creates the folder when missing and opens the file after the highest-numbered one found
  // there. False (and nothing is written later) when the folder or the file cannot be made.
  bool open();

  // A prepared line: the first 14 characters, when blank, are room for the stamp
  // "HH:MM:SS.mmm |"; otherwise the stamp goes before the line. `timeSource` is read under the
  // file's lock. Returns the bytes written (0 when closed or failed).
  int prefabricated_trace(const char* buffer, int length, fastGettimeofday& timeSource);
  // As prefabricated_trace with 24 characters of room for "YYYY/MM/DD HH:MM:SS.mmm|".
  int prefabricated_CT_trace(const char* buffer, int length, fastGettimeofday& timeSource);
  // Content that carries its own stamp and tag: written as given, no stamp added. Writes are
  // unbuffered, so `doFlush` needs no action.
  int write_stampedTagedContent(const char* content, int length, fastGettimeofday& timeSource,
                                bool doFlush);
  // Closes the current file for good: later writes through this object are dropped. Used when
  // the object is replaced while other threads may still hold it.
  void closeAllFiles();

  bool isForFileDirect() const override { return true; }

  void setNumFiles(unsigned numFiles);
  void setMaxFileBytes(std::uint64_t maxFileBytes);

  // Constant after construction.
  const std::string& folder() const { return m_folder; }
  const std::string& baseName() const { return m_baseName; }

  unsigned numFiles() const { return m_numFiles.load(std::memory_order_relaxed); }
  std::uint64_t maxFileBytes() const { return m_maxFileBytes.load(std::memory_order_relaxed); }
  // The file being written ("" before open and after closeAllFiles).
  std::string currentPath() const;

 private:
  int writeStamped(const char* buffer, int length, fastGettimeofday& timeSource, bool withDate,
                   int reserved);
  int writeLocked(const char* prefix, std::size_t prefixLength, const char* body,
                  std::size_t bodyLength);
  bool openNextLocked();
  std::string pathOf(std::uint64_t number) const;

  // Constant after construction.
  const std::string m_folder;
  const std::string m_baseName;

  std::atomic<unsigned> m_numFiles;
  std::atomic<std::uint64_t> m_maxFileBytes;

  mutable std::mutex m_lock;
  int m_fd = -1;                        // guarded by m_lock
  bool m_closed = false;                // guarded by m_lock
  std::uint64_t m_size = 0;             // guarded by m_lock
  std::deque<std::uint64_t> m_numbers;  // guarded by m_lock; files present, oldest first
};
