// The signal-trace log's engine: the pool of line buffers, numbering and rotation under the log
// mutex, the writer thread with its trace and index files, and the per-thread trace blocks. The
// trace operations that build lines are in SdlSystemLogOperations.cpp.
#include "runtime/SdlSystemLog.h"

#include <dirent.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>

#include "runtime/SdlLogQueue.h"
#include "runtime/SdlOS.h"
#include "runtime/SdlService.h"
#include "runtime/SdlThreadMonitor.h"

int SdlSystemLog::mDisableTrace = 0;
core_recoverty_info_helper_t SdlSystemLog::core_recovery_info_helper = {};

namespace {

// Holds this thread's trace block; it counts only while tlsHasBlock is true, which
// createTraceBlock sets.
thread_local SdlSystemLogTraceBlock tlsBlock;
thread_local bool tlsHasBlock = false;

// Per thread, so that a caller that writes into the answered tag disturbs no other thread.
SdlSignalTag& emptyTag() {
  thread_local SdlSignalTag tag;
  // Reset on every call, so each caller gets a default tag even if an earlier caller wrote into
  // it.
  tag = SdlSignalTag();
  return tag;
}

// 10,000,000 microseconds, which is 10 seconds of waiting for a free line, counted in
// 200-microsecond sleeps.
constexpr unsigned long kMaxWaitMicros = 10000000;
// The writer prints a throughput line each time more than this many bytes have been written since
// the last report.
constexpr long kReportBytes = 500000000;
// Per-file byte limit that init applies when neither a line limit nor a byte limit is configured.
constexpr unsigned long kDefaultMaxBytes = 409600;

// Keeps only the low 32 bits of an address, to fit the recovery record's 32-bit fields.
std::uint32_t low32(const void* p) {
  return static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(p));
}

// Deletes every regular file directly in `folder` (no shell, no recursion, symbolic links
// untouched). Refuses an empty folder and the root: docs/design.md §7.
void cleanFolder(const std::string& folder) {
  std::string path = folder;
  // Trailing slashes are stripped, but one character is always kept: "/tmp/t//" becomes "/tmp/t",
  // and "///" becomes "/", which the next check refuses.
  while (path.size() > 1 && path.back() == '/') {
    path.pop_back();
  }
  if (path.empty() || path == "/") {
    std::printf("Trace folder \"%s\" not cleaned: no trace folder is set.\n", folder.c_str());
    return;
  }
  // O_NOFOLLOW refuses a folder that is itself a symbolic link, and O_DIRECTORY refuses a
  // non-folder. Either failure returns without a message.
  int dirFd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dirFd < 0) {
    return;
  }
  // On success fdopendir takes over dirFd, and closedir closes it later; on failure the descriptor
  // is closed by hand.
  DIR* dir = ::fdopendir(dirFd);
  if (dir == nullptr) {
    ::close(dirFd);
    return;
  }
  while (dirent* entry = ::readdir(dir)) {
    struct stat st;
    // The entry is examined relative to dirFd without following links, so links, subfolders, "."
    // and ".." all fail S_ISREG and are kept.
    if (::fstatat(dirFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode)) {
      ::unlinkat(dirFd, entry->d_name, 0);
    }
  }
  ::closedir(dir);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Construction and start.

