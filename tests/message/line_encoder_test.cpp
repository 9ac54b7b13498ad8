/*
 * Runs EncodeLine over small input files and checks the message text it writes, the budget it
 * hands back and the program-wide values it leaves. Start opens both files and empties the input
 * buffer, then a test calls EncodeLine until the budget reaches zero, the sign that the part has
 * ended. Finish closes both files before the text is read back. InputPos, InputFill and
 * SourceFileSize live outside the job and carry over from call to call, so each run has to begin
 * with Start.
 */
#include "message/line_encoder.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "base/run_state.h"
#include "files/data_file.h"
#include "files/message_file.h"
#include "message/chosen_file.h"
#include "message/encode_fixture.h"
#include "message/encoding_kind.h"
#include "screen/dialog_colors.h"
#include "screen/notice_box.h"
#include "screen/window_stack.h"
#include "support/screen_reader.h"
#include "ui/file_picker.h"
#include "ui/send_dialog.h"

namespace kandrel {
namespace {

using test_support::SplitLines;

// The encoder puts one more CR LF behind the trailer, so this one shows up as three lines in the
// output: the grave accent, "end" and an empty line.
constexpr std::string_view UueTrailer = "`\r\nend\r\n";
constexpr std::string_view Base64Trailer = "-----";

class LineEncoderTest : public test_support::EncodeTest {
 protected:
  /// Opens the input (claimed to hold `claimedSize` bytes) and the output file.
  void Start(uint8_t kind, const std::string& bytes, int64_t claimedSize = -1) {
    input_.Write("DATA.BIN", bytes);
    // With nothing pending, the first EncodeLine has to read from the file instead of using bytes
    // of an earlier run.
    InputPos = 0;
    InputFill = 0;
    EncodingKind = kind;
    // SourceFileSize counts down as chunks are read, while TotalSize keeps the starting value. A
    // claim above the real size provokes a short read.
    SourceFileSize = static_cast<int32_t>(claimedSize < 0 ? bytes.size() : claimedSize);
    job_.TotalSize = SourceFileSize;
    job_.Trailer = kind == EncUue ? UueTrailer : Base64Trailer;
    OpenFile(job_.InputFile, "I:\\DATA.BIN", OpenRead);
    ASSERT_EQ(LastIoResult, 0);
    OpenMessageFile(job_.PartFile, "O:\\OUT.MSG", OpenCreate);
    ASSERT_EQ(LastIoResult, 0);
  }

  /// Lines until the encoder ends the part; returns the message file's text.
  std::string EncodeAll() {
    // The budget is far larger than the text of these files, so only the end of the data can bring
    // it to zero. The limit on calls stops a loop that would never end.
    int32_t budget = 1 << 30;
    int calls = 0;
    while (budget >= LineTables.InBytes[EncodingKind] && calls < 100000) {
      EncodeLine(job_, budget);
      ++calls;
    }
    EXPECT_EQ(budget, 0);
    return Finish();
  }

  std::string Finish() {
    CloseMessageFile(job_.PartFile);
    CloseFile(job_.InputFile);
    return output_.Read("OUT.MSG");
  }

