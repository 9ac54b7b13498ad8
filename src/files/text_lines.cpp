/*
 * Turns the bytes of a text file into code page 437 lines in three steps. ReadRawLines collects
 * the lines, HoldsUtf8 judges all of them together, and the LineInCodePage functions convert one
 * line at a time with that verdict as their utf8 argument.
 */
#include "files/text_lines.h"

#include <algorithm>

#include "platform/cp437.h"

namespace kandrel {
namespace {

constexpr std::string_view ByteOrderMark = "\xEF\xBB\xBF";

/// A line cut at the byte limit may end inside a UTF-8 sequence; that piece goes.
std::string_view WithoutCutSequence(std::string_view line) {
  if (line.size() < MaxLineBytes) {
    return line;
  }
  // Walks back over at most three continuation bytes to the lead byte and compares the length it
  // announces with the bytes present. A 1020-byte line ending in E2 82 stops at back = 2 with
  // length 3, so 1018 bytes stay.
  for (size_t back = 1; back <= 3 && back <= line.size(); ++back) {
    auto byte = static_cast<unsigned char>(line[line.size() - back]);
    if ((byte & 0xC0) != 0x80) {
      size_t length = byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : byte >= 0xC0 ? 2 : 1;
      return length > back ? line.substr(0, line.size() - back) : line;
    }
  }
  return line;
}

}  // namespace

std::vector<std::string> ReadRawLines(TextFile& file) {
  std::vector<std::string> lines;
  std::string line;
  while (!TextFileEnd(file)) {
    ReadTextBytes(file, line, MaxLineBytes);
    if (lines.empty() && line.starts_with(ByteOrderMark)) {
      line.erase(0, ByteOrderMark.size());
    }
    lines.push_back(line);
  }
  return lines;
}

bool HoldsUtf8(const std::vector<std::string>& lines) {
  bool beyondAscii = false;
  for (const std::string& line : lines) {
    // One invalid line decides for the whole file; a pure ASCII file also gives false, which
    // changes nothing because its bytes are the same in code page 437.
    if (!platform::cp437::IsUtf8(WithoutCutSequence(line))) {
      return false;
    }
    beyondAscii = beyondAscii || std::any_of(line.begin(), line.end(), [](char c) {
                    return static_cast<unsigned char>(c) >= 0x80;
                  });
  }
  return beyondAscii;
}

std::optional<ShortText<255>> LineInCodePage(std::string_view line, bool utf8) {
  if (!utf8) {
    return ShortText<255>(line);
  }
  std::optional<std::string> converted = platform::cp437::FromUtf8(WithoutCutSequence(line));
  if (!converted) {
    return std::nullopt;
  }
  return ShortText<255>(*converted);
}

ShortText<255> LineInCodePageLossy(std::string_view line, bool utf8) {
  if (!utf8) {
    return ShortText<255>(line);
  }
  return ShortText<255>(platform::cp437::FromUtf8Lossy(WithoutCutSequence(line), '?'));
}

}  // namespace kandrel