SdlSystemLog::SdlSystemLog(unsigned traceLineNumber, unsigned traceBufferSize)
    : mNumTraceLineBuffers(traceLineNumber < 2 ? 2 : traceLineNumber),
      mTraceLineBufferSize(traceBufferSize + kLineOverhead) {
  initTraceTypeString();
  // Any value of SDLLOG_DISABLE turns tracing off for every instance, because mDisableTrace is
  // static. The file-write and drop flags then keep their defaults.
  if (std::getenv("SDLLOG_DISABLE") != nullptr) {
    mDisableTrace = 1;
    std::printf("Sdl Tracing is disabled.\n");
  } else {
    mDisableFileWrites = std::getenv("SDLLOG_DISABLE_FILE_WRITE") != nullptr ? 1 : 0;
    mAllowDropTrace = std::getenv("SDLLOG_ALLOW_DROP_TRACE") != nullptr ? 1 : 0;
    std::printf("Writing on separate thread. ");
    if (mAllowDropTrace != 0) {
      std::printf(" May Drop trace. ");
    }
    std::printf(" Using (%dx%d bytes) trace line buffers. ", static_cast<int>(mNumTraceLineBuffers),
                static_cast<int>(mTraceLineBufferSize));
    if (mDisableFileWrites != 0) {
      std::printf("File writing disabled.\n");
    } else {
      std::printf("File writing enabled. Providing (%dx%d bytes) streams buffers.\n",
                  mNumStreamsBuffers, static_cast<int>(kStreamBufferSize));
    }
  }
  // Each line moves between the two queues. mFreeQueue holds unused lines; mQueue carries filled
  // lines to the writer, which hands them back after writing.
  mQueue = std::make_unique<SdlLogQueue>(kSdlLogQueueCirc);
  mFreeQueue = std::make_unique<SdlLogQueue>(kSdlLogQueueCirc);
  mStreamsBuffer = std::make_unique<char[]>(mNumStreamsBuffers * kStreamBufferSize);

  // Fills the static recovery record with the buffer layout: sizes, the low address bits of the
  // buffer holders, and both folder paths.
  core_recoverty_info_helper_t& core = core_recovery_info_helper;
  core = core_recoverty_info_helper_t{};
  core.size = sizeof core;
  core.version = 1;
  core.isThreaded = mTraceThread;
  core.numTraceLines = static_cast<std::int32_t>(mNumTraceLineBuffers);
  core.traceLineSize = static_cast<std::int32_t>(mTraceLineBufferSize);
  core.traceLineOverhead = kLineOverhead;
  core.ptrTraceLineQueueBuffer = low32(&mQueueDataBuffer);
  core.isSetvbuffered = mNumStreamsBuffers > 0;
  core.ptrToStreamBuffer = low32(&mStreamsBuffer);
  core.streamBufSize = static_cast<std::int32_t>(mNumStreamsBuffers * kStreamBufferSize);
  std::snprintf(core.sTraceFilePath, sizeof core.sTraceFilePath, "%s",
                SdlService::getTraceFilePath().c_str());
  std::snprintf(core.sRamFsDestPath, sizeof core.sRamFsDestPath, "%s",
                SdlService::getRamfsDestPath().c_str());

  // One block holds all slots. For example, with traceBufferSize 500, slot i starts at
  // i*(500+kLineOverhead). Text areas start as spaces; each slot's header bytes are zeroed below.
  const size_t area = mNumTraceLineBuffers * mTraceLineBufferSize;
  mQueueDataBuffer = std::make_unique<char[]>(area);
  std::memset(mQueueDataBuffer.get(), ' ', area);
  mLines.reserve(mNumTraceLineBuffers);
  for (size_t i = 0; i < mNumTraceLineBuffers; ++i) {
    char* slotStart = mQueueDataBuffer.get() + i * mTraceLineBufferSize;
    std::memset(slotStart, 0, kLineOverhead);
    auto* slot = reinterpret_cast<trace_line_t*>(slotStart);
    // Each SdlTraceLine works on its slot's header, and the rest of the slot is its text capacity.
    mLines.push_back(std::make_unique<SdlTraceLine>(
        *slot, static_cast<int>(mTraceLineBufferSize - kLineOverhead)));
    mFreeQueue->queue().enqueue(mLines.back().get(), false);
  }
  resetStatistics();
  // Unlike mFreeBufferLWM, this low-water mark is never reset by resetStatistics, so it keeps the
  // lowest figure since construction.
  mFreeBufferLWM_persistent = static_cast<int>(mNumTraceLineBuffers);
}

SdlSystemLog::~SdlSystemLog() {
  // Asks the writer to stop once its queue is idle, then waits up to 2000 sleeps of 1 ms. The
  // streams are closed only if the writer has finished, so no open stream is closed under it.
  mStopRequested = true;
  for (int i = 0; i < 2000 && mWriterRunning.load(); ++i) {
    timespec pause{0, 1000000};
    SdlOS::nanosleep(&pause, nullptr);
  }
  if (mTraceFileStream != nullptr && !mWriterRunning.load()) {
    std::fclose(mTraceFileStream);
  }
  if (mIndexFileStream != nullptr && !mWriterRunning.load()) {
    std::fclose(mIndexFileStream);
  }
}

void SdlSystemLog::resetStatistics() {
  mNumLinesWritten = 0;
  mBytesWritten = 0;
  mNumDroppedTraces = 0;
  mFreeBufferLWM = static_cast<int>(mNumTraceLineBuffers);
}

