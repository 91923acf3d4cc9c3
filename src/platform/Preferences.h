// The platform's preferences store: named hives of key = value settings, one small text file
// per hive under the platform's configuration folder (through platformPath, so QTFTP_ROOT
// moves it). Read by the trace settings, the database layer (connection strings) and the
// authentication library. A Preferences object is used by one thread at a time.
#pragma once

#include <map>
#include <string>

namespace vxm::util {

// Every failure of the store: a missing or unreadable hive, a malformed line, a failed save.
class PreferencesException {
 public:
  explicit PreferencesException(std::string text) : text(std::move(text)) {}
  const char* what() const noexcept { return text.c_str(); }

  std::string text;
};

class Preferences {
 public:
  enum Subsystem { PLATFORM = 0 };

  // Opens the hive `name` of `subsystem` and reads it. Throws PreferencesException when the
  // hive's file is missing, unreadable or malformed (the text names the file and the cause).
  Preferences(int subsystem, const std::string& name);

  // Creates an empty hive in memory (nothing is read); save() writes it.
  static Preferences create(int subsystem, const std::string& name);

  // The value of `key`, or `defaultValue` when the hive has no such key.
  std::string get(const std::string& key, const std::string& defaultValue) const;
  bool contains(const std::string& key) const;

  void set(const std::string& key, const std::string& value);

  // Writes the hive atomically (a temporary file renamed over the old one), mode 0600 since a
  // hive may hold connection strings with credentials. Throws PreferencesException on failure.
  void save() const;

  // Where the hive of `name` lives: /usr/local/platform/conf/preferences/<name>.conf (mapped).
  static std::string hivePath(int subsystem, const std::string& name);

 private:
  struct NoLoad {};
  Preferences(int subsystem, const std::string& name, NoLoad);
  void load();

  std::string m_path;
  std::map<std::string, std::string> m_values;
};

}  // namespace vxm::util
