// Chunked file reading for the runtime TFTP server protocol.
#include "net/fileReader.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>

// Resets every field before opening, so one reader can be reused for a new path; when the open
// fails, fileFound stays 0 and readBufferData reads nothing.
bool fileReader::init(long size, const char* path) {
  fp.reset();
  readBuffer.clear();
  fileSize = 0;
  fileFound = 0;
  remainingLength = 0;
  bytesReadInBuffer = 0;
  buffSize = size;
  pathOfFile = path != nullptr ? path : "";
  fp.reset(std::fopen(pathOfFile.c_str(), "rb"));
  if (!fp) {
    return false;
  }
  readBuffer.assign(static_cast<size_t>(buffSize), '\0');
  return checkFileExists();
}

bool fileReader::checkFileExists() {
  struct stat status {};
  if (!fp || fstat(fileno(fp.get()), &status) != 0) {
    return false;
  }
  fileFound = 1;
  fileSize = status.st_size;
  remainingLength = status.st_size;
  return true;
}

const char* fileReader::readBufferData() {
  if (fileFound == 0) {
    return readBuffer.data();
  }
  // With 1200 bytes left and buffSize 512, successive calls read 512, 512 and then 176; after that
  // want is 0 and fread is skipped. A read of zero bytes sets remainingLength to 0, so the caller
  // stops.
  const long want = std::min(remainingLength, buffSize);
  const size_t got =
      want > 0 ? std::fread(readBuffer.data(), 1, static_cast<size_t>(want), fp.get()) : 0;
  bytesReadInBuffer = static_cast<long>(got);
  remainingLength = got == 0 ? 0 : remainingLength - static_cast<long>(got);
  return readBuffer.data();
}
