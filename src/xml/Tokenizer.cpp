// The tokenizer's one step.
#include "xml/Tokenizer.h"

// Cuts the token from pos up to the next delimiter, where a null delimiter set means none, and
// moves pos past that delimiter, or to npos at the end; so "a," gives "a" and then one empty
// token.
bool Tokenizer::next(const char* delimiters, std::string& out) {
  if (pos == std::string::npos) {
    return false;
  }
  const std::string::size_type end =
      str.find_first_of(delimiters != nullptr ? delimiters : "", pos);
  out = str.substr(pos, end == std::string::npos ? std::string::npos : end - pos);
  pos = end == std::string::npos ? std::string::npos : end + 1;
  return true;
}