void SdlSystemLog::init() {
  // size-1 keeps room for the terminator; on failure the host name is empty.
  if (::gethostname(mLocalHostName, sizeof mLocalHostName - 1) != 0) {
    mLocalHostName[0] = '\0';
  }
  addrinfo hints{};
  hints.ai_family = AF_INET;
  addrinfo* found = nullptr;
  // Looks up the first IPv4 address of the host and stores it in numeric form. If the lookup
  // fails, mLocalServerIp is left as it was.
  if (::getaddrinfo(mLocalHostName, nullptr, &hints, &found) == 0 && found != nullptr) {
    ::getnameinfo(found->ai_addr, found->ai_addrlen, mLocalServerIp, sizeof mLocalServerIp, nullptr,
                  0, NI_NUMERICHOST);
    ::freeaddrinfo(found);
  }
  {
    SdlRecursiveMutexGuard guard(mLogMutex);
    mTimeOfDay.update_timeofday();
    mStartTime = mTimeOfDay.m_curr_localtime;
    mLastStatsDump = mTimeOfDay.m_curr_timeval.tv_sec;
  }
  // Builds a printf format with node and application ids fixed in. The doubled percent signs
  // remain as slots for folder, index and extension. For example, node 5 and application 12 give
  // "%sSDL005_012_%06d.%s", and then "/tmp/", 3 and "txt" give "/tmp/SDL005_012_000003.txt".
  std::snprintf(mTraceFilenameFormat, sizeof mTraceFilenameFormat, "%%sSDL%03d_%03d_%%06d.%%s",
                static_cast<int>(SdlService::myNodeId), static_cast<int>(SdlService::myAppId));
  std::snprintf(mIndexFilenameFormat, sizeof mIndexFilenameFormat, "%%sSDL%03d_%03d.index",
                static_cast<int>(SdlService::myNodeId), static_cast<int>(SdlService::myAppId));
  if (SdlService::mTraceMaxNumberBytes == 0 && SdlService::mTraceMaxNumberLines == 0) {
    SdlService::mTraceMaxNumberBytes = kDefaultMaxBytes;
    SdlService::mTraceMaxNumberLines = 0;
  }
  mThreadStop = false;
  // mWriterRunning is set before the thread starts, so a destructor running early still waits for
  // it. If the thread cannot be created, both flags are set back to stopped.
  mWriterRunning = true;
  if (SdlOS::create(&SdlSystemLog::writerInit, this) != 0) {
    mThreadStop = true;
    mWriterRunning = false;
    std::printf("unable to create writer thread");
  }
  // Queues the first file header, which makes the writer open the first trace file.
  sdlAppStarted();
}

// Reports the slot size minus 140 bytes.
int SdlSystemLog::getAppTraceSize() { return static_cast<int>(mTraceLineBufferSize) - 140; }

// Also true once the writer has stopped, so a caller waiting for an empty queue does not wait on
// one that nobody drains.
bool SdlSystemLog::queuesEmpty() { return mThreadStop.load() || mQueue->queue().empty(); }

// ---------------------------------------------------------------------------------------------
// Taking and queueing lines.

SdlTraceLine* SdlSystemLog::getTraceLineBuffer(bool overrideDropFlag) {
  unsigned long waited = 0;
  for (;;) {
    int left = 0;
    auto* line = static_cast<SdlTraceLine*>(mFreeQueue->queue().dequeue(false, left));
    // left is the number of free lines remaining after the dequeue. Both low-water marks keep the
    // smallest value seen.
    if (left < mFreeBufferLWM.load()) {
      mFreeBufferLWM = left;
    }
    if (left < mFreeBufferLWM_persistent.load()) {
      mFreeBufferLWM_persistent = left;
    }
    if (line != nullptr) {
      // A uid of 0 and tld_junk mark the line as taken but not yet queued.
      line->slot().uid = 0;
      line->slot().disposition = tld_junk;
      return line;
    }
    // When dropping is allowed, an ordinary caller gets null at once and the drop is counted.
    // Callers that pass true, such as headers and statistics, wait instead.
    if (mAllowDropTrace != 0 && !overrideDropFlag) {
      ++mNumDroppedTraces;
      return nullptr;
    }
    // Once the total wait exceeds kMaxWaitMicros, the process aborts rather than block forever.
    if (waited > kMaxWaitMicros) {
      std::printf("Cannot get free trace buffer. We have waited for ~%d milliseconds.\n", 10000);
      std::fflush(stdout);
      std::abort();
    }
    timespec pause{0, 200000};
    timespec remaining{0, 0};
    // An interrupted sleep counts only the time actually slept. For example, 150,000 ns remaining
    // adds 200-150 = 50 microseconds.
    if (SdlOS::nanosleep(&pause, &remaining) != 0) {
      waited += 200 - static_cast<unsigned long>(remaining.tv_nsec / 1000);
    } else {
      waited += 200;
    }
  }
}

