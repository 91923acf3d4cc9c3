// For the few places that must build SQL text from data (docs/design.md §7): the text with every
// single quote doubled, ready to stand between two quotes of a literal. Statements of our own
// bind parameters instead (dbl::Connector::prepareStatement). Any thread.
#pragma once

#include <string>
#include <string_view>

namespace dbl::util {

inline std::string sqlQuote(std::string_view text) {
  std::string quoted;
  quoted.reserve(text.size());
  for (const char c : text) {
    if (c == '\0') {
      continue;  // a NUL would end the statement text early
    }
    quoted += c;
    if (c == '\'') {
      quoted += '\'';
    }
  }
  return quoted;
}

}  // namespace dbl::util
