// Reads a file in chunks for the runtime TFTP server protocol, so that a transfer holds at most
// one chunk of a large file. One transfer's reader; network service queue-reader thread.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

class fileReader {
 public:
  fileReader() = default;

  // Opens `pathOfFile` and takes its size; false when it cannot be opened.
  bool init(long buffSize, const char* pathOfFile);
  bool checkFileExists();
  // Reads the next chunk; the buffer holds getBytesReadInBuffer() bytes after it. A read that
  // returns nothing ends the file (it shrank since init).
  const char* readBufferData();
  long getBytesReadInBuffer() const { return bytesReadInBuffer; }
  long getRemainingLength() const { return remainingLength; }
  bool isFound() const { return fileFound != 0; }

 private:
  struct Closer {
    void operator()(FILE* f) const { std::fclose(f); }
  };

  long buffSize = 0;
  long remainingLength = 0;
  std::vector<char> readBuffer;
  std::unique_ptr<FILE, Closer> fp;
  std::string pathOfFile;
  long fileSize = 0;
  int fileFound = 0;
  long bytesReadInBuffer = 0;
};
