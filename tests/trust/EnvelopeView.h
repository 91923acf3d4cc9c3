// Reads an envelope back for the trust tests: its elements by tag (groups opened), the header
// length, the signed bytes a verifier digests (header without the signature element, then the
// content) and the content.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

namespace qtftp::test {

// readEnvelope fills every field; elements keeps each occurrence of a tag, top-level and nested
// alike, so repeated or nested tags all stay in the map.
struct EnvelopeView {
  // Members of a group sit beside the group's own entry, keyed only by tag, so a lookup cannot
  // tell at which depth an element was found.
  std::multimap<int, std::vector<unsigned char>> elements;
  std::size_t headerLength = 0;
  // Stays 0, with signatureElementLength 0, when the header has no top-level element 12; the
  // signedBytes loop keys on the length for that case.
  std::size_t signatureAt = 0;  // offset of element 12
  std::size_t signatureElementLength = 0;
  std::vector<unsigned char> signedBytes;
  std::vector<unsigned char> content;

  // Returns one element with the tag, or a static empty vector when there is none, so an absent
  // element compares equal to an empty value.
  const std::vector<unsigned char>& one(int tag) const {
    static const std::vector<unsigned char> kNone;
    auto it = elements.find(tag);
    return it == elements.end() ? kNone : it->second;
  }
  bool has(int tag) const { return elements.count(tag) != 0; }
};

// Tags whose value is itself a sequence of elements, which readElements reads again one level
// down.
inline bool isEnvelopeGroup(int tag) {
  return tag == 3 || tag == 7 || tag == 9 || tag == 16 || tag == 17 || tag == 21;
}

// Each element is a one-byte tag, a two-byte big-endian length and the value; base is the offset
// of bytes within the file, so recorded offsets are file offsets.
inline void readElements(std::span<const unsigned char> bytes, std::size_t base, EnvelopeView& view,
                         bool topLevel) {
  std::size_t at = 0;
  // Fewer than three bytes left cannot hold an element header, so such a tail is dropped.
  while (at + 3 <= bytes.size()) {
    const int tag = bytes[at];
    // Only at the top level does a 13 end the walk; inside a group that tag is read as an element.
    if (topLevel && tag == 0x0D) {
      break;  // padding
    }
    // Example: length bytes 0x01 0x00 give 256.
    const std::size_t length = (std::size_t{bytes[at + 1]} << 8) | bytes[at + 2];
    // An element that runs past the end stops the walk; the elements before it stay.
    if (at + 3 + length > bytes.size()) {
      break;
    }
    auto value = bytes.subspan(at + 3, length);
    view.elements.emplace(tag, std::vector<unsigned char>(value.begin(), value.end()));
    if (tag == 12 && topLevel) {
      view.signatureAt = base + at;
      // The span counts the three header bytes: a 256-byte signature gives 259.
      view.signatureElementLength = 3 + length;
    }
    if (isEnvelopeGroup(tag)) {
      // The group's value starts three bytes after its tag, hence base + at + 3 for the nested
      // offsets.
      readElements(value, base + at + 3, view, false);
    }
    at += 3 + length;
  }
}

inline EnvelopeView readEnvelope(const std::vector<unsigned char>& file) {
  EnvelopeView view;
  // Too short to hold the length at bytes 8 and 9: an empty view.
  if (file.size() < 10) {
    return view;
  }
  // The announced header length, big-endian, covering signature element and padding.
  view.headerLength = (std::size_t{file[8]} << 8) | file[9];
  if (view.headerLength > file.size()) {
    return view;
  }
  // Only the header is parsed; all bytes after it are the content.
  readElements(std::span(file).first(view.headerLength), 0, view, true);
  view.content.assign(file.begin() + static_cast<std::ptrdiff_t>(view.headerLength), file.end());
  // The file minus the signature element. Example: signatureAt 50 and length 259 skip bytes 50 to
  // 308; with no signature element every byte is kept.
  for (std::size_t i = 0; i < file.size(); ++i) {
    if (view.signatureElementLength == 0 || i < view.signatureAt ||
        i >= view.signatureAt + view.signatureElementLength) {
      view.signedBytes.push_back(file[i]);
    }
  }
  return view;
}

}  // namespace qtftp::test
