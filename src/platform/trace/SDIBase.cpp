// Line building of the trace object: each line is formatted on the stack and handed to the
// listed trace file; called from every thread.
#include "platform/trace/SDIBase.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/trace/FastSprintfBuf.h"
#include "platform/trace/SDIFile.h"

namespace {

// Blank lead-in written before the text of every trace and layer line.
constexpr const char* kStampRoom = "              ";              // 14 blanks
constexpr const char* kGeneralRoom = "                        ";  // 24 blanks
// Seven characters of the longest trace suffix plus its NUL.
constexpr std::size_t kTailRoom = 8;                              // "|*^*^*\n" and NUL
// Room kept for the layer suffix (tag, address and device are cut to fit).
constexpr std::size_t kLayerTailRoom = 400;
// Size of each piece that bigTrace and bigTracef put on one line, leaving room for the lead-in and
// suffix.
constexpr std::size_t kChunk = SDIBase::kLineBufferSize - kLayerTailRoom - 64;

// Null or empty fields print as "*", so the suffix always has three non-empty fields.
const char* orStar(const char* text) { return text == nullptr || *text == '\0' ? "*" : text; }

}  // namespace

// A level with no category bits is widened to all categories: for example, 0x80000 becomes
// SDI_USER_MASK | 0x80000, so the object's own category check does not refuse lines.
SDIBase::SDIBase(const char* name, SDI_SystemBitType level)
    : SDIComposite(name, userMaskPart(level) != 0 ? level : (SDI_USER_MASK | level)) {}

SDIBase::~SDIBase() = default;

// Only entries reporting isForFileDirect are cast to SDIFile and written, and only when `admit`
// accepts them with that file's own settings. The result is the sum of what those files report.
template <class Admit>
int SDIBase::writeToFile(const char* line, int length, LineKind kind, Admit&& admit) {
  int written = 0;
  forEachEntry([&](SDI& entry) {
    if (!entry.isForFileDirect() || !admit(entry)) {
      return;
    }
    auto& file = static_cast<SDIFile&>(entry);
    written += kind == LineKind::kTrace ? file.prefabricated_trace(line, length, m_gettime)
                                        : file.prefabricated_CT_trace(line, length, m_gettime);
  });
  return written;
}

// The body is capped kTailRoom short of the buffer, then the full size is restored. With bufSize
// N-8 the text stops at N-9 characters, which leaves 8 for the 7-character suffix and its NUL.
int SDIBase::vtracef(SDI_SystemBitType mask, const char* format, va_list args) {
  if (format == nullptr || !willTraceFunction(nullptr, mask)) {
    return 0;
  }
  char line[kLineBufferSize];
  FastSprintfBuf buf(line, sizeof line - kTailRoom);
  FAST_snprintf(buf, "%s", kStampRoom);
  FAST_vsnprintf(buf, format, args);
  buf.bufSize = sizeof line;
  FAST_snprintf(buf, "%s", showIncludeSuffix() ? "|*^*^*\n" : "\n");
  // This object's settings were checked first, and each file filters the line again with its own
  // mask settings.
  return writeToFile(line, static_cast<int>(buf.length()), LineKind::kTrace,
                     [mask](const SDI& file) { return file.willTrace(mask); });
}

int SDIBase::tracef(int mask, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = vtracef(static_cast<SDI_SystemBitType>(mask), format, args);
  va_end(args);
  return written;
}

int SDIBase::tracef(SDI_SystemBitType mask, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int written = vtracef(mask, format, args);
  va_end(args);
  return written;
}

// Formats into a buffer of its own even when the line will not be traced, then sends it through
// tracef, whose body cap can cut it further.
int SDIBase::traceArgs(SDI_SystemBitType mask, const char* format, va_list args) {
  if (format == nullptr) {
    return 0;
  }
  char text[kLineBufferSize];
  FastSprintfBuf buf(text, sizeof text);
  FAST_vsnprintf(buf, format, args);
  return tracef(mask, "%s", text);
}

int SDIBase::trace(SDI_SystemBitType mask, const char* text) {
  return text == nullptr ? 0 : tracef(mask, "%s", text);
}

int SDIBase::trace(int mask, const char* text) {
  return trace(static_cast<SDI_SystemBitType>(mask), text);
}

