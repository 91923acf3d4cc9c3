// Lines of the file-direct trace object: built on the stack (5000 bytes) with the fast
// formatter and written through the file object's prepared-line operations.
#include "runtime/SDIBaseFileDirect.h"

#include <cstring>
#include <mutex>

#include "platform/trace/FastSprintfBuf.h"
#include "platform/trace/SDIFile.h"

namespace {

// Every line is built in one stack buffer of this size, so each part of a line is given a cap that
// keeps the whole within 5000 bytes.
constexpr std::size_t kLineSize = 5000;
// The 14 blanks open every trace line and are handed to prefabricated_trace together with
// mGettime; the general log uses the 24 blanks instead.
constexpr const char* kStampRoom = "              ";              // 14 blanks
constexpr const char* kGeneralRoom = "                        ";  // 24 blanks

// One lock for every delayed-delete ring of the process.
std::recursive_mutex& deleteCriticalSection() {
  // A function-local static, so the lock exists before any trace object's destructor or
  // delayedDelete uses it.
  static std::recursive_mutex lock;
  return lock;
}

// Null for a null or empty text, so an empty tag, address or device prints as "*" the same as a
// missing one.
const char* present(const char* text) { return text != nullptr && *text != '\0' ? text : nullptr; }

}  // namespace

SDIBaseFileDirect::SDIBaseFileDirect() : SDIBase(nullptr, 0) {}

SDIBaseFileDirect::SDIBaseFileDirect(const char* name, SDI_SystemBitType initialTraceLevel)
    : SDIBase(name, initialTraceLevel) {}

// Deletes every file object still held in the ring; the current file in mpSdiFile is not deleted
// here.
SDIBaseFileDirect::~SDIBaseFileDirect() {
  std::scoped_lock guard(deleteCriticalSection());
  for (SDIFile*& old : mDelayedDeleteArr) {
    delete old;
    old = nullptr;
  }
}

// Checks the file and the mask before touching the buffer, so a line that is filtered out costs no
// formatting. Returns 0 when nothing is written.
int SDIBaseFileDirect::vtracefDirect(SDI_SystemBitType mask, const char* format, va_list args) {
  SDIFile* f = file();
  if (f == nullptr || format == nullptr || !f->willTrace(mask)) {
    return 0;
  }
  char line[kLineSize];
  // Terminates the last byte up front.
  line[kLineSize - 1] = '\0';
  // The stamp room and the body are capped at 4992 bytes. Widening bufSize afterwards leaves 8
  // bytes for the longest suffix, "|*^*^*\n" (7 characters), and its terminator.
  FastSprintfBuf buf(line, kLineSize - 8);
  FAST_snprintf(buf, "%s", kStampRoom);
  FAST_vsnprintf(buf, format, args);
  buf.bufSize = kLineSize;
  FAST_snprintf(buf, "%s", showIncludeSuffix() ? "|*^*^*\n" : "\n");
  // The length excludes the terminator.
  return f->prefabricated_trace(line, static_cast<int>(buf.length()), mGettime);
}

int SDIBaseFileDirect::traceArgs(SDI_SystemBitType mask, const char* format, va_list args) {
  return vtracefDirect(mask, format, args);
}

// The int mask is reinterpreted as the same 32 bits, so a set high bit such as SDI_SHOW_TIME
// survives.
int SDIBaseFileDirect::tracef(int mask, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written = vtracefDirect(static_cast<SDI_SystemBitType>(mask), format, args);
  va_end(args);
  return written;
}

int SDIBaseFileDirect::tracef(SDI_SystemBitType mask, const char* format, ...) {
  va_list args;
  va_start(args, format);
  int written = vtracefDirect(mask, format, args);
  va_end(args);
  return written;
}

int SDIBaseFileDirect::trace(SDI_SystemBitType mask, const char* text) {
  // The text goes through "%s", so a '%' inside it is printed and never read as a format.
  return text == nullptr ? 0 : tracef(mask, "%s", text);
}

int SDIBaseFileDirect::trace(int mask, const char* text) {
  return trace(static_cast<SDI_SystemBitType>(mask), text);
}

// `level` carries the level in its high bits; `level >> 16` turns it into the small form
// willTraceLayer takes, e.g. SDI_LEVEL_ERROR 0x10000 gives 1.
int SDIBaseFileDirect::layerDirect(const char* tag, const char* address, const char* device,
                                   SDI_SystemBitType userMask, SDI_SystemBitType level,
                                   const char* text) {
  SDIFile* f = file();
  if (f == nullptr || text == nullptr || !f->willTraceLayer(device, userMask, level >> 16)) {
    return 0;
  }
  char line[kLineSize];
  // The text is capped at 4600 bytes. The widest suffix is 1+100+1+100+1+100+1 = 304 characters
  // plus a terminator, and it fits in the 400 that remain.
  FastSprintfBuf buf(line, kLineSize - 400);
  FAST_snprintf(buf, "%s%s", kStampRoom, text);
  buf.bufSize = kLineSize;
  if (showIncludeSuffix()) {
    tag = present(tag);
    address = present(address);
    device = present(device);
    FAST_snprintf(buf, "|%.100s^%.100s^%.100s\n", tag != nullptr ? tag : "*",
                  address != nullptr ? address : "*", device != nullptr ? device : "*");
  } else {
    FAST_snprintf(buf, "\n");
  }
  return f->prefabricated_trace(line, static_cast<int>(buf.length()), mGettime);
}