void SdlSystemLog::queueLocked(SdlTraceLine* line, unsigned bytes) {
  // Runs with mLogMutex held. Each line gets the next uid, which matches its queue order. An
  // app-stop disposition is kept, so the writer can stop after that line.
  mBytesWritten += bytes;
  ++mNumLinesWritten;
  line->slot().uid = ++mNextUid;
  if (line->slot().disposition != tld_app_stop) {
    line->slot().disposition = tld_to_be_printed;
  }
  lineQueued(*line);
  // The pool is smaller than the queue's capacity, so this append cannot fail.
  mQueue->queue().enqueue(line, false);
}

unsigned long SdlSystemLog::numberLocked(SdlTraceLine* line, unsigned long lineCount,
                                         unsigned long subCount) {
  // A lineCount of 0 takes the next global number with sub-count 0; otherwise the given number and
  // sub-count are stamped. Either way the timestamp comes from mTimeOfDay, which the caller has
  // just updated.
  unsigned long number = lineCount;
  if (number == 0) {
    number = ++mLineCount;
    unsigned long sub = 0;
    line->injectLineCount(mLineCount, sub);
    number = mLineCount;
  } else {
    line->injectLineCount(number, subCount);
  }
  line->injectTimeStamp(mTimeOfDay);
  return number;
}

void SdlSystemLog::startNewFileLocked() {
  // Runs with mLogMutex held; formatFileHeader locks the recursive mutex again. The header is
  // queued ahead of the line that caused the rotation, and the writer opens a new file when it
  // reaches it. If tracing is disabled there is no header and nothing happens.
  mRememberedDay = mTimeOfDay.m_curr_localtime.tm_yday;
  SdlTraceLine* header = formatFileHeader(false);
  if (header == nullptr) {
    return;
  }
  header->endLine();
  const unsigned bytes = header->bytesWritten();
  numberLocked(header, 0, 0);
  mFileLineCount = 1;
  mFileByteCount = bytes;
  queueLocked(header, bytes);
}

unsigned long SdlSystemLog::enqueueTraceLine(SdlTraceLine* line, unsigned long lineCount,
                                             unsigned long& subCount) {
  // A null line, such as a dropped one, is not queued and gets number 0.
  if (line == nullptr) {
    return 0;
  }
  // The line is ended before its byte count is taken, so the count includes the line ending.
  line->endLine();
  const unsigned bytes = line->bytesWritten();
  SdlRecursiveMutexGuard guard(mLogMutex);
  mTimeOfDay.update_timeofday();
  const int today = mTimeOfDay.m_curr_localtime.tm_yday;
  // Non-NORMAL lines are file headers, which start the per-file counters afresh with themselves.
  if (line->lineType() != SdlTraceLine::NORMAL) {
    mFileLineCount = 1;
    mFileByteCount = bytes;
    mRememberedDay = today;
  } else {
    ++mFileLineCount;
    mFileByteCount += bytes;
    const unsigned maxLines = SdlService::mTraceMaxNumberLines;
    const unsigned long maxBytes = SdlService::mTraceMaxNumberBytes;
    // Rotation example: maxBytes is 409600, the file holds 409000 bytes, and a 700-byte line
    // arrives. The total reaches 409700, so a header is queued first. The counters then become
    // header plus this line: 2 lines and the header's bytes plus 700. A change of day also
    // rotates.
    if ((maxLines != 0 && mFileLineCount > maxLines) ||
        (maxBytes != 0 && mFileByteCount >= maxBytes) || today != mRememberedDay) {
      startNewFileLocked();
      mFileLineCount += 1;
      mFileByteCount += bytes;
    }
  }
  unsigned long number;
  // A nonzero lineCount comes from a signal block, so this line shares the signal line's number
  // and carries its sub-count.
  if (lineCount != 0) {
    line->injectLineCount(lineCount, subCount);
    line->injectTimeStamp(mTimeOfDay);
    number = lineCount;
  } else {
    number = numberLocked(line, 0, 0);
  }
  queueLocked(line, bytes);
  // Runs after queueing, so any statistics line follows this one.
  statisticsLocked();
  return number;
}

