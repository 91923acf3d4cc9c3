// Word splitting for the HTTP message parser.
#include "http/string_tok_iterator.h"

#include <utility>

// A null separator becomes the empty set. With it, find_next yields the whole text as one word:
// find_first_not_of finds 0, and find_first_of finds no separator.
string_tok_iterator::string_tok_iterator(std::string text, const char* sep)
    : separator(sep != nullptr ? sep : ""), str(std::move(text)) {
  find_next();
}

std::string string_tok_iterator::operator*() const {
  if (start >= str.size()) {
    return {};
  }
  return str.substr(start, end - start);
}

string_tok_iterator& string_tok_iterator::operator++() {
  find_next();
  return *this;
}

string_tok_iterator string_tok_iterator::operator++(int) {
  string_tok_iterator before(*this);
  find_next();
  return before;
}

// Each search starts at `end`, just past the previous word. Once no word is left, all three
// members are reset, so the iterator compares equal to a default-built end iterator.
void string_tok_iterator::find_next() {
  const std::size_t first =
      end < str.size() ? str.find_first_not_of(separator, end) : std::string::npos;
  if (first == std::string::npos) {
    start = 0;
    end = 0;
    str.clear();
    return;
  }
  start = first;
  const std::size_t next = str.find_first_of(separator, start);
  // Without a following separator the word runs past the text; operator* clips it.
  end = next != std::string::npos ? next : start + str.size();
}

// Setting `end` past the text makes the next find_next take its run-out branch.
std::string string_tok_iterator::get_remaining_str() {
  std::string rest = start < str.size() ? str.substr(start) : std::string();
  end = str.size() + 1;
  return rest;
}

// The whole text is compared, so iterators over different texts differ even at the same offsets.
bool string_tok_iterator::operator==(const string_tok_iterator& other) const {
  return str == other.str && start == other.start && end == other.end;
}
