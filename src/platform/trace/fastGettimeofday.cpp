// Time-stamp source of trace lines, with the process-wide clock seam; the conversion to local
// time is redone only when the second changes. An object is used by one thread at a time.
#include "platform/trace/fastGettimeofday.h"

#include <atomic>

namespace {

std::atomic<fastGettimeofday::Clock> g_clock{nullptr};

// Writes `value` as exactly `digits` decimal digits (the low ones); no snprintf on this path.
char* putDigits(char* out, long value, int digits) {
  unsigned long rest = value < 0 ? 0 : static_cast<unsigned long>(value);
  for (int i = digits - 1; i >= 0; --i) {
    out[i] = static_cast<char>('0' + rest % 10);
    rest /= 10;
  }
  return out + digits;
}

timeval readClock() {
  if (fastGettimeofday::Clock clock = g_clock.load(std::memory_order_acquire)) {
    return clock();
  }
  timeval now{};
  ::gettimeofday(&now, nullptr);
  return now;
}

}  // namespace

fastGettimeofday::fastGettimeofday(bool updateNow) {
  if (updateNow) {
    update_timeofday();
  } else {
    ::localtime_r(&m_curr_timeval.tv_sec, &m_curr_localtime);
    m_convertedSecond = m_curr_timeval.tv_sec;
  }
}

void fastGettimeofday::update_timeofday() {
  m_curr_timeval = readClock();
  // localtime_r takes the time-zone lock; most lines fall in the second of the previous one.
  if (m_curr_timeval.tv_sec != m_convertedSecond) {
    ::localtime_r(&m_curr_timeval.tv_sec, &m_curr_localtime);
    m_convertedSecond = m_curr_timeval.tv_sec;
  }
}

const char* fastGettimeofday::getTimestamp_HMSmS(bool update) {
  if (update) {
    update_timeofday();
  }
  char* out = putDigits(m_hms, m_curr_localtime.tm_hour, 2);
  *out++ = ':';
  out = putDigits(out, m_curr_localtime.tm_min, 2);
  *out++ = ':';
  out = putDigits(out, m_curr_localtime.tm_sec, 2);
  *out++ = '.';
  out = putDigits(out, m_curr_timeval.tv_usec / 1000, 3);
  *out = '\0';
  return m_hms;
}

const char* fastGettimeofday::getTimestamp_YYYYMD(bool update) {
  if (update) {
    update_timeofday();
  }
  char* out = putDigits(m_ymd, m_curr_localtime.tm_year + 1900L, 4);
  *out++ = '/';
  out = putDigits(out, m_curr_localtime.tm_mon + 1L, 2);
  *out++ = '/';
  out = putDigits(out, m_curr_localtime.tm_mday, 2);
  *out = '\0';
  return m_ymd;
}

void fastGettimeofday::setClock(Clock clock) { g_clock.store(clock, std::memory_order_release); }
