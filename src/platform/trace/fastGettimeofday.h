// The trace library's time-stamp source: reads the time of day and keeps the broken-down local
// time, converting only when the second changes, and formats the stamps of trace lines. One
// object is used by one thread at a time (the trace file updates the one handed to it under its
// own lock). The clock is a process-wide seam so that tests can set the time (midnight turns).
#pragma once

#include <sys/time.h>

#include <ctime>

class fastGettimeofday {
 public:
  using Clock = timeval (*)();

  // Reads the clock at once when `updateNow` is true; otherwise the time is the epoch until
  // update_timeofday() is called.
  explicit fastGettimeofday(bool updateNow);

  // Reads the clock into m_curr_timeval and m_curr_localtime.
  void update_timeofday();

  // "HH:MM:SS.mmm" (12 characters) and "YYYY/MM/DD" (10 characters) of the time last read, after
  // reading the clock when `update` is true. Valid until the next call on this object.
  const char* getTimestamp_HMSmS(bool update);
  const char* getTimestamp_YYYYMD(bool update);

  // Replaces the clock of every object in the process; nullptr restores gettimeofday.
  static void setClock(Clock clock);

  timeval m_curr_timeval{};
  std::tm m_curr_localtime{};

 private:
  time_t m_convertedSecond = -1;  // the second m_curr_localtime was converted for
  char m_hms[13] = {};
  char m_ymd[11] = {};
};