void SdlSystemLog::statisticsLocked() {
  const time_t now = mTimeOfDay.m_curr_timeval.tv_sec;
  // Only when more than 5 seconds have passed. For example, a 6-second gap gives a line reading
  // "Period: 6s" with that period's counters.
  if (now - mLastStatsDump <= 5) {
    return;
  }
  const long period = static_cast<long>(now - mLastStatsDump);
  // Set first: queueing the statistics line comes back here.
  mLastStatsDump = now;
  SdlTraceLine* line = getTraceLineBuffer(true);
  line->beginTraceLineDefinition(false, mTraceTypeString[SdlStat], SdlTraceLine::NORMAL);
  line->formatPrintf(
      "Period: %lds #Lines: %d #Bytes: %ld Total Number of Buffers: %d Free LWM: "
      "%d Free LWM(total): %d",
      period, mNumLinesWritten, mBytesWritten, static_cast<int>(mNumTraceLineBuffers),
      mFreeBufferLWM.load(), mFreeBufferLWM_persistent.load());
  if (mAllowDropTrace != 0) {
    line->formatPrintf(" #DropTraceLines: %d", mNumDroppedTraces.load());
  }
  unsigned long sub = 0;
  enqueueTraceLine(line, 0, sub);
  // Runs after the statistics line has been counted, so the next period starts from zero.
  resetStatistics();
}

unsigned long SdlSystemLog::enqueueAppTrace(SdlTraceLine* line) {
  unsigned long sub = 0;
  // An application line inside a signal block is attached to the signal's line with sub-counts 1,
  // 2 and so on. If the signal line has not been written yet, it is forced first. If that still
  // leaves no number, the line gets its own.
  if (tlsHasBlock && tlsBlock.mSdlSignal != nullptr) {
    if (tlsBlock.mLineCount == 0) {
      forceSignalTrace(tlsBlock.mSdlSignal, tlsBlock.mSdlStateId, tlsBlock.mTraceType);
    }
    if (tlsBlock.mLineCount != 0) {
      ++tlsBlock.mLineSubCount;
      return enqueueTraceLine(line, tlsBlock.mLineCount, tlsBlock.mLineSubCount);
    }
  }
  return enqueueTraceLine(line, 0, sub);
}

void SdlSystemLog::enqueueSigTrace(SdlTraceLine* line) {
  unsigned long sub = 0;
  unsigned long number = enqueueTraceLine(line, 0, sub);
  if (tlsHasBlock) {
    // Stores the signal line's number, so application lines in the same block can attach to it.
    tlsBlock.mLineCount = number;
    tlsBlock.mLineSubCount = 0;
  }
}

// Does nothing; queueLocked calls it for every line just before the line joins the queue.
void SdlSystemLog::lineQueued(const SdlTraceLine&) {}

SdlTraceLine* SdlSystemLog::formatFileHeader(bool cleanDir) {
  if (mDisableTrace != 0) {
    return nullptr;
  }
  // The line is taken before the lock is held. It may wait for a free line but is never dropped.
  SdlTraceLine* line = getTraceLineBuffer(true);
  SdlRecursiveMutexGuard guard(mLogMutex);
  line->beginTraceLineDefinition(
      false, mTraceTypeString[FileHead],
      cleanDir ? SdlTraceLine::FILE_HEAD_WITH_CLEAN_REQ : SdlTraceLine::FILE_HEAD);
  // tm_gmtoff is in seconds east of UTC. For example, -19800 gives magnitude 19800, printed as
  // "-05:30".
  const long offset = mTimeOfDay.m_curr_localtime.tm_gmtoff;
  const long magnitude = offset < 0 ? -offset : offset;
  // The file count runs 1 to 4294967294 and then wraps back to 1, never to 0.
  mFileCount = mFileCount >= 4294967294u ? 1 : mFileCount + 1;
  const tm& s = mStartTime;
  line->formatPrintf(
      "UTC:%c%02ld:%02ld,Date: %s, AppName: %s, AppId: %u, AppNodeId: %u, AppVersion: %s, "
      "HostName: %s, HostIPAddress: %s, AppStartTime: %04d/%02d/%02d %02d:%02d:%02d, "
      "FileNumber: %u, TraceVer: 3.0",
      offset >= 0 ? '+' : '-', magnitude / 3600, (magnitude % 3600) / 60,
      mTimeOfDay.getTimestamp_YYYYMD(false), SdlService::myAppName.c_str(),
      static_cast<unsigned>(SdlService::myAppId), static_cast<unsigned>(SdlService::myNodeId),
      SdlService::myAppVersion.c_str(), mLocalHostName, mLocalServerIp, s.tm_year + 1900,
      s.tm_mon + 1, s.tm_mday, s.tm_hour, s.tm_min, s.tm_sec, mFileCount);
  return line;
}

