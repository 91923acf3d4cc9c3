/*
 * Reads a hive file into a sorted key-to-value map, lets callers query and change that map, and
 * writes it back whole through a temporary file. The path is fixed at construction from a checked
 * hive name. The public constructor loads at once, while create() skips loading so a new hive can
 * be saved. Every failure is raised as PreferencesException.
 */
#include "platform/Preferences.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "platform/PlatformPath.h"

namespace vxm::util {

namespace {

constexpr const char* kFolder = "/usr/local/platform/conf/preferences/";

std::string trim(const std::string& text) {
  // Only spaces, tabs and carriage returns are trimmed, so files with CRLF line endings parse, and
  // an all-blank line gives "".
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) {
    return "";
  }
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

bool validKey(const std::string& key) {
  // A key must already be trimmed, so " a" is rejected rather than changed. The characters '=',
  // '#' and newlines would be misread when the file is loaded again.
  return !key.empty() && key.find_first_of("=\n\r#") == std::string::npos && trim(key) == key;
}

[[noreturn]] void fail(const std::string& what, const std::string& path, int error) {
  throw PreferencesException(what + " " + path + ": " + std::strerror(error));
}

}  // namespace

Preferences::Preferences(int subsystem, const std::string& name, NoLoad)
    : m_path(hivePath(subsystem, name)) {}

Preferences::Preferences(int subsystem, const std::string& name)
    : Preferences(subsystem, name, NoLoad{}) {
  load();
}

Preferences Preferences::create(int subsystem, const std::string& name) {
  return Preferences(subsystem, name, NoLoad{});
}

std::string Preferences::hivePath(int subsystem, const std::string& name) {
  // Only the platform subsystem exists; a hive name never leaves the preferences folder.
  if (subsystem != PLATFORM || name.empty() || name.find('/') != std::string::npos ||
      name.front() == '.') {
    throw PreferencesException("invalid preferences hive \"" + name + "\" of subsystem " +
                               std::to_string(subsystem));
  }
  return platform::platformPath(std::string(kFolder) + name + ".conf");
}

void Preferences::load() {
  std::ifstream in(m_path);
  if (!in) {
    fail("cannot read preferences file", m_path, errno);
  }
  std::string line;
  // Blank and comment lines are counted too, so the number in the error is the line number in the
  // file.
  for (int number = 1; std::getline(in, line); ++number) {
    const std::string text = trim(line);
    if (text.empty() || text.front() == '#') {
      continue;
    }
    const auto eq = text.find('=');
    // "= v" is rejected for its empty key, while "k =" is accepted with an empty value.
    if (eq == std::string::npos || trim(text.substr(0, eq)).empty()) {
      throw PreferencesException("malformed line " + std::to_string(number) +
                                 " in preferences file " + m_path + " (expected key = value)");
    }
    // The split is at the first '=' only, so "a = b=c" gives key "a" and value "b=c". A later
    // duplicate key overwrites the earlier one.
    m_values[trim(text.substr(0, eq))] = trim(text.substr(eq + 1));
  }
  // The loop ends at end of file by setting failbit. Only badbit marks a real read error.
  if (in.bad()) {
    fail("cannot read preferences file", m_path, errno);
  }
}

std::string Preferences::get(const std::string& key, const std::string& defaultValue) const {
  const auto it = m_values.find(key);
  return it == m_values.end() ? defaultValue : it->second;
}

bool Preferences::contains(const std::string& key) const { return m_values.count(key) != 0; }

void Preferences::set(const std::string& key, const std::string& value) {
  // Values may contain '=' or '#', because load splits at the first '=' and only a line starting
  // with '#' is a comment.
  if (!validKey(key) || value.find_first_of("\n\r") != std::string::npos) {
    throw PreferencesException("invalid preferences entry \"" + key + "\" for " + m_path);
  }
  m_values[key] = value;
}

void Preferences::save() const {
  std::ostringstream text;
  // The map writes keys sorted, so comments and the order of the loaded file are not kept.
  for (const auto& [key, value] : m_values) {
    text << key << " = " << value << '\n';
  }
  const std::string body = text.str();
  const std::string temporary = m_path + ".tmp";
  const int fd =
      ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) {
    fail("cannot write preferences file", temporary, errno);
  }
  const ssize_t written = ::write(fd, body.data(), body.size());
  const int writeError = errno;
  // A short write or a failed fsync removes the temporary file and reports EIO. A failed write
  // reports the errno it left.
  if (written != static_cast<ssize_t>(body.size()) || ::fsync(fd) != 0) {
    ::close(fd);
    ::unlink(temporary.c_str());
    fail("cannot write preferences file", temporary, written < 0 ? writeError : EIO);
  }
  ::close(fd);
  // The rename replaces the old file in one step, so a reader sees either the old hive or the new
  // one. On failure, the temporary file is removed.
  if (std::rename(temporary.c_str(), m_path.c_str()) != 0) {
    const int error = errno;
    ::unlink(temporary.c_str());
    fail("cannot replace preferences file", m_path, error);
  }
}

}  // namespace vxm::util
