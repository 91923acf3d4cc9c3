// The word tokenizer of the HTTP message parser: an input iterator over the words of a text,
// where every character of a separator set separates on its own and runs of separators count as
// one. A default-built iterator is the end; an iterator that runs out of words equals it.
// Used by http_header_data; belongs to the one thread that made it.
#pragma once

#include <cstddef>
#include <string>

class string_tok_iterator {
 public:
  // Copies the text and moves to its first word.
  string_tok_iterator(std::string text, const char* separator);
  // The end iterator.
  string_tok_iterator() = default;
  string_tok_iterator(const string_tok_iterator&) = default;
  string_tok_iterator& operator=(const string_tok_iterator&) = default;

  // The current word (clipped at the end of the text).
  std::string operator*() const;
  string_tok_iterator& operator++();
  string_tok_iterator operator++(int);
  void find_next();
  // The text from the current word to the end; the next find_next then runs out.
  std::string get_remaining_str();

  bool operator==(const string_tok_iterator& other) const;
  bool operator!=(const string_tok_iterator& other) const { return !(*this == other); }

 private:
  std::string separator;
  std::string str;
  std::size_t start = 0;
  std::size_t end = 0;
};
