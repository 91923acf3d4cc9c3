// Reads trust-list record data back for the trust tests: the records of a file by their length
// elements, and each record's elements in order, role and certificate.
#pragma once

#include <cstddef>
#include <span>
#include <utility>
#include <vector>

namespace qtftp::test {

using RecordElements = std::vector<std::pair<int, std::vector<unsigned char>>>;

inline RecordElements elementsOf(std::span<const unsigned char> record) {
  RecordElements out;
  std::size_t at = 0;
  while (at + 3 <= record.size()) {
    const std::size_t length = (std::size_t{record[at + 1]} << 8) | record[at + 2];
    if (at + 3 + length > record.size()) {
      break;
    }
    out.emplace_back(record[at], std::vector<unsigned char>(record.begin() + at + 3,
                                                            record.begin() + at + 3 + length));
    at += 3 + length;
  }
  return out;
}

inline std::vector<std::vector<unsigned char>> splitRecords(std::span<const unsigned char> data) {
  std::vector<std::vector<unsigned char>> records;
  std::size_t at = 0;
  while (at + 5 <= data.size()) {
    const std::size_t length = (std::size_t{data[at + 3]} << 8) | data[at + 4];
    if (length < 5 || at + length > data.size()) {
      break;
    }
    records.emplace_back(data.begin() + at, data.begin() + at + length);
    at += length;
  }
  return records;
}

// One record as the tests look at it.
struct RecordFacts {
  int role = -1;
  bool reduced = true;  // no subject element
  bool hasCertificate = false;
  bool hasHash = false;
  std::vector<unsigned char> der;
};

inline RecordFacts factsOf(std::span<const unsigned char> record) {
  RecordFacts f;
  for (const auto& [tag, value] : elementsOf(record)) {
    if (tag == 4 && value.size() == 2) {
      f.role = value[0] * 256 + value[1];
    } else if (tag == 3) {
      f.reduced = false;
    } else if (tag == 9) {
      f.hasCertificate = true;
      f.der = value;
    } else if (tag == 11) {
      f.hasHash = true;
    }
  }
  return f;
}

}  // namespace qtftp::test