int SDIBaseFileDirect::traceLayer(const char* tag, const char* address, const char* device,
                                  int userMask, int level, const char* text) {
  return layerDirect(tag, address, device, static_cast<SDI_SystemBitType>(userMask),
                     static_cast<SDI_SystemBitType>(level), text);
}

int SDIBaseFileDirect::traceLayer(const char* tag, const char* address, const char* device,
                                  SDI_SystemBitType mask, const char* text) {
  // The whole mask is passed as the level; the shift in layerDirect drops its user bits.
  return layerDirect(tag, address, device, userMaskPart(mask), mask, text);
}

int SDIBaseFileDirect::traceString(const char* tag, const char* address, const char* device,
                                   int mask, const char* text) {
  const auto bits = static_cast<SDI_SystemBitType>(mask);
  return layerDirect(tag, address, device, userMaskPart(bits), systemMaskPart(bits), text);
}

int SDIBaseFileDirect::mapTrace(const char* tag, const char* device, const char* mapName,
                                const char* mapValue) {
  SDIFile* f = file();
  // All user categories at the detailed level.
  if (f == nullptr || !f->willTraceLayer(device, 0xFFFF, 64)) {
    return 0;
  }
  char line[kLineSize];
  FastSprintfBuf buf(line, kLineSize);
  FAST_snprintf(buf, "%s", kStampRoom);
  if (showIncludeSuffix()) {
    // Name and value are capped at 1000 and 2000 characters, and tag and device at 100, so the
    // line stays far below 5000 bytes.
    FAST_snprintf(buf, "<MN::%.1000s><MV::%.2000s>|%.100s^*^%.100s\n", mapName ? mapName : "",
                  mapValue ? mapValue : "", present(tag) ? tag : "*",
                  present(device) ? device : "*");
  } else {
    FAST_snprintf(buf, "\n");
  }
  return f->prefabricated_trace(line, static_cast<int>(buf.length()), mGettime);
}

int SDIBaseFileDirect::genLog(const char* text) {
  return text == nullptr ? 0 : genLogf("%s", text);
}

int SDIBaseFileDirect::genLogf(const char* format, ...) {
  SDIFile* f = file();
  // Gated by enabled() alone; there is no mask for general log lines.
  if (f == nullptr || format == nullptr || !enabled()) {
    return 0;
  }
  char line[kLineSize];
  // Two bytes are held back for "\n" and the terminator, then released by widening bufSize.
  FastSprintfBuf buf(line, kLineSize - 2);
  FAST_snprintf(buf, "%s", kGeneralRoom);
  va_list args;
  va_start(args, format);
  FAST_vsnprintf(buf, format, args);
  va_end(args);
  buf.bufSize = kLineSize;
  FAST_snprintf(buf, "\n");
  return f->prefabricated_CT_trace(line, static_cast<int>(buf.length()), mGettime);
}

int SDIBaseFileDirect::write_stampedTagedContent(const char* content, int length, bool doFlush) {
  SDIFile* f = file();
  if (f == nullptr || content == nullptr || !enabled()) {
    return 0;
  }
  return f->write_stampedTagedContent(content, length, mGettime, doFlush);
}

SDI* SDIBaseFileDirect::add(SDI* sdi) {
  if (sdi == nullptr) {
    return nullptr;
  }
  // The composite lists one file object: a new one comes back as the one it replaced.
  SDIComposite::add(sdi);
  // Only a file object replaces mpSdiFile. Adding the current file again deletes nothing, because
  // old equals sdi.
  if (sdi->isForFileDirect()) {
    SDIFile* old = mpSdiFile.exchange(static_cast<SDIFile*>(sdi), std::memory_order_acq_rel);
    if (old != nullptr && old != sdi) {
      delayedDelete(old);
    }
  }
  return sdi;
}

SDI* SDIBaseFileDirect::remove(SDI* sdi) {
  SDI* removed = SDIComposite::remove(sdi);
  // The pointer is cleared before the ring takes the object. Null is returned instead of the
  // removed object because the ring now owns it.
  if (removed != nullptr && sdi->isForFileDirect() && sdi == file()) {
    mpSdiFile.store(nullptr, std::memory_order_release);
    delayedDelete(static_cast<SDIFile*>(sdi));
    return nullptr;
  }
  return removed;
}

// Closes the file's outputs at once but deletes only the object put in this slot ten calls
// earlier. Example: the 11th call lands in slot 0 again ((9 + 1) % 10 = 0) and deletes the first
// file handed in.
void SDIBaseFileDirect::delayedDelete(SDIFile* file) {
  std::scoped_lock guard(deleteCriticalSection());
  delete mDelayedDeleteArr[mDelayedDeleteIdx];
  file->closeAllFiles();
  mDelayedDeleteArr[mDelayedDeleteIdx] = file;
  mDelayedDeleteIdx = (mDelayedDeleteIdx + 1) % kDelayedDeleteSlots;
}
