// Change-record reader; see CDBString.h. Its unescaping differs from the record codec on
// purpose: only &lt; &gt; &amp;, each replaced until none is left.
#include "imdb/CDBString.h"

#include "platform/AsciiCase.h"

namespace {

const char kNotFound[] = "<notfound>";

// Each search restarts from the front, so a replacement that forms `from` again is replaced as
// well: "&amp;amp;" becomes "&amp;" and then "&".
void unescapeRepeatedly(std::string& value, const std::string& from, const std::string& to) {
  for (size_t pos = value.find(from); pos != std::string::npos; pos = value.find(from)) {
    value.replace(pos, from.size(), to);
  }
}

// `&amp;` is undone last, so "&amp;lt;" ends as "&lt;" and not as "<".
std::string unescape(std::string value) {
  unescapeRepeatedly(value, "&lt;", "<");
  unescapeRepeatedly(value, "&gt;", ">");
  unescapeRepeatedly(value, "&amp;", "&");
  return value;
}

}  // namespace

std::string CDBString::getValue(const std::string& tag, unsigned iStart) const {
  const std::string open = "<" + tag + ">";
  const size_t begin = find(open, iStart);
  if (begin == npos) {
    return kNotFound;
  }
  // The closing tag is searched from iStart, not from after the opening tag. A closing tag that
  // comes first makes end < from, and the rest of the text is returned.
  const size_t end = find("</" + tag + ">", iStart);
  if (end == npos) {
    return "";
  }
  const size_t from = begin + open.size();
  if (end < from) {
    return substr(from);
  }
  return substr(from, end - from);
}

std::string CDBString::getOldValue(const std::string& tag) const {
  const size_t old = find("<old>");
  if (old == npos) {
    return "";
  }
  // 5 is the length of "<old>", so the search starts just past it.
  std::string value = getValue(tag, static_cast<unsigned>(old + 5));
  return value == kNotFound ? std::string() : unescape(value);
}

std::string CDBString::getNewValue(const std::string& tag) const {
  const size_t part = find("<new>");
  if (part == npos) {
    return "";
  }
  std::string value = getValue(tag, static_cast<unsigned>(part + 5));
  // A tag missing after "<new>" falls back to the old value. A record without "<new>" at all gives
  // an empty string instead.
  if (value == kNotFound) {
    return getOldValue(tag);
  }
  return unescape(value);
}

// Searched from the record's start and not unescaped. A missing tag gives "<notfound>", which
// lowercasing leaves as it is.
std::string CDBString::getTable() const { return platform::asciiLower(getValue("table", 0)); }