void SdlSystemLog::sdlAppStarted() {
  if (mDisableTrace != 0) {
    return;
  }
  unsigned long sub = 0;
  // The header is queued before the AppStarted line, so that line is the first one in the new
  // file.
  enqueueTraceLine(formatFileHeader(false), 0, sub);
  SdlTraceLine* line = getTraceLineBuffer(true);
  line->beginTraceLineDefinition(false, mTraceTypeString[AppStarted], SdlTraceLine::NORMAL);
  enqueueTraceLine(line, 0, sub);
}

void SdlSystemLog::sdlAppStopped(const char* message) {
  if (mDisableTrace != 0) {
    return;
  }
  // Unlike the start lines, this line may be dropped when dropping is allowed; then nothing is
  // traced.
  SdlTraceLine* line = getTraceLineBuffer(false);
  if (line == nullptr) {
    return;
  }
  line->beginTraceLineDefinition(false, mTraceTypeString[AppStopped], SdlTraceLine::NORMAL);
  line->addData(message != nullptr ? message : "Application Stopped");
  // tld_app_stop makes the writer flush and stop after writing this line.
  line->slot().disposition = tld_app_stop;
  unsigned long sub = 0;
  enqueueTraceLine(line, 0, sub);
}

// ---------------------------------------------------------------------------------------------
// The writer thread and its files.

void* SdlSystemLog::writerInit(void* self) {
  // Thread entry point; self is the SdlSystemLog passed by init.
  static_cast<SdlSystemLog*>(self)->writer();
  return nullptr;
}

void SdlSystemLog::writer() {
  {
    // The monitor is scoped so it ends before the stop flags below are set.
    SdlThreadMonitor monitor("SdlSystemLog::writer");
    while (!mThreadStop.load()) {
      bool wrote = false;
      int left = 0;
      while (auto* line = static_cast<SdlTraceLine*>(mQueue->queue().dequeue(false, left))) {
        writeToFile(line);
        wrote = true;
        // After an app-stop line the loop ends even if lines remain queued.
        if (mThreadStop.load()) {
          break;
        }
      }
      // The trace file is flushed once per batch, not once per line.
      if (wrote) {
        if (mDisableFileWrites == 0 && mTraceFileStream != nullptr) {
          std::fflush(mTraceFileStream);
        }
      } else {
        // An idle writer stops when asked; otherwise it sleeps 1 ms and polls again.
        if (mStopRequested.load()) {
          break;
        }
        timespec pause{0, 1000000};
        SdlOS::nanosleep(&pause, nullptr);
      }
    }
  }
  // Set last, so the destructor sees the writer finished only after it no longer touches the
  // streams.
  mThreadStop = true;
  mWriterRunning = false;
}

void SdlSystemLog::writeToFile(SdlTraceLine* line) {
  const char* text = line->getStartOfBuffer();
  const size_t length = std::strlen(text);
  timeval now;
  ::gettimeofday(&now, nullptr);
  if (mReportTime == 0) {
    mReportTime = now.tv_sec;
  }
  ++mReportLines;
  mReportBytes += static_cast<long>(length);
  // Prints lines, bytes and seconds each time more than 500,000,000 bytes have been written, then
  // restarts the counts.
  if (mReportBytes > kReportBytes) {
    std::printf("Wrote %ld lines of trace or %ld bytes in %ld seconds.\n", mReportLines,
                mReportBytes, static_cast<long>(now.tv_sec - mReportTime));
    mReportLines = 0;
    mReportBytes = 0;
    mReportTime = now.tv_sec;
  }
  // A header line opens the new file before its own text is written, so each file begins with its
  // header. A clean request first deletes the old files.
  if (line->lineType() == SdlTraceLine::FILE_HEAD_WITH_CLEAN_REQ) {
    removeTraceFiles();
    openNewTraceFile();
  } else if (line->lineType() == SdlTraceLine::FILE_HEAD) {
    openNewTraceFile();
  }
  if (mDisableFileWrites == 0 && mTraceFileStream != nullptr) {
    // A failed write closes the file, prints errno and aborts the process.
    if (std::fputs(text, mTraceFileStream) < 0) {
      char message[1200];
      std::snprintf(message, sizeof message, "Cannot write to trace file: %s, fputs error: %d\n",
                    mTraceFilename, errno);
      std::fclose(mTraceFileStream);
      mTraceFileStream = nullptr;
      std::fputs(message, stdout);
      std::fflush(stdout);
      std::abort();
    }
  }
  if (line->slot().disposition == tld_app_stop) {
    if (mDisableFileWrites == 0 && mTraceFileStream != nullptr) {
      std::fflush(mTraceFileStream);
    }
    mThreadStop = true;
  }
  // Marked as printed and returned to the free pool for reuse.
  line->slot().disposition = tld_printed;
  mFreeQueue->queue().enqueue(line, false);
}

