// Shared by the encoding tests: an input drive I: and an output drive O: on temporary host
// folders, the chosen file set up as the picker leaves it, the generated files read back as
// lines, and small decoders of both encodings that know nothing of the program's code.
#pragma once

#include <gtest/gtest.h>
#include <utime.h>

#include <cstdint>
#include <ctime>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "driver/program.h"
#include "message/chosen_file.h"
#include "message/encoding_kind.h"
#include "message/source_header.h"
#include "platform/dos.h"
#include "platform/drives.h"
#include "platform/pc.h"
#include "support/program_folder.h"
#include "support/random_bytes.h"
#include "support/temp_folder.h"
#include "ui/file_picker.h"
#include "ui/send_dialog.h"

namespace kandrel::test_support {

inline void ResetAll() {
  ResetEverything();
  EncodingKind = EncNone;
}

/// The lines of a generated file; fails the test when a line does not end with CR LF or a
/// lone CR or LF stands inside one.
inline std::vector<std::string> SplitLines(const std::string& text) {
  std::vector<std::string> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "the file does not end with CR LF";
      break;
    }
    std::string line = text.substr(start, end - start);
    if (line.find_first_of("\r\n") != std::string::npos) {
      ADD_FAILURE() << "a lone CR or LF in line '" << line << "'";
    }
    lines.push_back(line);
    start = end + 2;
  }
  return lines;
}

/// A UUencode body line back to its bytes: the length character and groups of four.
inline std::string DecodeUueLine(const std::string& line) {
  auto value = [](char c) { return (static_cast<unsigned char>(c) - 32) & 63; };
  std::string bytes;
  if (line.empty()) {
    ADD_FAILURE() << "an empty UUencode line";
    return bytes;
  }
  size_t count = static_cast<size_t>(value(line[0]));
  std::string data = line.substr(1);
  while (data.size() % 4 != 0) {
    data += '`';
  }
  for (size_t i = 0; i + 3 < data.size(); i += 4) {
    uint32_t group = (value(data[i]) << 18) | (value(data[i + 1]) << 12) |
                     (value(data[i + 2]) << 6) | value(data[i + 3]);
    bytes += static_cast<char>(group >> 16);
    bytes += static_cast<char>((group >> 8) & 0xFF);
    bytes += static_cast<char>(group & 0xFF);
  }
  if (bytes.size() < count) {
    ADD_FAILURE() << "UUencode line too short for its length character: '" << line << "'";
  }
  bytes.resize(count);
  return bytes;
}

/// Base64 text (lines already joined) back to its bytes; fails on characters outside the
/// alphabet and on padding anywhere but at the end.
inline std::string DecodeBase64(const std::string& text) {
  static const std::string alphabet =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string bytes;
  if (text.size() % 4 != 0) {
    ADD_FAILURE() << "Base64 text of " << text.size() << " characters";
    return bytes;
  }
  for (size_t i = 0; i < text.size(); i += 4) {
    uint32_t group = 0;
    int padding = 0;
    for (size_t j = 0; j < 4; ++j) {
      char c = text[i + j];
      if (c == '=') {
        ++padding;
        group <<= 6;
        continue;
      }
      size_t at = alphabet.find(c);
      if (at == std::string::npos || padding > 0) {
        ADD_FAILURE() << "bad Base64 character at " << i + j;
        return bytes;
      }
      group = (group << 6) | static_cast<uint32_t>(at);
    }
    if (padding > 0 && i + 4 != text.size()) {
      ADD_FAILURE() << "Base64 padding before the end";
    }
    bytes += static_cast<char>(group >> 16);
    if (padding < 2) {
      bytes += static_cast<char>((group >> 8) & 0xFF);
    }
    if (padding < 1) {
      bytes += static_cast<char>(group & 0xFF);
    }
  }
  return bytes;
}

/// Runs whose data ends before the part a naive count would announce last: the planned
/// count and the files written must both be `Parts`.
struct EarlyEndCase {
  const char* Name;
  uint8_t Kind;
  int32_t Size;
  int32_t MaxSize;
  int UuLineLength;
  uint16_t Parts;
};

inline const EarlyEndCase EarlyEndCases[] = {
    // The UuLine is counted in the plan but stands in no part's budget.
    {"long UuLine", EncUue, 11339, 16000, 255, 1},
    {"long UuLine at 1500", EncUue, 989, 1500, 255, 1},
    // Part 1 holds only the preamble; the one line fits part 2.
    {"Base64 budget of 86", EncBase64, 53, 200, 0, 2},
    // The short line and the trailer stay within the 200 bytes past part 1's budget.
    {"Base64 budget of 74, the lowest", EncBase64, 1, 188, 0, 1},
    {"empty file, Base64 budget of 86", EncBase64, 0, 200, 0, 1},
};

/// Clean state with drive I: (input) and O: (output), both with long names.
class EncodeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetAll();
    Mount('I', input_, -1);
    Mount('O', output_, -1);
  }
  void TearDown() override { ResetAll(); }

  /// Program-wide values back to their start, the drives kept: for the rows of a table.
  static void ResetValues() {
    ResetProgramState();
    EncodingKind = EncNone;
  }

  static void Mount(char letter, const TempFolder& folder, int64_t freeBytes) {
    platform::drives::DriveProperties properties;
    properties.HostFolder = folder.Path();
    properties.LongNames = true;
    properties.FreeBytes = freeBytes;
    platform::drives::MountDrive(letter, properties);
  }

  /// Writes the file on I: and sets the values the picker leaves for it.
  void Choose(const std::string& name, const std::string& bytes) {
    input_.Write(name, bytes);
    SourceDir = "I:\\" + name;
    SourceFileName = name;
    SourceFileSize = static_cast<int32_t>(bytes.size());
    SourceFileRealSize = static_cast<int64_t>(bytes.size());
  }

  /// The settings, dialog and source header values of a run.
  static void Configure(uint8_t kind, int32_t maxSize) {
    EncodingKind = kind;
    MaxSize = maxSize;
    AutoexecDir = "O:\\";
    Recipient = "Kai Muster";
    Subject = "Fotos - TEST.ZIP";
  }

  /// Dates the last change of a file on I: to 25 August 1997, 12:00:00 local time.
  void DateTo1997(const std::string& name) const {
    tm local{};
    local.tm_year = 97;
    local.tm_mon = 7;
    local.tm_mday = 25;
    local.tm_hour = 12;
    local.tm_isdst = -1;
    utimbuf times{mktime(&local), mktime(&local)};
    ASSERT_EQ(utime(input_.Host(name).c_str(), &times), 0);
  }

  /// KND1.MSG, KND2.MSG, ... as far as they go.
  std::vector<std::string> Parts() const {
    std::vector<std::string> parts;
    for (int n = 1; output_.Exists("KND" + std::to_string(n) + ".MSG"); ++n) {
      parts.push_back(output_.Read("KND" + std::to_string(n) + ".MSG"));
    }
    return parts;
  }

  TempFolder input_;
  TempFolder output_;
};

}  // namespace kandrel::test_support
