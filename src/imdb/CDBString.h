// Reads single values out of a change record's text without building a record object: used by
// the change-notification path and the alarm settings. The record text is the string itself;
// it is read, never changed, by the one thread that owns the object.
#pragma once

#include <string>

class CDBString : public std::string {
 public:
  CDBString() = default;
  CDBString(const char* text) : std::string(text) {}         // NOLINT: implicit like a string
  CDBString(const std::string& text) : std::string(text) {}  // NOLINT
  CDBString(const CDBString&) = default;
  CDBString& operator=(const CDBString&) = default;
  virtual ~CDBString() = default;

  // As stored; "<notfound>" without the opening tag, empty without the closing one.
  std::string getValue(const std::string& tag, unsigned iStart) const;
  std::string getOldValue(const std::string& tag) const;
  std::string getNewValue(const std::string& tag) const;
  std::string getTable() const;
};
