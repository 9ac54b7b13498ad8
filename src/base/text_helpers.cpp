#include "base/text_helpers.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace kandrel {
namespace {

// What the strict number reader makes of a text: the value, or the 1-based position of the
// first character that does not fit (one past the end when the text stops too early).
struct NumberScan {
  bool Parsed = false;
  int32_t Value = 0;
  int ErrorPosition = 0;
};

int HexDigitValue(unsigned char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'F') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'f') {
    return c - 'a' + 10;
  }
  return -1;
}

// Accepts leading blanks, one sign, an optional "$" for hex and then digits up to the very end; a
// trailing blank is already an error. For "12a4" the scan stops at index 2 and reports position 3.
NumberScan ScanNumber(const ShortText<255>& text) {
  int length = text.Size();
  int index = 0;
  while (index < length && text[index] == ' ') {
    ++index;
  }
  bool negative = false;
  if (index < length && (text[index] == '+' || text[index] == '-')) {
    negative = text[index] == '-';
    ++index;
  }
  bool hex = index < length && text[index] == '$';
  if (hex) {
    ++index;
  }
  uint32_t base = hex ? 16 : 10;
  // Unsigned arithmetic: eight hex digits are taken as their 32-bit pattern.
  uint32_t magnitude = 0;
  int digits = 0;
  for (; index < length; ++index, ++digits) {
    int digit = HexDigitValue(text[index]);
    // HexDigitValue also knows letters, so the base check is what stops "A" (10) in a decimal
    // number.
    if (digit < 0 || static_cast<uint32_t>(digit) >= base) {
      break;
    }
    magnitude = magnitude * base + static_cast<uint32_t>(digit);
  }
  NumberScan scan;
  if (index < length || digits == 0) {
    scan.ErrorPosition = index + 1;
    return scan;
  }
  scan.Parsed = true;
  scan.Value = static_cast<int32_t>(negative ? 0u - magnitude : magnitude);
  return scan;
}

}  // namespace

// Only the last nine characters count, so "1234567890" gives 234567890. That bound keeps decimals
// within 32 bits and leaves room for "$" and eight hex digits: "$FFFFFFFF" gives -1. With "12a4"
// the "a" is deleted and the result is 124.
int32_t ParseNumber(ShortText<255> text) {
  constexpr int keptCharacters = 9;
  if (text.Size() > keptCharacters) {
    text.Delete(0, text.Size() - keptCharacters);
  }
  for (;;) {
    NumberScan scan = ScanNumber(text);
    if (scan.Parsed) {
      return scan.Value;
    }
    // A text that ends too early, such as blanks alone, has no character to delete and counts as
    // 0. Otherwise each round shortens the text by one, so the loop ends.
    if (text.Size() <= 1 || scan.ErrorPosition > text.Size()) {
      return 0;
    }
    text.Delete(scan.ErrorPosition - 1, 1);
  }
}

ShortText<255> NumberToText(int32_t value, uint8_t width) {
  std::string digits = std::to_string(value);
  // The width is a minimum: 42 at width 5 gets three leading blanks, while a longer number is kept
  // whole.
  if (digits.size() < width) {
    digits.insert(0, width - digits.size(), ' ');
  }
  return ShortText<255>(digits);
}

unsigned char UpperCaseChar(unsigned char character) {
  return character >= 'a' && character <= 'z' ? static_cast<unsigned char>(character - 0x20)
                                              : character;
}

ShortText<255> UpperCaseText(ShortText<255> text) {
  for (int i = 0; i < text.Size(); ++i) {
    text[i] = UpperCaseChar(text[i]);
  }
  return text;
}

ShortText<255> Blanks(uint8_t count) {
  return RepeatChar(' ', count);
}

ShortText<255> RepeatChar(unsigned char character, uint8_t count) {
  ShortText<255> text;
  // A count of at most 255 always fits the text's 255 bytes.
  std::memset(text.Chars, character, count);
  text.Length = count;
  return text;
}

ShortText<255> CutKeepingExtension(std::string_view name, int limit) {
  limit = std::clamp(limit, 0, ShortText<255>::Capacity());
  if (name.size() <= static_cast<size_t>(limit)) {
    return name;
  }
  size_t dot = name.rfind('.');
  size_t extension = dot == std::string_view::npos ? 0 : name.size() - dot;
  // A leading dot makes a hidden name, not an extension; a long tail is no extension either.
  if (dot == 0 || extension > static_cast<size_t>(MaxKeptExtension) ||
      extension >= static_cast<size_t>(limit)) {
    extension = 0;
  }
  ShortText<255> cut(name.substr(0, static_cast<size_t>(limit) - extension));
  cut += name.substr(name.size() - extension);
  return cut;
}

ShortText<32> GroupedNumber(int64_t value) {
  // Digits gathered from the right; the magnitude is taken unsigned so that no value wraps.
  uint64_t magnitude = value < 0 ? 0 - static_cast<uint64_t>(value) : static_cast<uint64_t>(value);
  // The longest result has 19 digits, 6 dots and a sign, 26 characters in all. For -1234567 the
  // buffer holds "765.432.1-", which is then read backwards as "-1.234.567".
  char reversed[32];
  int length = 0;
  int digits = 0;
  do {
    if (digits > 0 && digits % 3 == 0) {
      reversed[length++] = '.';
    }
    reversed[length++] = static_cast<char>('0' + magnitude % 10);
    magnitude /= 10;
    ++digits;
  } while (magnitude != 0);
  if (value < 0) {
    reversed[length++] = '-';
  }
  ShortText<32> text;
  while (length > 0) {
    text.Append(std::string_view(&reversed[--length], 1));
  }
  return text;
}

}  // namespace kandrel