int SDIBase::genLog(const char* text) { return text == nullptr ? 0 : genLogf("%s", text); }

// Checks only `enabled`, not a mask. It uses the 24-blank lead-in, never adds the include suffix,
// and goes to every enabled file as a general line.
int SDIBase::genLogf(const char* format, ...) {
  if (format == nullptr || !enabled()) {
    return 0;
  }
  char line[kLineBufferSize];
  FastSprintfBuf buf(line, sizeof line - kTailRoom);
  FAST_snprintf(buf, "%s", kGeneralRoom);
  va_list args;
  va_start(args, format);
  FAST_vsnprintf(buf, format, args);
  va_end(args);
  buf.bufSize = sizeof line;
  FAST_snprintf(buf, "\n");
  return writeToFile(line, static_cast<int>(buf.length()), LineKind::kGeneral,
                     [](const SDI& file) { return file.enabled(); });
}

// One line per kChunk characters: a text of 2.5 × kChunk gives three lines, and an empty text
// writes nothing.
int SDIBase::bigTrace(SDI_SystemBitType mask, const char* text) {
  if (text == nullptr || !willTraceFunction(nullptr, mask)) {
    return 0;
  }
  int written = 0;
  const std::size_t length = std::strlen(text);
  for (std::size_t at = 0; at < length; at += kChunk) {
    const std::size_t piece = std::min(kChunk, length - at);
    written += tracef(mask, "%.*s", static_cast<int>(piece), text + at);
  }
  return written;
}

int SDIBase::writeLayerLine(const char* tag, const char* address, const char* device,
                            SDI_SystemBitType userMask, SDI_SystemBitType level, const char* text) {
  // The level is turned into the settings form before it is compared.
  const SDI_SystemBitType shifted = systemMaskPart(level) >> 16;
  if (text == nullptr || !willTraceLayer(device, userMask, shifted)) {
    return 0;
  }
  char line[kLineBufferSize];
  // The body cap reserves kLayerTailRoom, so the 120-character-per-field suffix always fits once
  // the size is restored.
  FastSprintfBuf buf(line, sizeof line - kLayerTailRoom);
  FAST_snprintf(buf, "%s%s", kStampRoom, text);
  buf.bufSize = sizeof line;
  if (showIncludeSuffix()) {
    FAST_snprintf(buf, "|%.120s^%.120s^%.120s", orStar(tag), orStar(address), orStar(device));
  }
  FAST_snprintf(buf, "\n");
  return writeToFile(line, static_cast<int>(buf.length()), LineKind::kTrace, [&](const SDI& file) {
    return file.willTraceLayer(device, userMask, shifted);
  });
}

int SDIBase::traceLayer(const char* tag, const char* address, const char* device, int userMask,
                        int level, const char* text) {
  return writeLayerLine(tag, address, device, static_cast<SDI_SystemBitType>(userMask),
                        static_cast<SDI_SystemBitType>(level), text);
}

int SDIBase::traceLayer(const char* tag, const char* address, const char* device,
                        SDI_SystemBitType mask, const char* text) {
  // Both the categories and the level come from the one mask.
  return writeLayerLine(tag, address, device, userMaskPart(mask), mask, text);
}

int SDIBase::traceString(const char* tag, const char* address, const char* device, int mask,
                         const char* text) {
  const auto bits = static_cast<SDI_SystemBitType>(mask);
  return writeLayerLine(tag, address, device, userMaskPart(bits), systemMaskPart(bits), text);
}

int SDIBase::bigTracef(const char* tag, const char* address, const char* device,
                       SDI_SystemBitType mask, const char* text) {
  if (text == nullptr) {
    return 0;
  }
  int written = 0;
  // The text is copied so that pieces can be cut with substr; each piece becomes a separate layer
  // line with the same suffix.
  const std::string all(text);
  for (std::size_t at = 0; at < all.size(); at += kChunk) {
    written += traceLayer(tag, address, device, mask, all.substr(at, kChunk).c_str());
  }
  return written;
}

int SDIBase::traceFunction(const char* functionName, SDI_SystemBitType mask, bool entering) {
  return traceFunction(nullptr, nullptr, nullptr, functionName, mask, entering);
}

