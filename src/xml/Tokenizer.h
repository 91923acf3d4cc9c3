// Splits a text at any of a set of delimiter characters, one token per call, empty tokens
// included. Used by the SIP text file writer and the softkey template builder; one object per
// caller, no shared state.
#pragma once

#include <string>

class Tokenizer {
 public:
  explicit Tokenizer(std::string text) : str(std::move(text)) {}

  // The next token into `out` (the text up to the next delimiter, or to the end): true; false
  // with `out` unchanged once the text is used up. An empty text gives one empty token.
  bool next(const char* delimiters, std::string& out);

 private:
  std::string str;
  std::string::size_type pos = 0;  // start of the next token; npos: used up
};