  EncodeJob job_;
};

TEST_F(LineEncoderTest, ShortFilesGiveTheirLineAndTheTrailer) {
  struct Case {
    uint8_t kind;
    std::string bytes;
    std::string expected;
  };
  // "A" is 0x41, whose bits give the six-bit values 16 and 16: "00" in UUencode behind the length
  // character "!", "QQ" in Base64. UUencode leaves the missing characters of the last group out,
  // Base64 fills them with "=".
  const Case cases[] = {
      {EncUue, "A", "!00\r\n`\r\nend\r\n\r\n"},
      {EncBase64, "A", "QQ==\r\n-----\r\n"},
      {EncUue, "ab", "\"86(\r\n`\r\nend\r\n\r\n"},
      {EncBase64, "ab", "YWI=\r\n-----\r\n"},
      {EncUue, "abc", "#86)C\r\n`\r\nend\r\n\r\n"},
      {EncBase64, "abc", "YWJj\r\n-----\r\n"},
      // Zero values become the grave accent; a full line has the length character "M".
      {EncUue, std::string(45, '\0'), "M" + std::string(60, '`') + "\r\n`\r\nend\r\n\r\n"},
      // A full last line gets no padding.
      {EncBase64, std::string(54, '\0'), std::string(72, 'A') + "\r\n-----\r\n"},
      {EncBase64, std::string(53, '\xFF'), std::string(70, '/') + "8=\r\n-----\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " of " + std::to_string(c.bytes.size()) + " bytes");
    Start(c.kind, c.bytes);
    EXPECT_EQ(EncodeAll(), c.expected);
    EXPECT_EQ(SourceFileSize, 0);
    EXPECT_EQ(InputPos, InputFill);
  }
}

TEST_F(LineEncoderTest, EveryFileDecodesBackWithFullLinesUpToTheLast) {
  // The sizes lie around a full line (45 or 54 bytes) and around the 2048-byte chunk; 2102 is one
  // chunk and one Base64 line more.
  const size_t sizes[] = {1, 2, 44, 45, 46, 53, 54, 55, 2047, 2048, 2049, 2050, 2102, 4096, 10001};
  for (uint8_t kind : {EncUue, EncBase64}) {
    for (size_t size : sizes) {
      SCOPED_TRACE(std::to_string(kind) + " of " + std::to_string(size) + " bytes");
      std::string bytes = test_support::RandomBytes(size, static_cast<uint32_t>(size));
      Start(kind, bytes);
      std::vector<std::string> lines = SplitLines(EncodeAll());
      size_t trailerLines = kind == EncUue ? 3 : 1;
      ASSERT_GT(lines.size(), trailerLines);
      size_t bodyLines = lines.size() - trailerLines;
      size_t inBytes = LineTables.InBytes[kind];
      // Rounds up: 2050 bytes in Base64 lines of 54 make 38 lines, the last one short.
      EXPECT_EQ(bodyLines, (size + inBytes - 1) / inBytes);
      std::string decoded;
      std::string base64;
      for (size_t i = 0; i < bodyLines; ++i) {
        if (i + 1 < bodyLines) {
          // LineLen counts the CR LF that SplitLines has taken off, so a full UUencode line is 61
          // characters here and 63 in the table.
          EXPECT_EQ(lines[i].size() + 2, LineTables.LineLen[kind]) << "line " << i;
        }
        // A UUencode line carries its own length and decodes alone; Base64 lines are joined first,
        // because padding may stand only at the very end.
        if (kind == EncUue) {
          decoded += test_support::DecodeUueLine(lines[i]);
        } else {
          base64 += lines[i];
        }
      }
      if (kind == EncBase64) {
        decoded = test_support::DecodeBase64(base64);
      }
      EXPECT_EQ(decoded, bytes);
    }
  }
}

TEST_F(LineEncoderTest, EveryHalfGroupValueDecodesBackInEitherHalf) {
  // Group v holds v in its first twelve bits and 4095 - v in its last twelve.
  std::string bytes;
  for (uint32_t v = 0; v < 4096; ++v) {
    // For v = 1 the group is 0x001FFE, the bytes 00 1F FE. Both line sizes are multiples of three,
    // so the encoder's groups are the same as these.
    uint32_t group = (v << 12) | (4095 - v);
    bytes += static_cast<char>(group >> 16);
    bytes += static_cast<char>((group >> 8) & 0xFF);
    bytes += static_cast<char>(group & 0xFF);
  }
  for (uint8_t kind : {EncUue, EncBase64}) {
    SCOPED_TRACE(std::to_string(kind));
    Start(kind, bytes);
    std::vector<std::string> lines = SplitLines(EncodeAll());
    size_t bodyLines = lines.size() - (kind == EncUue ? 3 : 1);
    std::string decoded;
    std::string base64;
    for (size_t i = 0; i < bodyLines; ++i) {
      if (kind == EncUue) {
        decoded += test_support::DecodeUueLine(lines[i]);
      } else {
        base64 += lines[i];
      }
    }
    EXPECT_EQ(kind == EncUue ? decoded : test_support::DecodeBase64(base64), bytes);
  }
}

TEST_F(LineEncoderTest, FullLinesLowerTheBudgetByTheirLengthAndTheLastSetsItToZero) {
  for (uint8_t kind : {EncUue, EncBase64}) {
    SCOPED_TRACE(kind);
    // 120 bytes give two full lines and a short one of 30 or 12 bytes. The UUencode budget goes
    // 1000, 937, 874, 0: the last line clears it whatever its length.
    Start(kind, test_support::RandomBytes(120, 7));
    int32_t budget = 1000;
    EncodeLine(job_, budget);
    EXPECT_EQ(budget, 1000 - LineTables.LineLen[kind]);
    EncodeLine(job_, budget);
    EXPECT_EQ(budget, 1000 - 2 * LineTables.LineLen[kind]);
    EncodeLine(job_, budget);
    EXPECT_EQ(budget, 0);
    Finish();
  }
}

TEST_F(LineEncoderTest, SecondRefillComesAtFiftyFourPendingAndReadsTheLastBytes) {
  Start(EncBase64, test_support::RandomBytes(2050, 3));
  int32_t budget = 1 << 30;
  for (int line = 0; line < 37; ++line) {
    EncodeLine(job_, budget);
  }
  // 37 lines of 54 bytes leave 50 of the first chunk pending: the next line refills.
  EXPECT_EQ(InputFill - InputPos, 50);
  EXPECT_EQ(SourceFileSize, 2);
  EncodeLine(job_, budget);
  EXPECT_EQ(SourceFileSize, 0);
  // The 50 pending bytes move to the front of the buffer and the last 2 of the file follow them,
  // so the fill is 52 and not 2050.
  EXPECT_EQ(InputFill, 52);
  EXPECT_EQ(InputPos, 52);
  EXPECT_EQ(budget, 0);
  std::vector<std::string> lines = SplitLines(Finish());
  ASSERT_EQ(lines.size(), 39u);
  // 52 bytes: 17 groups and one byte, so 70 characters and "==".
  EXPECT_EQ(lines[37].size(), 72u);
  EXPECT_EQ(lines[37].substr(70), "==");
}

TEST_F(LineEncoderTest, ZeroByteStandsBehindTheDataAfterARefill) {
  Start(EncUue, std::string(100, '\xFF'));
  // The last group of 100 bytes holds a single data byte, and its unused bits must be zero. A
  // nonzero value put here first proves that the refill writes the zero.
  InputBuffer[100] = 0x55;  // left over from an earlier run
  int32_t budget = 1 << 30;
  EncodeLine(job_, budget);
  EXPECT_EQ(InputFill, 100);
  EXPECT_EQ(InputBuffer[100], 0);
  Finish();
}

/// The filled cells of the notice box's bar (row 13, columns 20 to 59).
int FilledBarCells() {
  int filled = 0;
  for (int column = 20; column < 60; ++column) {
    // Only the low byte of the cell is compared, so the rest of its value does not affect the
    // count.
    filled += (test_support::CellAt(column, 13) & 0xFF) == 0xB2 ? 1 : 0;
  }
  return filled;
}

TEST_F(LineEncoderTest, ProgressShowsTheShareReadBeforeEachChunk) {
  ShowNotice("Datei wird kodiert");
  Start(EncBase64, test_support::RandomBytes(4096, 5));
  int32_t budget = 1 << 30;
  EncodeLine(job_, budget);
  EXPECT_EQ(FilledBarCells(), 0);
  // SourceFileSize reaches zero with the second chunk. The bar was drawn just before that read, at
  // 2048 of 4096 bytes, which is 20 of its 40 cells.
  while (SourceFileSize > 0) {
    EncodeLine(job_, budget);
  }
  EXPECT_EQ(FilledBarCells(), 20);
  while (budget > 0) {
    EncodeLine(job_, budget);
  }
  EXPECT_EQ(FilledBarCells(), 20);  // not drawn full at the end
  Finish();
  PopWindow();
}

TEST_F(LineEncoderTest, ShortReadStopsWithCode6AndWritesNothingOfIt) {
  // The file holds 3000 bytes but 5000 are expected: the second chunk comes short.
  Start(EncBase64, test_support::RandomBytes(3000, 9), 5000);
  // The second read finds 952 bytes where 2048 are due. The 50 bytes still pending from the first
  // chunk are not written either.
  int32_t budget = 1 << 30;
  int lines = 0;
  while (budget > 0 && lines < 1000) {
    EncodeLine(job_, budget);
    ++lines;
  }
  EXPECT_EQ(RunState, RunCannotReadFile);
  std::vector<std::string> written = SplitLines(Finish());
  // Only the 37 lines before the failed refill, no trailer.
  ASSERT_EQ(written.size(), 37u);
  EXPECT_EQ(written.back().size(), 72u);
}

TEST_F(LineEncoderTest, FailedReadStopsWithCode6) {
  Start(EncUue, "abc");
  // Closing the input makes the first read fail outright instead of coming short. The budget must
  // still drop to zero, since the callers' loops end on it.
  CloseFile(job_.InputFile);
  int32_t budget = 1000;
  EncodeLine(job_, budget);
  EXPECT_EQ(RunState, RunCannotReadFile);
  EXPECT_EQ(budget, 0);
  // Finish is not used here because the input file is closed already.
  CloseMessageFile(job_.PartFile);
  EXPECT_EQ(output_.Read("OUT.MSG"), "");
}

}  // namespace
}  // namespace kandrel