int SDIBase::traceFunction(const char* tag, const char* functionName, SDI_SystemBitType mask,
                           bool entering) {
  return traceFunction(tag, nullptr, nullptr, functionName, mask, entering);
}

int SDIBase::traceFunction(const char* tag, const char* address, const char* device,
                           const char* functionName, SDI_SystemBitType mask, bool entering) {
  // The check comes before formatting, so nothing is built for lines that will not be traced.
  if (functionName == nullptr || !willTraceLayer(device, userMaskPart(mask), mask >> 16)) {
    return 0;
  }
  // Long function names are cut to fit 512 bytes.
  char text[512];
  FastSprintfBuf buf(text, sizeof text);
  FAST_snprintf(buf, "%s %s", entering ? "Entering" : "Leaving", functionName);
  return traceLayer(tag, address, device, mask, text);
}

int SDIBase::mapTrace(const char* tag, const char* device, const char* mapName,
                      const char* mapValue) {
  // All user categories at the detailed level (0x400000 >> 16).
  constexpr SDI_SystemBitType kAllCategories = 0xFFFF;
  constexpr SDI_SystemBitType kDetailed = SDI_LEVEL_DETAILED >> 16;
  if (!willTraceLayer(device, kAllCategories, kDetailed)) {
    return 0;
  }
  char line[kLineBufferSize];
  FastSprintfBuf buf(line, sizeof line - kLayerTailRoom);
  FAST_snprintf(buf, "%s", kStampRoom);
  // Without the suffix flag, the map name and value are not written and the line holds only the
  // lead-in and newline.
  if (showIncludeSuffix()) {
    FAST_snprintf(buf, "<MN::%s><MV::%s>", mapName == nullptr ? "" : mapName,
                  mapValue == nullptr ? "" : mapValue);
    // The full size is restored before the suffix so that it fits even when the name and value
    // filled the body cap.
    buf.bufSize = sizeof line;
    FAST_snprintf(buf, "|%.120s^*^%.120s", orStar(tag), orStar(device));
  }
  buf.bufSize = sizeof line;
  FAST_snprintf(buf, "\n");
  return writeToFile(line, static_cast<int>(buf.length()), LineKind::kTrace, [&](const SDI& file) {
    return file.willTraceLayer(device, kAllCategories, kDetailed);
  });
}

// Entries that are not files join the composite. A file replaces the current one through swapFile;
// the old file is closed and, when entries are owned, deleted.
SDI* SDIBase::add(SDI* sdi) {
  if (sdi == nullptr || !sdi->isForFileDirect()) {
    return SDIComposite::add(sdi);
  }
  SDI* previous = swapFile(sdi);
  if (previous != nullptr) {
    static_cast<SDIFile*>(previous)->closeAllFiles();
    if (ownsEntries()) {
      delete previous;
    }
  }
  return sdi;
}

// A removed file is closed and, when owned, deleted, and null is returned in its place; any other
// entry is handed back.
SDI* SDIBase::remove(SDI* sdi) {
  SDI* taken = SDIComposite::remove(sdi);
  if (taken == nullptr || !taken->isForFileDirect()) {
    return taken;
  }
  static_cast<SDIFile*>(taken)->closeAllFiles();
  if (ownsEntries()) {
    delete taken;
  }
  return nullptr;
}

// Content is passed unchanged to every enabled file without any mask check.
int SDIBase::write_stampedTagedContent(const char* content, int length, bool doFlush) {
  if (content == nullptr || length <= 0 || !enabled()) {
    return 0;
  }
  int written = 0;
  forEachEntry([&](SDI& entry) {
    if (entry.isForFileDirect() && entry.enabled()) {
      written += static_cast<SDIFile&>(entry).write_stampedTagedContent(content, length, m_gettime,
                                                                        doFlush);
    }
  });
  return written;
}

bool SDIBase::willTraceFunction(const char* tag, SDI_SystemBitType mask) const {
  (void)tag;
  return willTrace(mask);
}

bool SDIBase::willTraceFunction(const char* tag, SDI_SystemBitType userMask,
                                SDI_SystemBitType level) const {
  (void)tag;
  // The level is converted to the settings form, and no device filter is applied.
  return willTraceLayer(nullptr, userMask, systemMaskPart(level) >> 16);
}
