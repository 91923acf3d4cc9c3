// Bounded appends of the dump-data buffer: texts are cut at the room, decimal numbers that do
// not fit whole with their padding mark the buffer full, hex digits are cut one by one.
#include "runtime/SdlDumpDataBuffer.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "runtime/SdlProcessId.h"

namespace {

constexpr char kHexDigits[] = "0123456789abcdef";

// The decimal texts of 0 to 999, built once.
struct DigitArray {
  // Built on the first call to digits() as a function-local static, then reused.
  DigitArray() {
    for (int i = 0; i < 1000; ++i) {
      std::snprintf(text[i], sizeof text[i], "%d", i);
    }
  }
  char text[1000][4];
};

const DigitArray& digits() {
  static const DigitArray table;
  return table;
}

}  // namespace

// mSize is the room for characters, with one byte held back for the final NUL: size 100 gives 99.
// Both ends are zeroed, so the buffer starts as a valid empty string; a size of 0 or less touches
// nothing.
SdlDumpDataBuffer::SdlDumpDataBuffer(char* buffer, int size)
    : mHead(buffer), mBuffer(buffer), mSize(size > 0 ? static_cast<unsigned>(size - 1) : 0) {
  if (size > 0) {
    buffer[0] = '\0';
    buffer[size - 1] = '\0';
  }
}

unsigned SdlDumpDataBuffer::put(const char* text, unsigned n) {
  // put writes at most the remaining room and returns the count actually written.
  n = std::min(n, mSize);
  if (n > 0) {
    std::memcpy(mBuffer, text, n);
    update(n);
  }
  return n;
}

void SdlDumpDataBuffer::putBlanks(unsigned n) {
  n = std::min(n, mSize);
  if (n > 0) {
    std::memset(mBuffer, ' ', n);
    update(n);
  }
}

void SdlDumpDataBuffer::addData(const char* text, int len, int pad) {
  if (text == nullptr) {
    return;
  }
  // A len of 0 or less means the text is measured, with strnlen bounded by the room.
  unsigned n = len > 0 ? static_cast<unsigned>(len) : static_cast<unsigned>(strnlen(text, mSize));
  // pad is a minimum field width: "ab" with pad 5 gets 3 blanks. If text and blanks together
  // exceed the room, the blanks are dropped and the text is cut at the room.
  unsigned blanks = pad > 0 && static_cast<unsigned>(pad) > n ? pad - n : 0;
  if (n + blanks > mSize) {
    blanks = 0;
  }
  put(text, n);
  putBlanks(blanks);
}

void SdlDumpDataBuffer::addData(const std::string& text) {
  put(text.data(), static_cast<unsigned>(std::min<size_t>(text.size(), mSize)));
}

void SdlDumpDataBuffer::addData(char c) { put(&c, 1); }

void SdlDumpDataBuffer::addData(unsigned char c, int min) {
  addData(static_cast<unsigned>(c), min);
}

void SdlDumpDataBuffer::addData(bool b) { addData(b ? 'T' : 'F'); }

void SdlDumpDataBuffer::signedToA(long long value, unsigned long long magnitude, int min,
                                  unsigned bytes) {
  // In hex mode a negative value is shown as its two's-complement bytes: a short of -1 with 2
  // bytes prints "ffff".
  if (mHex) {
    hexDump(static_cast<unsigned long long>(value), bytes, min);
    return;
  }
  if (value < 0) {
    addData('-');
    // The sign takes one column of the width: -7 with min 3 gives "-", then "07".
    --min;
  }
  uLongToA(static_cast<unsigned long>(magnitude), min);
}

void SdlDumpDataBuffer::addData(short value, int min) {
  signedToA(value, value < 0 ? 0ull - static_cast<unsigned long long>(value) : value, min, 2);
}
void SdlDumpDataBuffer::addData(unsigned short value, int min) { signedToA(value, value, min, 2); }
void SdlDumpDataBuffer::addData(int value, int min) {
  // The magnitude is computed unsigned, so INT_MIN becomes 2147483648 without signed overflow.
  signedToA(value, value < 0 ? 0ull - static_cast<unsigned long long>(value) : value, min, 4);
}
void SdlDumpDataBuffer::addData(unsigned int value, int min) { signedToA(value, value, min, 4); }
void SdlDumpDataBuffer::addData(long value, int min) {
  signedToA(value, value < 0 ? 0ull - static_cast<unsigned long long>(value) : value, min,
            sizeof(long));
}
void SdlDumpDataBuffer::addData(unsigned long value, int min) {
  if (mHex) {
    hexDump(value, sizeof(long), min);
    return;
  }
  uLongToA(value, min);
}

// The long long and double overloads ignore hex mode and width; their text is cut at the room.
void SdlDumpDataBuffer::addData(long long value) {
  char text[24];
  int n = std::snprintf(text, sizeof text, "%lld", value);
  put(text, static_cast<unsigned>(n));
}