void SdlSystemLog::openNewTraceFile() {
  // With file writes disabled, no file is opened and header lines change nothing here.
  if (mDisableFileWrites != 0) {
    return;
  }
  if (mTraceFileStream != nullptr) {
    std::fclose(mTraceFileStream);
    mTraceFileStream = nullptr;
  }
  nextFileIndex();
  std::snprintf(mTraceFilename, sizeof mTraceFilename, mTraceFilenameFormat, mFilePath,
                static_cast<int>(mFileIndex), "txt");
  // The recovery record gets the bare name, with an empty folder and extension, such as
  // "SDL005_012_000003.".
  std::snprintf(core_recovery_info_helper.sFileName, sizeof core_recovery_info_helper.sFileName,
                mTraceFilenameFormat, "", static_cast<int>(mFileIndex), "");
  mTraceFileStream = std::fopen(mTraceFilename, "w");
  if (mTraceFileStream == nullptr) {
    std::printf("trace file fileName: %s, fopen error: %d\n", mTraceFilename, errno);
    std::fflush(stdout);
    std::abort();
  }
  // Every new file reuses the same stream buffer area.
  std::setvbuf(mTraceFileStream, mStreamsBuffer.get(), _IOFBF,
               mNumStreamsBuffers * kStreamBufferSize);
}

void SdlSystemLog::nextFileIndex() {
  const std::string traceFolder = SdlService::getTraceFilePath();
  const std::string ramfsFolder = SdlService::getRamfsDestPath();
  // When there is no ramfs folder and the trace folder has changed, the index is reopened and each
  // prefix ending at a slash is created. For example, "/a/b/c/" creates "/a", "/a/b" and "/a/b/c".
  if (ramfsFolder.empty() && traceFolder != mFilePath) {
    std::snprintf(mFilePath, sizeof mFilePath, "%s", traceFolder.c_str());
    if (mIndexFileStream != nullptr) {
      std::fclose(mIndexFileStream);
      mIndexFileStream = nullptr;
    }
    // Failures are left to the open that follows.
    for (size_t at = traceFolder.find('/', 1); at != std::string::npos;
         at = traceFolder.find('/', at + 1)) {
      ::mkdir(traceFolder.substr(0, at).c_str(), 0755);
    }
  }
  if (mIndexFileStream == nullptr) {
    // The index is read from the ramfs folder if one is set, otherwise from the trace folder.
    const std::string& indexFolder = ramfsFolder.empty() ? traceFolder : ramfsFolder;
    std::snprintf(mIndexFilename, sizeof mIndexFilename, mIndexFilenameFormat, indexFolder.c_str());
    mFileIndex = 0;
    if (FILE* old = std::fopen(mIndexFilename, "r")) {
      char first[64] = {};
      char second[64] = {};
      // The first word is the last index used. If the file is missing or unreadable, the index
      // starts at 0.
      if (std::fscanf(old, "%63s\n%63s\n", first, second) >= 1) {
        mFileIndex = static_cast<unsigned>(std::strtoul(first, nullptr, 10));
      }
      std::fclose(old);
    }
    // With a ramfs folder, the index read from there is written back into the trace folder.
    if (!ramfsFolder.empty()) {
      std::snprintf(mFilePath, sizeof mFilePath, "%s", traceFolder.c_str());
      std::snprintf(mIndexFilename, sizeof mIndexFilename, mIndexFilenameFormat, mFilePath);
    }
    mIndexFileStream = std::fopen(mIndexFilename, "w");
    if (mIndexFileStream == nullptr) {
      std::printf("index file fileName: %s, fopen error: %d\n", mIndexFilename, errno);
      std::fflush(stdout);
      std::abort();
    }
  }
  if (mFileIndex == 4294967295u) {
    mFileIndex = 0;
  }
  // Indexes cycle from 1 to mTraceNumberFiles: with 5 files, 5 is followed by 1, so old files are
  // overwritten in turn.
  mFileIndex = mFileIndex < SdlService::mTraceNumberFiles ? mFileIndex + 1 : 1;
  // The index file is overwritten in place. The fixed 16-digit width makes each write cover the
  // previous one exactly.
  std::rewind(mIndexFileStream);
  std::fprintf(mIndexFileStream, "%016d\n%016ld\n", static_cast<int>(mFileIndex),
               static_cast<long>(SdlService::mTraceMaxNumberBytes.load()));
  std::fflush(mIndexFileStream);
}

