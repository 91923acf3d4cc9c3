// authenticationUtils: the shared helpers of the user-authentication library: escaping of values
// put into LDAP distinguished names and search filters, Latin-1 to UTF-8 conversion, trimming,
// and the library's alarm channel to the event log (catalog "DIVEzizaDarizor"). Everything but
// logInit, logCleanup and authlog works only on the caller's buffers, on any thread; logInit and
// logCleanup run on one thread while no authlog runs.
#pragma once

#include <string>

class authenticationUtils {
 public:
  // Longest value the escaping operations take.
  static constexpr int kMaxEscapeSource = 1024;
  // Longest text convertLatinToUTF8 converts (longer ones stay as they are).
  static constexpr int kMaxLatinText = 255;

  virtual ~authenticationUtils() = default;

  // Converts `str` in place; the buffer must hold twice its length plus one.
  static void convertLatinToUTF8(char* str);
  // RFC 4514 escaping of an attribute value of a DN into `dest` (2n+1 bytes). 1, or -1 when
  // `src` is longer than 1024 characters (dest untouched).
  static int escapeLDAPSpecialChars(const char* src, char* dest);
  // RFC 4515 escaping of a value of a search filter into `dest` (3n+1 bytes). 1, or -1 when
  // `src` is longer than 1024 characters (dest untouched).
  static int escapeLDAPSpecialCharsForFilter(const char* src, char* dest);
  // Removes leading and trailing tabs and spaces in place.
  static void strtrim(char* str);

  // Raises `alarm` of the catalog with one string parameter; nothing when logInit has not run.
  static void authlog(const std::string& alarm, const std::string& param, const char* value);
  static void logInit();
  static void logCleanup();
};