void SdlDumpDataBuffer::addData(unsigned long long value) {
  char text[24];
  int n = std::snprintf(text, sizeof text, "%llu", value);
  put(text, static_cast<unsigned>(n));
}

void SdlDumpDataBuffer::addData(double value) {
  char text[48];
  int n = std::snprintf(text, sizeof text, "%f", value);
  // snprintf returns the length it would have written, which a large %f value can exceed; only the
  // bytes actually in text are copied.
  put(text, static_cast<unsigned>(std::min(n, static_cast<int>(sizeof text) - 1)));
}

void SdlDumpDataBuffer::addData(const void* pointer) {
  addData("0x");
  // The pointer's low 32 bits as eight digits: the column width the trace tools expect.
  std::uint32_t bits = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(pointer));
  // Eight nibbles from the top down: 0x1234 prints as "0x00001234".
  for (int shift = 28; shift >= 0; shift -= 4) {
    addData(kHexDigits[(bits >> shift) & 0xF]);
  }
}

void SdlDumpDataBuffer::addData(const SdlProcessId& pid) {
  std::string text;
  pid.printBrief(text);
  addData(text);
}

void SdlDumpDataBuffer::uLongToA(unsigned long number, int min) {
  char work[24];
  const char* text;
  unsigned n;
  // Numbers below 1000 come from the table; larger ones are built right to left into the end of
  // work.
  if (number < 1000) {
    text = digits().text[number];
    n = static_cast<unsigned>(std::strlen(text));
  } else {
    char* p = work + sizeof work;
    while (number > 0) {
      *--p = static_cast<char>('0' + number % 10);
      number /= 10;
    }
    text = p;
    n = static_cast<unsigned>(work + sizeof work - p);
  }
  // Zeros pad to min: 42 with min 5 gives "00042".
  unsigned zeros = min > 0 && static_cast<unsigned>(min) > n ? min - n : 0;
  // Whole or not at all: a cut number would be misread.
  if (n + (min > 0 ? static_cast<unsigned>(min) : 0) >= mSize) {
    update(mSize);
    return;
  }
  std::memset(mBuffer, '0', zeros);
  update(zeros);
  put(text, n);
}

void SdlDumpDataBuffer::hexDump(unsigned long long value, unsigned bytes, int min) {
  // Zero prints as a single "0" whatever min is.
  if (value == 0) {
    addData('0');
    return;
  }
  // A nonzero min prints every byte as two digits. With min 0, leading zero bytes and the first
  // byte's zero high nibble are skipped: 0x0A05 over 2 bytes gives "a05".
  bool started = min != 0;
  for (int b = static_cast<int>(bytes) - 1; b >= 0; --b) {
    unsigned byte = static_cast<unsigned>((value >> (8 * b)) & 0xFF);
    if (!started && byte == 0) {
      continue;
    }
    if (started || (byte >> 4) != 0) {
      addData(kHexDigits[byte >> 4]);
    }
    addData(kHexDigits[byte & 0xF]);
    started = true;
  }
}

// Two hex digits per byte with a space every four bytes (6 bytes give "00112233 4455"); returns
// len even when the room cut the output short.
int SdlDumpDataBuffer::addRawData(const unsigned char* buffer, int len) {
  for (int i = 0; i < len; ++i) {
    if (i != 0 && i % 4 == 0) {
      addData(' ');
    }
    addData(kHexDigits[buffer[i] >> 4]);
    addData(kHexDigits[buffer[i] & 0xF]);
  }
  return len;
}

void SdlDumpDataBuffer::addAsciiData(const char* text, int len) {
  // Non-printable bytes show as '.', and the loop stops once the room is gone.
  for (int i = 0; i < len && mSize > 0; ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    addData(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : '.');
  }
}

// Ends the line with an optional newline and a NUL, then steps past the NUL so that the next line
// starts right after it.
void SdlDumpDataBuffer::terminateLine(bool addNewLine) {
  auto putNul = [this] {
    *mBuffer = '\0';
    ++mBuffer;
    ++mCount;
  };
  // With two or more bytes of room, the newline and the NUL both fit after the text.
  if (mSize >= 2) {
    if (addNewLine) {
      addData('\n');
    }
    putNul();
    --mSize;
    return;
  }
  // With one byte of room, a wanted newline replaces the last written character.
  if (mSize == 1) {
    if (addNewLine) {
      if (mCount >= 1) {
        backup(1);
      }
      addData('\n');
      if (mSize > 0) {
        putNul();
        --mSize;
      } else {
        // The byte kept at construction for the NUL.
        *mBuffer = '\0';
      }
    } else {
      putNul();
      --mSize;
    }
    return;
  }
  // No room: the last characters give way to the ending.
  if (addNewLine) {
    // Fewer than two written characters leave nothing to give way, so the line is not ended.
    if (mCount < 2) {
      return;
    }
    backup(2);
    addData('\n');
    putNul();
    --mSize;
  } else {
    if (mCount == 0) {
      return;
    }
    backup(1);
    putNul();
    --mSize;
  }
}