void SdlSystemLog::removeTraceFiles() {
  if (mDisableTrace != 0) {
    return;
  }
  const std::string traceFolder = SdlService::getTraceFilePath();
  const std::string ramfsFolder = SdlService::getRamfsDestPath();
  // Both streams are closed, so the next openNewTraceFile reopens the index. With the index file
  // deleted, numbering starts again at 1.
  if (mDisableFileWrites == 0) {
    if (mIndexFileStream != nullptr) {
      std::fclose(mIndexFileStream);
      mIndexFileStream = nullptr;
    }
    if (mTraceFileStream != nullptr) {
      std::fclose(mTraceFileStream);
      mTraceFileStream = nullptr;
    }
  }
  cleanFolder(traceFolder);
  if (!ramfsFolder.empty()) {
    cleanFolder(ramfsFolder);
  }
}

// ---------------------------------------------------------------------------------------------
// Per-thread trace blocks.

void SdlSystemLog::createTraceBlock() {
  // Resets the block to its defaults and marks this thread as having one.
  tlsBlock = SdlSystemLogTraceBlock();
  tlsHasBlock = true;
}

// Leaves the contents in place; later calls on this thread simply ignore the block.
void SdlSystemLog::deleteTraceBlock() { tlsHasBlock = false; }

void SdlSystemLog::beginTraceBlock(SdlSignal* signal, const SdlState& state, SignalTraceType type) {
  assert(tlsHasBlock && "a dispatching thread must call createTraceBlock first");
  tlsBlock.mSdlSignal = signal;
  // mSaveQueue is left unchanged by this form.
  tlsBlock.mSdlStateId = state.mId;
  tlsBlock.mTraceType = type;
  tlsBlock.mAsyncOper = nullptr;
  tlsBlock.mAsyncTag = nullptr;
  tlsBlock.mLineCount = 0;
  tlsBlock.mLineSubCount = 0;
}

void SdlSystemLog::beginTraceBlock(void* asyncOperation, const SdlSignalTag* operationTag) {
  assert(tlsHasBlock && "a completing thread must call createTraceBlock first");
  tlsBlock.mAsyncOper = asyncOperation;
  tlsBlock.mAsyncTag = operationTag;
  tlsBlock.mSdlSignal = nullptr;
  tlsBlock.mSdlStateId = 0;
  tlsBlock.mSaveQueue = false;
  tlsBlock.mLineCount = 0;
  tlsBlock.mLineSubCount = 0;
}

// Clears both the signal and the operation parts but keeps the block present.
void SdlSystemLog::endTraceBlock() {
  tlsBlock.mSdlSignal = nullptr;
  tlsBlock.mAsyncOper = nullptr;
  tlsBlock.mAsyncTag = nullptr;
  tlsBlock.mSdlStateId = 0;
  tlsBlock.mSaveQueue = false;
  tlsBlock.mLineCount = 0;
  tlsBlock.mLineSubCount = 0;
}

SdlSignalTag* SdlSystemLog::getCurSignalTag() {
  if (!tlsHasBlock || tlsBlock.mSdlSignal == nullptr) {
    // Outside a signal block, callers get this thread's freshly reset empty tag.
    return &emptyTag();
  }
  return &tlsBlock.mSdlSignal->mSdlSignalTag;
}

const SdlSignalTag* SdlSystemLog::currentOperationTag() {
  // Null unless the block was begun for an asynchronous operation.
  return tlsHasBlock && tlsBlock.mAsyncOper != nullptr ? tlsBlock.mAsyncTag : nullptr;
}

void SdlSystemLog::updateCurSignalTagUserInfo(const char* userInfo1, const char* userInfo2) {
  if (!tlsHasBlock || tlsBlock.mSdlSignal == nullptr) {
    return;
  }
  SdlSignalTag& tag = tlsBlock.mSdlSignal->mSdlSignalTag;
  // A null argument leaves that field as it was. Copies are cut to the field size and stay
  // terminated.
  if (userInfo1 != nullptr) {
    std::snprintf(tag.userInfo1, sizeof tag.userInfo1, "%s", userInfo1);
  }
  if (userInfo2 != nullptr) {
    std::snprintf(tag.userInfo2, sizeof tag.userInfo2, "%s", userInfo2);
  }
}
