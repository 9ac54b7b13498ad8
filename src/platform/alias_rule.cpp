/*
 * Picks the 8.3 alias for a long file name. AssignAlias returns the upper-cased name when it is
 * already a valid short name and free; otherwise BasisOf cuts it to a base and an extension, and
 * NumberedAlias adds ~1, ~2 and so on until isTaken reports a free one. No state is kept here:
 * what the folder has handed out comes in through isTaken and the optional nextNumber map.
 */
#include "platform/alias_rule.h"

#include <algorithm>

#include "platform/cp437.h"

namespace kandrel::platform::drives {

namespace {

bool AllShortNameBytes(std::string_view part) {
  return std::all_of(part.begin(), part.end(),
                     [](char c) { return IsShortNameByte(static_cast<uint8_t>(c)); });
}

struct AliasBasis {
  std::string Base;
  std::string Extension;
  // Neither part can hold a dot, since CleanAliasPart turns it into '_', so different bases never
  // share a key.
  std::string Key() const { return Base + '.' + Extension; }
};

std::string CleanAliasPart(std::string_view part, size_t limit) {
  std::string out;
  for (char c : part) {
    if (out.size() == limit) {
      break;
    }
    // Blanks vanish without using up the limit: "MY LONG NAME" cut to 8 becomes MYLONGNA.
    if (c == ' ') {
      continue;
    }
    out += IsShortNameByte(static_cast<uint8_t>(c)) ? c : '_';
  }
  return out;
}

// Skips leading dots, then splits at the last dot left: archive.tar.gz gives ARCHIVE_ and GZ, and
// .bashrc gives BASHRC without an extension.
AliasBasis BasisOf(std::string_view name) {
  std::string upper = UpperAscii(name);
  size_t start = upper.find_first_not_of('.');
  std::string_view rest =
      start == std::string::npos ? std::string_view() : std::string_view(upper).substr(start);
  size_t lastDot = rest.rfind('.');
  std::string_view base = rest.substr(0, lastDot);
  std::string_view extension =
      lastDot == std::string_view::npos ? std::string_view() : rest.substr(lastDot + 1);
  return {CleanAliasPart(base, 8), CleanAliasPart(extension, 3)};
}

std::string NumberedAlias(const AliasBasis& basis, int number) {
  // Built by insert: GCC 12 at -O2 takes "~" + std::to_string() for an overlapping copy.
  std::string tail = std::to_string(number);
  tail.insert(tail.begin(), '~');
  // Base and tail share eight characters: ~1 leaves room for six, so LONGFILE becomes LONGFI~1,
  // and ~10 leaves five.
  size_t keep = tail.size() >= 8 ? 0 : 8 - tail.size();
  std::string alias = basis.Base.substr(0, keep) + tail;
  if (!basis.Extension.empty()) {
    alias += '.' + basis.Extension;
  }
  return alias;
}

}  // namespace

std::string MakeAlias(std::string_view name,
                      const std::function<bool(const std::string&)>& isTaken) {
  return AssignAlias(name, false, isTaken, nullptr);
}

std::string UpperAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    c = UpperAsciiChar(c);
  }
  return out;
}

bool IsShortNameByte(uint8_t c) {
  return c == 0x21 || (c >= 0x23 && c <= 0x29) || c == 0x2D || (c >= 0x30 && c <= 0x39) ||
         (c >= 0x40 && c <= 0x5A) || (c >= 0x5E && c <= 0x60) || c == 0x7B || c == 0x7D ||
         c == 0x7E || c >= 0x80;
}

bool IsValidShortName(std::string_view upper) {
  size_t dot = upper.find('.');
  std::string_view base = upper.substr(0, dot);
  if (base.empty() || base.size() > 8 || !AllShortNameBytes(base)) {
    return false;
  }
  if (dot == std::string_view::npos) {
    return true;
  }
  // A second dot ends up in the extension and fails there, as it is no short-name byte.
  std::string_view extension = upper.substr(dot + 1);
  return !extension.empty() && extension.size() <= 3 && AllShortNameBytes(extension);
}

bool QualifiesAsLongName(std::string_view name) {
  // DOS drops a name's trailing dots and blanks, so such a name would reach another file.
  if (!name.empty() && (name.back() == '.' || name.back() == ' ')) {
    return false;
  }
  for (char c : name) {
    // Where char is signed, bytes from 80h up would otherwise compare as below 20h.
    auto byte = static_cast<uint8_t>(c);
    if (byte < 0x20 || byte == '"' || byte == '*' || byte == '/' || byte == ':' || byte == '<' ||
        byte == '>' || byte == '?' || byte == '\\' || byte == '|') {
      return false;
    }
  }
  return true;
}

std::optional<std::string> LongNameOfHostName(std::string_view hostName) {
  std::optional<std::string> converted = cp437::FromUtf8(hostName);
  // QualifiesAsLongName accepts an empty name, so emptiness is tested here.
  if (!converted || converted->empty() || !QualifiesAsLongName(*converted)) {
    return std::nullopt;
  }
  return converted;
}

std::string AssignAlias(std::string_view name, bool inexact,
                        const std::function<bool(const std::string&)>& isTaken,
                        std::unordered_map<std::string, int>* nextNumber) {
  std::string upper = UpperAscii(name);
  if (!inexact && IsValidShortName(upper) && !isTaken(upper)) {
    return upper;
  }
  AliasBasis basis = BasisOf(name);
  int number = 1;
  int* hint = nullptr;
  if (nextNumber != nullptr) {
    // A new basis gets the value 0, which the next line raises to 1. After LONGFI~1 the entry is
    // 2, so the next name of that basis skips the first test.
    hint = &(*nextNumber)[basis.Key()];
    number = std::max(*hint, 1);
  }
  std::string alias = NumberedAlias(basis, number);
  // The tail ~9999999 fills all eight characters, so counting stops there.
  while (isTaken(alias) && number < 9'999'999) {
    alias = NumberedAlias(basis, ++number);
  }
  if (hint != nullptr) {
    *hint = number + 1;
  }
  return alias;
}

}  // namespace kandrel::platform::drives
