/*
 * Tests the encoding stage from the chosen file to the finished KND<n>.MSG files, in Base64 and
 * UUencode. Most tests put a file of random bytes on I:, set the global settings, call EncodeFile
 * and hand the files from O: to CheckRun, which verifies their layout and decodes them back to the
 * data. Others cause a failure, such as a full disk, a changed file, a Ctrl-Break or too long a
 * path, and check RunState, the folder and the screen. The settings are globals, so tests with
 * several rows call ResetValues before each row, and settings that differ from Configure's are put
 * in after it.
 */
#include "message/part_writer.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "config/settings.h"
#include "files/data_file.h"
#include "message/chosen_file.h"
#include "message/encode_fixture.h"
#include "message/encoding_kind.h"
#include "message/line_encoder.h"
#include "message/source_header.h"
#include "platform/drives.h"
#include "platform/pc.h"
#include "support/decoders.h"
#include "support/run_progress.h"
#include "support/screen_reader.h"
#include "ui/file_picker.h"
#include "ui/send_dialog.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;
using test_support::SplitLines;

/// What a run's files look like apart from the data: the lines before the body follow from it.
struct RunShape {
  uint8_t kind = EncBase64;
  bool toLine = false;
  // Stands for a UuLine written as plain text; the "filetime" line is counted in preambleLines
  // instead.
  bool uuLineWritten = false;
  int preambleLines = 8;  // Base64: 8; UUencode: "begin" alone 1, with "filetime" 2
};

// Adds up the lines before the body of part n of count. Base64 part 1 of 9 has 3 + 4 + 8 = 15 and
// part 2 has 3 + 4 = 7. UUencode part 1 of 5 with a TO line and "filetime" has 3 + 2 + 2 + 2 = 9.
// A wrong sum makes CheckRun take header lines for data or the reverse.
int HeadLineCount(const RunShape& shape, int n, int count) {
  int lines = 3;  // recipient, subject, empty line
  // The TO line and the empty line after it, in each part.
  if (shape.toLine) {
    lines += 2;
  }
  // UuLine stands in part 1 only; the section line with its empty line appears once there is more
  // than one part.
  if (shape.kind == EncUue) {
    lines += (n == 1 && shape.uuLineWritten ? 1 : 0) + (count > 1 ? 2 : 0);
  } else if (count > 1) {
    // Mime-Version, the message/partial line, its id line and an empty line, which a run of one
    // part does without.
    lines += 4;
  }
  return lines + (n == 1 ? shape.preambleLines : 0);
}

/// Checks that the files are one complete run of the data: every part announces its number
/// and the count of files, each body line is full but the run's last, the trailer closes
/// the last part only, and the bodies decode to the data. Returns the body lines per part.
std::vector<int> CheckRun(const std::vector<std::string>& parts, const RunShape& shape,
                          const std::string& data) {
  std::vector<int> bodyCounts;
  const int count = static_cast<int>(parts.size());
  EXPECT_GE(count, 1);
  const std::vector<std::string> trailer = shape.kind == EncUue
                                               ? std::vector<std::string>{"`", "end", ""}
                                               : std::vector<std::string>{"-----"};
  // A full UUencode line is the length character plus 60 characters for 45 bytes; a full Base64
  // line is 72 characters for 54 bytes.
  const size_t fullLine = shape.kind == EncUue ? 61 : 72;
  std::string decoded;
  std::string base64;
  // Lives across the parts, so a short line at the end of one part is caught when the next part's
  // first body line is read.
  std::string lastLine;
  for (int n = 1; n <= count; ++n) {
    SCOPED_TRACE("part " + std::to_string(n));
    std::vector<std::string> lines = SplitLines(parts[n - 1]);
    size_t head = static_cast<size_t>(HeadLineCount(shape, n, count));
    size_t tail = n == count ? trailer.size() : 0;
    // Leaves before lines[1] is read from too short a file and before lines.size() - tail could
    // wrap below zero. The counts gathered so far are returned.
    if (lines.size() < head + tail) {
      ADD_FAILURE() << "only " << lines.size() << " lines";
      return bodyCounts;
    }
    std::string numbering = " [" + std::to_string(n) + "/" + std::to_string(count) + "]";
    EXPECT_EQ(lines[1].substr(lines[1].size() - numbering.size()), numbering);
    EXPECT_EQ(std::vector<std::string>(lines.end() - static_cast<long>(tail), lines.end()),
              std::vector<std::string>(trailer.begin(), trailer.begin() + static_cast<long>(tail)));
    for (size_t i = head; i < lines.size() - tail; ++i) {
      // Empty only before the first body line of the run. The check looks one line back, which
      // leaves the run's last line free to be short.
      if (!lastLine.empty()) {
        EXPECT_EQ(lastLine.size(), fullLine) << "a short line inside the run";
      }
      lastLine = lines[i];
      EXPECT_FALSE(lastLine.empty()) << "a body line without data";
      if (shape.kind == EncUue) {
        // '!' is the length character for one byte; a space, which stands for 0 bytes, sorts below
        // it.
        EXPECT_GE(lastLine[0], '!') << "a body line without data";
        decoded += test_support::DecodeUueLine(lastLine);
      } else {
        // The Base64 text is gathered over all parts and decoded once after the loop, whereas
        // UUencode lines carry their own length and are decoded singly.
        base64 += lastLine;
      }
    }
    bodyCounts.push_back(static_cast<int>(lines.size() - tail - head));
  }
  if (shape.kind == EncBase64) {
    decoded = test_support::DecodeBase64(base64);
  }
  EXPECT_EQ(decoded.size(), data.size());
  // Comparing inside EXPECT_TRUE reports a difference without printing the binary data.
  EXPECT_TRUE(decoded == data) << "the decoded run differs from the data";
  return bodyCounts;
}

class PartWriterTest : public test_support::EncodeTest {
 protected:
  void SetUp() override {
    EncodeTest::SetUp();
    pc::Pc().FixedTime = pc::TimeOfDay{12, 34, 56, 78};
  }

  /// A whole encoding stage for a file of random bytes; returns the bytes.
  std::string Run(uint8_t kind, size_t size, int32_t maxSize,
                  const std::string& name = "TEST.ZIP") {
    // The seed is size + maxSize, so equal arguments give equal bytes. Neither the settings nor
    // the output folder are reset here: a UuLine set before the call takes effect, and callers
    // that loop have to reset first.
    std::string data = test_support::RandomBytes(size, static_cast<uint32_t>(size + maxSize));
    Choose(name, data);
    Configure(kind, maxSize);
    EncodeFile();
    return data;
  }

  /// Empties O: so that the files of one row of a table are not taken for the next row's.
  void ClearOutput() const {
    std::filesystem::remove_all(output_.Path());
    std::filesystem::create_directory(output_.Path());
  }

  /// Plans a Base64 run at 16000 for a file of 100000 random bytes, changes the file's size
  /// on the host, then writes the parts.
  void WriteResizedAfterPlanning(uint32_t seed, uintmax_t newSize) {
    // Works with PlanEncodeJob and WriteMessageParts directly, because the size has to change
    // between the two while the input file is open. The ASSERTs leave only this helper, so callers
    // wrap it in ASSERT_NO_FATAL_FAILURE.
    Choose("TEST.ZIP", test_support::RandomBytes(100000, seed));
    Configure(EncBase64, 16000);
    EncodeJob job;
    OpenFile(job.InputFile, SourceDir, OpenRead);
    ASSERT_EQ(LastIoResult, 0);
    PlanEncodeJob(job);
    ASSERT_EQ(RunState, 0);
    std::filesystem::resize_file(input_.Host("TEST.ZIP"), newSize);
    WriteMessageParts(job);
    CloseFile(job.InputFile);
  }
};

// 100000 bytes at 54 a line are 1852 lines. A part has 16000 - 114 = 15886 bytes for lines of 74
// with their line end, which gives 214; part 1 loses three of them to its longer head. 211 + 7 x
// 214 + 143 = 1852.
TEST_F(PartWriterTest, Base64TestZipIsNineFilesOfWholeLines) {
  std::string data = Run(EncBase64, 100000, 16000);
  EXPECT_EQ(RunState, 0);
  std::vector<std::string> parts = Parts();
  ASSERT_EQ(parts.size(), 9u);
  std::vector<int> expected = {211, 214, 214, 214, 214, 214, 214, 214, 143};
  EXPECT_EQ(CheckRun(parts, RunShape{}, data), expected);

  std::vector<std::string> first = SplitLines(parts[0]);
  std::vector<std::string> second = SplitLines(parts[1]);
  // Cuts the id out of its line: six characters stand before it and one quote after it, hence the
  // length minus 7. The second part must then repeat the same id.
  std::string id = first[5].substr(6, first[5].size() - 7);
  const std::vector<std::string> firstHead = {
      "Empfaenger: Kai Muster",
      "Betreff: Fotos - TEST.ZIP [1/9]",
      "",
      "Mime-Version: 1.0",
      "Content-Type: message/partial; number=1; total=9;",
      "  id=\"" + id + "\"",
      "",
      "Mime-Version: 1.0",
      "Content-Type: multipart/mixed; boundary=\"-\"",
      "",
      "---",
      "Content-Type: application/octet-stream; name=\"TEST.ZIP\"",
      "Content-Transfer-Encoding: base64",
      "Content-Disposition: attachment; filename=\"TEST.ZIP\"",
      "",
  };
  // 15 lines are the head that HeadLineCount gives for part 1: 3 + 4 + 8.
  EXPECT_EQ(std::vector<std::string>(first.begin(), first.begin() + 15), firstHead);
  EXPECT_EQ(first[5], "  id=\"" + id + "\"");
  EXPECT_NE(id.find("@Kandrel_v2.21"), std::string::npos);
  const std::vector<std::string> secondHead = {
      "Empfaenger: Kai Muster",
      "Betreff: Fotos - TEST.ZIP [2/9]",
      "",
      "Mime-Version: 1.0",
      "Content-Type: message/partial; number=2; total=9;",
      "  id=\"" + id + "\"",
      "",
  };
  EXPECT_EQ(std::vector<std::string>(second.begin(), second.begin() + 7), secondHead);
  EXPECT_EQ(second[7].size(), 72u);  // the body goes on at once
  EXPECT_EQ(SplitLines(parts[8]).back(), "-----");
}

// 1000 bytes are 22 lines of 45 and one of 10. With 4 head lines and 3 trailer entries that makes
// 22 + 1 + 4 + 3 = 30 lines. The length characters are 32 + 45 = 'M' and 32 + 10 = '*'.
TEST_F(PartWriterTest, Uuencode1000BytesIsOneFileWithoutSectionLine) {
  std::string data = Run(EncUue, 1000, 16000);
  EXPECT_EQ(RunState, 0);
  std::vector<std::string> parts = Parts();
  ASSERT_EQ(parts.size(), 1u);
  std::vector<std::string> lines = SplitLines(parts[0]);
  ASSERT_EQ(lines.size(), 30u);
  EXPECT_EQ(lines[0], "Empfaenger: Kai Muster");
  EXPECT_EQ(lines[1], "Betreff: Fotos - TEST.ZIP [1/1]");
  EXPECT_EQ(lines[2], "");
  EXPECT_EQ(lines[3], "begin 644 TEST.ZIP");
  for (int i = 4; i < 26; ++i) {
    EXPECT_EQ(lines[i].size(), 61u);
    EXPECT_EQ(lines[i][0], 'M');
  }
  EXPECT_EQ(lines[26].size(), 15u);  // 10 bytes: "*", 3 groups and 2 characters
  EXPECT_EQ(lines[26][0], '*');
  EXPECT_EQ(std::vector<std::string>(lines.begin() + 27, lines.end()),
            (std::vector<std::string>{"`", "end", ""}));
  CheckRun(parts, RunShape{EncUue, false, false, 1}, data);
}

// Parts are opened until the rest is within the budget + 200: the last part no longer piles
// up the whole-line rounding of all the others.
TEST_F(PartWriterTest, Uuencode300000BytesAt1500Is303FilesAndTheLastTakes23Lines) {
  // 300000 bytes are 6667 lines. The budget of 1500 - 80 = 1420 holds 22 lines of 63 bytes, so 302
  // parts take 6644 and 23 are left. These fit within 1420 + 200, so no part 304 is opened for a
  // single line.
  std::string data = Run(EncUue, 300000, 1500);
  EXPECT_EQ(RunState, 0);
  std::vector<std::string> parts = Parts();
  ASSERT_EQ(parts.size(), 303u);
  std::vector<int> expected(303, 22);
  expected.back() = 23;
  EXPECT_EQ(CheckRun(parts, RunShape{EncUue, false, false, 1}, data), expected);
  // parts[6] is part 7; without a TO line the section line follows directly on the three common
  // header lines.
  EXPECT_EQ(SplitLines(parts[6])[3], "section 7 of 303 of file TEST.ZIP   [Kandrel v2.21]");
  EXPECT_EQ(SplitLines(parts[6])[4], "");
  // Header lines of up to 120 bytes against the reserve of 80; 200 bytes more for the last.
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    EXPECT_LE(parts[i].size(), 1500u + 40u) << "part " << i + 1;
  }
  EXPECT_LE(parts.back().size(), 1500u + 40u + 200u);
}

TEST_F(PartWriterTest, UuencodeFirstPartWithToLineAndFileTime) {
  std::string data = test_support::RandomBytes(3000, 11);
  Choose("TEST.ZIP", data);
  // The file's time has to be set before the run, since the number in the "filetime" line is
  // compared with a constant.
  DateTo1997("TEST.ZIP");
  Configure(EncUue, 1000);
  ToLine = "TO: Kai Muster @ 2:240/5";
  // "$FileTime" is not written as text: the first part shows a "filetime" line with a number just
  // before "begin". The mixed case is recognised as well.
  UuLine = "$FileTime";
  EncodeFile();
  EXPECT_EQ(RunState, 0);
  std::vector<std::string> parts = Parts();
  ASSERT_EQ(parts.size(), 5u);
  std::vector<std::string> lines = SplitLines(parts[0]);
  const std::vector<std::string> head = {
      "Empfaenger: Kai Muster",
      "Betreff: Fotos - TEST.ZIP [1/5]",
      "",
      "TO: Kai Muster @ 2:240/5",
      "",
      "section 1 of 5 of file TEST.ZIP   [Kandrel v2.21]",
      "",
      "filetime 588865536",
      "begin 644 TEST.ZIP",
  };
  EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 9), head);
  // Two preamble lines, "filetime" and "begin", and uuLineWritten false, or the "filetime" line
  // would be counted twice.
  CheckRun(parts, RunShape{EncUue, true, false, 2}, data);
}

// A UuLine other than the file time marker goes out as given, ahead of the section line. Part 1
// therefore has 3 + 1 + 2 + 1 = 7 head lines, while part 2 starts with its section line right
// after the header.
TEST_F(PartWriterTest, OtherUuLineStandsInTheFirstPartOnly) {
  std::string data = test_support::RandomBytes(3000, 12);
  Choose("TEST.ZIP", data);
  Configure(EncUue, 1000);
  UuLine = "Hier kommt die Datei:";
  EncodeFile();
  std::vector<std::string> parts = Parts();
  ASSERT_GT(parts.size(), 1u);
  EXPECT_EQ(SplitLines(parts[0])[3], "Hier kommt die Datei:");
  EXPECT_EQ(SplitLines(parts[1])[3].substr(0, 10), "section 2 ");
  CheckRun(parts, RunShape{EncUue, false, true, 1}, data);
}

TEST_F(PartWriterTest, Base64ToLineStandsInEveryPart) {
  std::string data = test_support::RandomBytes(40000, 13);
  Choose("TEST.ZIP", data);
  Configure(EncBase64, 16000);
  // 40 characters: with the line end and the empty line below it they take the 44 bytes that come
  // off the budget.
  ToLine = "TO: " + std::string(36, 'k');
  EncodeFile();
  std::vector<std::string> parts = Parts();
  ASSERT_EQ(parts.size(), 4u);
  for (const std::string& part : parts) {
    std::vector<std::string> lines = SplitLines(part);
    EXPECT_EQ(lines[3], ToLine.View());
    EXPECT_EQ(lines[4], "");
    EXPECT_EQ(lines[5], "Mime-Version: 1.0");
  }
  // The budget is 16000 - 44 - 114: part 2 takes 15842 div 74 lines.
  std::vector<int> counts = CheckRun(parts, RunShape{EncBase64, true}, data);
  ASSERT_EQ(counts.size(), 4u);
  EXPECT_EQ(counts[1], 15842 / 74);
}

// The old file is longer than the new one, so bytes left behind it would show. A 'j' cannot come
// from the run itself: UUencode characters end at '`', which sorts below it, and the header and
// trailer lines hold none.
TEST_F(PartWriterTest, ExistingMessageFileIsReplaced) {
  output_.Write("KND1.MSG", std::string(50000, 'j'));
  std::string data = Run(EncUue, 1000, 16000);
  std::vector<std::string> parts = Parts();
  ASSERT_EQ(parts.size(), 1u);
  EXPECT_EQ(parts[0].find('j'), std::string::npos);
  CheckRun(parts, RunShape{EncUue, false, false, 1}, data);
}

TEST_F(PartWriterTest, AutoexecDirWithoutBackslashGetsOne) {
  output_.MakeFolder("IMPORT");
  std::string data = test_support::RandomBytes(500, 14);
  Choose("TEST.ZIP", data);
  Configure(EncBase64, 16000);
  // Without the added backslash, folder and name would run together as IMPORTKND1.MSG in the root
  // of O:, the name checked below.
  AutoexecDir = "O:\\IMPORT";
  EncodeFile();
  EXPECT_EQ(RunState, 0);
  EXPECT_TRUE(output_.Exists("IMPORT/KND1.MSG"));
  EXPECT_FALSE(output_.Exists("IMPORTKND1.MSG"));
}

// No body line stands between head and trailer: "begin" is followed at once by "`", and the Base64
// part goes from its empty line to "-----". The whole files are compared, because CheckRun alone
// would not show the exact lines.
TEST_F(PartWriterTest, EmptyFileGetsTheTrailerSoThatItDecodesToAnEmptyFile) {
  struct Case {
    uint8_t kind;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {EncUue,
       {"Empfaenger: Kai Muster", "Betreff: Fotos - TEST.ZIP [1/1]", "", "begin 644 TEST.ZIP", "`",
        "end", ""}},
      {EncBase64,
       {"Empfaenger: Kai Muster", "Betreff: Fotos - TEST.ZIP [1/1]", "", "Mime-Version: 1.0",
        "Content-Type: multipart/mixed; boundary=\"-\"", "", "---",
        "Content-Type: application/octet-stream; name=\"TEST.ZIP\"",
        "Content-Transfer-Encoding: base64",
        "Content-Disposition: attachment; filename=\"TEST.ZIP\"", "", "-----"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    ResetValues();
    Run(c.kind, 0, 16000);
    EXPECT_EQ(RunState, 0);
    std::vector<std::string> parts = Parts();
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(SplitLines(parts[0]), c.lines);
  }
}

TEST_F(PartWriterTest, LongFileNamesAreWrittenWhole) {
  struct Case {
    uint8_t kind;
    size_t nameLength;
  };
  const Case cases[] = {{EncBase64, 27}, {EncBase64, 40}, {EncBase64, 120}, {EncUue, 250}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " with a name of " + std::to_string(c.nameLength));
    ResetValues();
    // The four characters of ".bin" count towards the wanted length.
    std::string name = std::string(c.nameLength - 4, 'n') + ".bin";
    std::string data = Run(c.kind, 5000, 16000, name);
    EXPECT_EQ(RunState, 0);
    std::vector<std::string> parts = Parts();
    ASSERT_EQ(parts.size(), 1u);
    std::vector<std::string> lines = SplitLines(parts[0]);
    // In a Base64 run of one part, the preamble starts at index 3, so the disposition line is at 9
    // and the closing empty line at 10.
    if (c.kind == EncBase64) {
      EXPECT_EQ(lines[9], "Content-Disposition: attachment; filename=\"" + name + "\"");
      EXPECT_EQ(lines[10], "");
      CheckRun(parts, RunShape{}, data);
    } else {
      // With a name of 250 characters this line has 260, so it must not be held to 255.
      EXPECT_EQ(lines[3], "begin 644 " + name);
      CheckRun(parts, RunShape{EncUue, false, false, 1}, data);
    }
  }
}

TEST_F(PartWriterTest, LongSubjectKeepsItsPartNumber) {
  std::string data = test_support::RandomBytes(3000, 15);
  Choose("TEST.ZIP", data);
  Configure(EncUue, 1000);
  // With 255 characters the subject has no room for " - TEST.ZIP", and the expected line goes
  // without it. The part number comes on top of the 255 and must survive, or the parts could not
  // be told apart.
  Subject = std::string(255, 's');
  EncodeFile();
  std::vector<std::string> parts = Parts();
  ASSERT_EQ(parts.size(), 5u);
  EXPECT_EQ(SplitLines(parts[2])[1], "Betreff: " + std::string(255, 's') + " [3/5]");
}

// Each row states how many files must result. CheckRun compares the total in every subject line
// with the number of files found, so a plan that announces more parts than are written fails here.
TEST_F(PartWriterTest, RunsWhoseDataEndsEarlyAnnounceTheFilesTheyWrite) {
  for (const test_support::EarlyEndCase& c : test_support::EarlyEndCases) {
    SCOPED_TRACE(c.Name);
    ResetValues();
    ClearOutput();
    UuLine = std::string(c.UuLineLength, 'u');
    std::string data = Run(c.Kind, static_cast<size_t>(c.Size), c.MaxSize);
    EXPECT_EQ(RunState, 0);
    std::vector<std::string> parts = Parts();
    ASSERT_EQ(parts.size(), c.Parts);
    CheckRun(parts, RunShape{c.Kind, false, c.UuLineLength > 0, c.Kind == EncUue ? 1 : 8}, data);
  }
}

TEST_F(PartWriterTest, EveryRunAtTheLowEdgesIsCompleteAndNoBodyLineIsEmpty) {
  struct Config {
    uint8_t kind;
    int32_t maxSize;
    int uuLineLength;
  };
  // 188 - 114 = 74 and 143 - 80 = 63 leave room for exactly one body line with its line end, the
  // smallest budgets that work. A UuLine of 255 characters is longer than the whole split size of
  // 150.
  const Config configs[] = {
      {EncBase64, 188, 0}, {EncBase64, 200, 0}, {EncBase64, 400, 0},
      {EncUue, 143, 0},    {EncUue, 150, 255},  {EncUue, 300, 100},
  };
  // The sizes lie around the ends of lines: 44 and 45 for UUencode, 53 to 55 and 107 to 109 for
  // one and two Base64 lines. A file of 0 bytes has no body at all.
  const size_t sizes[] = {0, 1, 2, 44, 45, 53, 54, 55, 107, 108, 109, 500, 2100};
  for (const Config& config : configs) {
    for (size_t size : sizes) {
      SCOPED_TRACE(std::to_string(config.kind) + " at " + std::to_string(config.maxSize) + ", " +
                   std::to_string(size) + " bytes");
      ResetValues();
      ClearOutput();
      UuLine = std::string(config.uuLineLength, 'u');
      std::string data = Run(config.kind, size, config.maxSize);
      EXPECT_EQ(RunState, 0);
      CheckRun(Parts(),
               RunShape{config.kind, false, config.uuLineLength > 0, config.kind == EncUue ? 1 : 8},
               data);
    }
  }
}

TEST_F(PartWriterTest, FullDiskStopsWithCode5AndLeavesNoFile) {
  // This run without a failure measures part 1; the limits below are derived from its length.
  Run(EncBase64, 100000, 16000);
  ASSERT_EQ(RunState, 0);
  const int64_t firstPart = static_cast<int64_t>(Parts().at(0).size());
  // A remainder of at least 2 keeps firstPart - 1 above the last full 2048-byte block, so that the
  // shortage falls on the rest written at the close.
  ASSERT_GT(firstPart % 2048, 1);
  // One byte short of part 1: every 2048-byte write-out goes through, and only the rest
  // that the close writes comes short. With room for part 1, part 2 fails.
  const int64_t cases[] = {20000, firstPart, firstPart - 1, 1000, 0};
  for (int64_t freeBytes : cases) {
    SCOPED_TRACE(freeBytes);
    ResetValues();
    ClearOutput();
    // Mounts O: again with the row's free bytes, after the folder has been emptied.
    Mount('O', output_, freeBytes);
    std::vector<uint16_t> before = test_support::ScreenCells();
    std::string data = Run(EncBase64, 100000, 16000);
    EXPECT_EQ(RunState, RunCannotCreateMessage);
    EXPECT_TRUE(test_support::ScreenCells() == before) << "the notice box is still on screen";
    EXPECT_TRUE(std::filesystem::is_empty(output_.Path()));
    // The removed files' bytes are free again.
    EXPECT_EQ(platform::drives::FindDrive('O')->FreeBytes, freeBytes);
  }
}

// Four parts are complete when the read fails, and they have to go as well.
TEST_F(PartWriterTest, FileShorterThanPlannedStopsWithCode6AndLeavesNoFile) {
  // Parts 1 to 4 take 211 + 3 x 214 lines of 54 bytes (46062); part 5 meets the end.
  ASSERT_NO_FATAL_FAILURE(WriteResizedAfterPlanning(16, 50000));
  EXPECT_EQ(RunState, RunCannotReadFile);
  EXPECT_TRUE(std::filesystem::is_empty(output_.Path()));
}

// Every planned byte is read, but they are no longer the whole file: no part is left.
TEST_F(PartWriterTest, FileLongerThanPlannedStopsWithCode6AndLeavesNoFile) {
  ASSERT_NO_FATAL_FAILURE(WriteResizedAfterPlanning(18, 100001));
  EXPECT_EQ(RunState, RunCannotReadFile);
  EXPECT_TRUE(std::filesystem::is_empty(output_.Path()));
}

TEST_F(PartWriterTest, RefusalsWriteNoFileAndCloseTheNoticeBox) {
  struct Case {
    const char* name;
    int32_t maxSize;
    int64_t listedSize;  // -1: the file's own size
    bool removeFile;
    const char* autoexecDir;
    uint8_t runState;
  };
  const Case cases[] = {
      {"chosen file missing", 16000, -1, true, "O:\\", RunCannotReadFile},
      {"size changed since the listing", 16000, 4999, false, "O:\\", RunCannotReadFile},
      {"budget below one line", 114 + 73, -1, false, "O:\\", RunBadMaxSize},
      {"import folder missing", 16000, -1, false, "O:\\NIRGENDS\\", RunCannotCreateMessage},
      {"success", 16000, -1, false, "O:\\", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetValues();
    // A KND1.MSG from an earlier row would make the Exists check below speak for the wrong run.
    std::filesystem::remove(output_.Host("KND1.MSG"));
    Choose("TEST.ZIP", test_support::RandomBytes(5000, 17));
    Configure(EncBase64, c.maxSize);
    AutoexecDir = c.autoexecDir;
    // The listed size is kept in two globals, and both have to carry the stale value. 4999 against
    // a file of 5000 bytes is refused even though the planned bytes could all be read.
    if (c.listedSize >= 0) {
      SourceFileSize = static_cast<int32_t>(c.listedSize);
      SourceFileRealSize = c.listedSize;
    }
    if (c.removeFile) {
      std::filesystem::remove(input_.Host("TEST.ZIP"));
    }
    // Puts text on the screen, so that the comparison shows that what the notice box covered was
    // restored.
    pc::ConsoleWrite("Kandrel v2.21\r\n");
    std::vector<uint16_t> before = test_support::ScreenCells();
    EncodeFile();
    EXPECT_EQ(RunState, c.runState);
    EXPECT_EQ(output_.Exists("KND1.MSG"), c.runState == 0);
    EXPECT_TRUE(test_support::ScreenCells() == before) << "the notice box is still on screen";
  }
}

// 100000000 bytes are 2222223 lines, at 22 a part about 101000 parts, more than 65535. The second
// file is one byte past INT32_MAX; at 16000 it would also need too many parts, so its different
// code shows that the size is judged first.
TEST_F(PartWriterTest, FilesTooBigForTheFormatAreRefusedWithCode9Or10) {
  struct Case {
    const char* name;
    uint8_t kind;
    int64_t size;
    int32_t maxSize;
    uint8_t code;
  };
  const Case cases[] = {
      {"100 MB at 1500: more than 65535 parts", EncUue, 100000000, 1500, RunFileTooBig},
      {"2 GiB: the size alone", EncBase64, int64_t{1} << 31, 16000, RunFileTooLarge},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetValues();
    // Sparse: nothing of it is written, and nothing of it may be read.
    Choose("BIG.BIN", "");
    std::filesystem::resize_file(input_.Host("BIG.BIN"), static_cast<uintmax_t>(c.size));
    SourceFileRealSize = c.size;
    // Held at INT32_MAX, because 2 GiB does not fit the 32-bit size; the 64-bit one above keeps
    // the true value.
    SourceFileSize = static_cast<int32_t>(std::min<int64_t>(c.size, INT32_MAX));
    Configure(c.kind, c.maxSize);
    std::vector<uint16_t> before = test_support::ScreenCells();
    EncodeFile();
    EXPECT_EQ(RunState, c.code);
    EXPECT_TRUE(Parts().empty());
    EXPECT_TRUE(test_support::ScreenCells() == before) << "the notice box is still on screen";
  }
}

// The longest part name decides: 246 + 9 characters of KND13.MSG are 255 and pass, 247 + 9 are 256
// and are refused. With one part, KND1.MSG has 8 characters, so 247 still fits. A backslash that
// the program adds counts like a given one.
TEST_F(PartWriterTest, ImportFolderWithoutRoomForTheLastPartNameIsRefusedWithCode5) {
  struct Case {
    const char* name;
    int folderLength;  // AutoexecDir with its backslash
    bool backslashGiven;
    size_t size;  // UUencode at 1500: 13000 bytes are 13 parts, 1000 bytes one
    uint8_t runState;
  };
  const Case cases[] = {
      {"KND13.MSG ends at character 255", 246, true, 13000, 0},
      {"KND13.MSG would pass 255", 247, true, 13000, RunCannotCreateMessage},
      {"KND1.MSG ends at character 255", 247, true, 1000, 0},
      {"the backslash put in counts", 247, false, 1000, 0},
      {"the backslash put in counts, one more", 248, false, 1000, RunCannotCreateMessage},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetValues();
    ClearOutput();
    // O:\ + 120 letters + \ + the rest + \ .
    const std::string outer(120, 'a');
    // 125 is what is fixed in the path: 3 for the drive, 120 letters and two backslashes.
    const std::string inner(static_cast<size_t>(c.folderLength - 125), 'b');
    output_.MakeFolder(outer + "/" + inner);
    std::string data = test_support::RandomBytes(c.size, 21);
    Choose("TEST.ZIP", data);
    Configure(EncUue, 1500);
    AutoexecDir = "O:\\" + outer + "\\" + inner + (c.backslashGiven ? "\\" : "");
    // Guards the table: the length is checked with the backslash, whether given here or added
    // later.
    ASSERT_EQ(AutoexecDir.Size() + (c.backslashGiven ? 0 : 1), c.folderLength);
    EncodeFile();
    EXPECT_EQ(RunState, c.runState);
    std::vector<std::string> written;
    for (const auto& entry :
         std::filesystem::directory_iterator(output_.Host(outer + "/" + inner))) {
      written.push_back(entry.path().filename().string());
    }
    if (c.runState != 0) {
      EXPECT_TRUE(written.empty()) << written.size() << " files written";
      continue;
    }
    std::vector<std::string> parts;
    // Reads by number and not from the listing, which comes in no particular order and may hold
    // the names out of sequence.
    for (size_t n = 1; n <= written.size(); ++n) {
      parts.push_back(output_.Read(outer + "/" + inner + "/KND" + std::to_string(n) + ".MSG"));
    }
    EXPECT_EQ(parts.size(), c.size == 13000 ? 13u : 1u);
    CheckRun(parts, RunShape{EncUue, false, false, 1}, data);
  }
}

TEST_F(PartWriterTest, ImportFolderOnADriveWithoutLongNamesLongerThanItsPathsIsRefused) {
  platform::drives::DriveProperties properties;
  properties.HostFolder = output_.Path();
  // This property makes the difference: 75 + 8 = 83 characters would be well within the 255 that a
  // drive with long names allows.
  properties.LongNames = false;
  platform::drives::MountDrive('O', properties);
  // O:\ + 8 folders of eight characters: 75 characters, and KND1.MSG passes 79.
  std::string folders;
  std::string dosFolders = "O:\\";
  for (char c = 'A'; c <= 'H'; ++c) {
    folders += std::string(1, c) + "1234567/";
    dosFolders += std::string(1, c) + "1234567\\";
  }
  output_.MakeFolder(folders);
  Choose("TEST.ZIP", test_support::RandomBytes(1000, 23));
  Configure(EncUue, 16000);
  AutoexecDir = dosFolders;
  EncodeFile();
  EXPECT_EQ(RunState, RunCannotCreateMessage);
  EXPECT_TRUE(std::filesystem::is_empty(output_.Host(folders)));
}

/// Delivers a Ctrl-Break from outside once the run has begun a given temporary file.
class BreakAtPart : public pc::Host {
 public:
  // Keeps a reference to the folder, so the folder has to outlive this object.
  BreakAtPart(const test_support::TempFolder& folder, int part) : folder_(folder), part_(part) {}
  void Idle(pc::Machine&) override { ADD_FAILURE() << "the encoding stage waits for a key"; }
  void Poll(pc::Machine&) override {
    // The flag is set before the break is delivered, because delivering it can leave by an
    // exception; set afterwards, it would stay false. It also keeps a later poll from sending a
    // second break.
    if (!Delivered && test_support::RunHasCreatedPart(folder_.Path(), part_)) {
      Delivered = true;
      pc::DeliverBreak();
    }
  }
  bool Delivered = false;

 private:
  const test_support::TempFolder& folder_;
  int part_;
};

// With the original break handlers, a Ctrl-Break ends the program where it stands: the run's
// temporary files go with it, and the import folder is free for the next run.
TEST_F(PartWriterTest, BreakThatEndsTheRunLeavesTheImportFolderAsItWas) {
  output_.Write("KND1.MSG", "alt");
  Choose("TEST.ZIP", test_support::RandomBytes(100000, 24));
  Configure(EncBase64, 16000);
  pc::Pc().Attached = std::make_unique<BreakAtPart>(output_, 3);
  // Pc() owns the host, so this reference is good only until Attached is reset below; Delivered
  // has to be read before that.
  auto& host = static_cast<BreakAtPart&>(*pc::Pc().Attached);
  EXPECT_THROW(EncodeFile(), pc::ProgramBreak);
  EXPECT_TRUE(host.Delivered);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(output_.Path())) {
    names.push_back(entry.path().filename().string());
  }
  // The temporary files that existed at the break must be gone, and the older KND1.MSG must stand
  // with its old content.
  EXPECT_EQ(names, std::vector<std::string>{"KND1.MSG"});
  EXPECT_EQ(output_.Read("KND1.MSG"), "alt");
  pc::Pc().Attached.reset();
  ResetValues();
  // A further run over the same folder must succeed, which shows that the broken one left nothing
  // that blocks it.
  std::string data = Run(EncBase64, 30000, 16000);
  EXPECT_EQ(RunState, 0);
  CheckRun(Parts(), RunShape{}, data);
}

/// Looks at the screen whenever the program calls a file service.
class ScreenWatcher : public pc::Host {
 public:
  void Idle(pc::Machine&) override { ADD_FAILURE() << "the encoding stage waits for a key"; }
  void Poll(pc::Machine&) override {
    ++Looks;
    // The notice text has 21 characters and starts at column 29 of row 11.
    if (test_support::ScreenRow(11).substr(29, 21) != "Datei wird kodiert...") {
      ++LooksWithoutNotice;
    }
    int filled = 0;
    for (int column = 20; column < 60; ++column) {
      // The bar takes the 40 cells from column 20 to 59. The low byte of a cell is its character;
      // the mask drops the colour.
      filled += (test_support::CellAt(column, 13) & 0xFF) == 0xB2 ? 1 : 0;
    }
    // Only changes are stored, so many polls at the same bar length leave one entry.
    if (BarStates.empty() || BarStates.back() != filled) {
      BarStates.push_back(filled);
    }
  }
  int Looks = 0;
  int LooksWithoutNotice = 0;
  std::vector<int> BarStates;
};

TEST_F(PartWriterTest, NoticeStaysWhileTheFileIsEncodedAndTheBarFollowsTheReading) {
  std::string data = test_support::RandomBytes(100000, 22);
  Choose("TEST.ZIP", data);
  Configure(EncBase64, 16000);
  pc::Pc().Attached = std::make_unique<ScreenWatcher>();
  auto& watcher = static_cast<ScreenWatcher&>(*pc::Pc().Attached);
  std::vector<uint16_t> before = test_support::ScreenCells();
  EncodeFile();
  EXPECT_EQ(RunState, 0);
  // 100000 bytes are 49 reads of up to 2048 bytes, and the host must be polled more often than
  // that for the bar check to mean anything.
  EXPECT_GT(watcher.Looks, 49);
  EXPECT_EQ(watcher.LooksWithoutNotice, 0);
  // Before the chunk k of 2048 bytes is read, the bar shows the k x 2048 bytes read so far.
  std::vector<int> expected;
  // The whole-number division sets the steps: k = 1 gives 81920 / 100000 = 0 cells, k = 2 gives 1,
  // and the last, k = 48, gives 39. A full bar of 40 is therefore not among the expected states.
  for (int k = 0; k * 2048 < 100000; ++k) {
    int cells = k * 2048 * 40 / 100000;
    if (expected.empty() || expected.back() != cells) {
      expected.push_back(cells);
    }
  }
  EXPECT_EQ(watcher.BarStates, expected);
  EXPECT_TRUE(test_support::ScreenCells() == before) << "the notice box is still on screen";
  // Destroys the watcher; the reference to it must not be used after this line.
  pc::Pc().Attached.reset();
  CheckRun(Parts(), RunShape{}, data);
}

// --- several files in one step

/// A file on I: as the picker lists it among marked files.
ChosenEntry OnInput(const std::string& name, int64_t size) {
  return {ShortText<255>("I:\\" + name), ShortText<255>(name), size};
}

/// The KND number, the series subject and "n/N" of each message file, read from its
/// subject line.
struct SeriesPart {
  std::string Subject;
  int Number = 0;
  int Count = 0;
};

// Takes "Betreff: <subject> [n/N]" apart. On any other second line it records a failure and
// returns zeros.
SeriesPart ReadSeriesPart(const std::string& message) {
  std::vector<std::string> lines = SplitLines(message);
  SeriesPart part;
  if (lines.size() < 2 || lines[1].rfind("Betreff: ", 0) != 0) {
    ADD_FAILURE() << "no subject line";
    return part;
  }
  const std::string& line = lines[1];
  // Searched from the end, so that a " [" within the subject or file name is not taken for the
  // part number.
  size_t open = line.rfind(" [");
  size_t slash = line.find('/', open);
  part.Subject = line.substr(9, open - 9);
  part.Number = std::stoi(line.substr(open + 2, slash - open - 2));
  // The 2 taken off accounts for the slash and the closing bracket: in "[2/13]" it leaves "13".
  part.Count = std::stoi(line.substr(slash + 1, line.size() - slash - 2));
  return part;
}

// The files share one row of KND numbers but count their parts separately: if the first series has
// 4 parts, the second starts at KND5.MSG and its subject says [1/...]. Each series is then given
// to an outside decoder, which must return name and bytes of its file.
TEST_F(PartWriterTest, SeveralFilesAreSeriesOneAfterTheOtherNumberedOnEachDecodingToItsFile) {
  const struct {
    std::string Name;
    size_t Size;
  } files[] = {{"BERICHT.PDF", 40000}, {"kurz.txt", 100}, {"Tabelle 2026.csv", 25000}};
  for (uint8_t kind : {EncBase64, EncUue}) {
    SCOPED_TRACE(kind == EncUue ? "UUencode" : "Base64");
    ResetValues();
    ClearOutput();
    std::vector<std::string> data;
    for (const auto& file : files) {
      data.push_back(test_support::RandomBytes(file.Size, static_cast<uint32_t>(file.Size)));
      input_.Write(file.Name, data.back());
      ChosenFiles.push_back(OnInput(file.Name, static_cast<int64_t>(file.Size)));
    }
    SelectChosenFile(ChosenFiles.front());
    Configure(kind, 16000);
    Subject = "Unterlagen";
    // Asked before the run, so that the counts foretold can be compared with those written.
    const std::vector<int64_t> planned = SeriesCounts(16000);
    EncodeFile();
    ASSERT_EQ(RunState, 0);
    // The paths are listed before the decoders put their work folders into the same output folder.
    std::vector<std::string> paths = test_support::MessageFiles(output_.Path());
    ASSERT_FALSE(paths.empty()) << "the folder holds more than KND1.MSG ... in a row";
    // One series after the other, each numbered within itself, in the order of the list.
    size_t at = 0;
    std::set<std::string> ids;
    ASSERT_EQ(SeriesWritten.Files.size(), 3u);
    for (size_t k = 0; k < 3; ++k) {
      SCOPED_TRACE(files[k].Name);
      ASSERT_LT(at, paths.size());
      // Only the first message of a series is needed to learn how many files belong to it; the
      // loop below checks that the others agree.
      const int count = ReadSeriesPart(test_support::ReadHostFile(paths[at])).Count;
      EXPECT_EQ(count, planned[k]);
      EXPECT_EQ(SeriesWritten.Files[k].Name.View(), files[k].Name);
      EXPECT_EQ(SeriesWritten.Files[k].First, at + 1);
      EXPECT_EQ(SeriesWritten.Files[k].Parts, count);
      std::vector<std::string> series(paths.begin() + static_cast<long>(at),
                                      paths.begin() + static_cast<long>(at + count));
      for (int n = 1; n <= count; ++n) {
        const std::string message = test_support::ReadHostFile(series[n - 1]);
        SeriesPart part = ReadSeriesPart(message);
        EXPECT_EQ(part.Subject, "Unterlagen - " + files[k].Name);
        EXPECT_EQ(part.Number, n);
        EXPECT_EQ(part.Count, count);
        if (kind == EncUue && count > 1) {
          EXPECT_NE(message.find("\r\nsection " + std::to_string(n) + " of " +
                                 std::to_string(count) + " of file " + files[k].Name + " "),
                    std::string::npos);
        }
      }
      const std::string work = output_.Host("decoded" + std::to_string(k));
      test_support::DecodedFile decoded = kind == EncUue
                                              ? test_support::DecodeWithUudeview(series, work)
                                              : test_support::DecodeWithPythonEmail(series, work);
      ASSERT_EQ(decoded.Failure, "");
      EXPECT_EQ(decoded.Name, files[k].Name);
      EXPECT_TRUE(decoded.Bytes == data[k]) << decoded.Bytes.size() << " bytes decoded";
      // A series of one part has no message/partial header and so no id to compare.
      if (kind == EncBase64 && count > 1) {
        EXPECT_TRUE(ids.insert(decoded.Id).second) << "a MIME id of an earlier series";
      }
      std::filesystem::remove_all(work);
      // Moves on to the first file of the next series; after the last one it must equal the number
      // of files.
      at += static_cast<size_t>(count);
    }
    EXPECT_EQ(at, paths.size());
    EXPECT_EQ(SeriesWritten.Parts, paths.size());
    EXPECT_EQ(SeriesWritten.First, 1);
  }
}

// One bad file spoils the whole step: even when the last of three fails, nothing of the others may
// be placed, and the two older messages keep their content.
TEST_F(PartWriterTest, FailureInAnyOfSeveralFilesLeavesTheImportFolderAsFound) {
  const struct {
    const char* what;
    size_t failing;  // the file that fails
    bool removed;    // removed after listing, else grown
    uint8_t code;
  } cases[] = {
      {"the first removed", 0, true, RunCannotReadFile},
      {"the last removed", 2, true, RunCannotReadFile},
      {"the second one byte longer than listed", 1, false, RunCannotReadFile},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetValues();
    ClearOutput();
    output_.Write("KND1.MSG", "alt 1");
    output_.Write("KND2.MSG", "alt 2");
    for (int k = 0; k < 3; ++k) {
      const std::string name = "F" + std::to_string(k) + ".BIN";
      input_.Write(name, test_support::RandomBytes(30000, static_cast<uint32_t>(k + 70)));
      ChosenFiles.push_back(OnInput(name, 30000));
    }
    const std::string failing = input_.Host("F" + std::to_string(c.failing) + ".BIN");
    if (c.removed) {
      std::filesystem::remove(failing);
    } else {
      // The list still says 30000 bytes, so the file no longer has the size it was chosen with.
      std::filesystem::resize_file(failing, 30001);
    }
    SelectChosenFile(ChosenFiles.front());
    Configure(EncBase64, 16000);
    EncodeFile();
    EXPECT_EQ(RunState, c.code);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(output_.Path())) {
      names.insert(entry.path().filename().string());
    }
    // The comparison covers the whole folder, so a temporary file left behind would fail it too.
    EXPECT_EQ(names, (std::set<std::string>{"KND1.MSG", "KND2.MSG"}));
    EXPECT_EQ(output_.Read("KND1.MSG"), "alt 1");
    EXPECT_EQ(output_.Read("KND2.MSG"), "alt 2");
    EXPECT_EQ(SeriesWritten.Parts, 0);
  }
}

TEST_F(PartWriterTest, SeveralFilesPastTheNumbersInAllAreRefusedBeforeAnyFile) {
  // Two files of about 40 000 parts each at 1466: each alone fits, both together do not.
  const int64_t size = (22 * 40000) * 45;
  for (int k = 0; k < 2; ++k) {
    const std::string name = "G" + std::to_string(k) + ".BIN";
    input_.Write(name, "");
    // Only the length is set; no data has to be written, since the run is refused at planning.
    std::filesystem::resize_file(input_.Host(name), static_cast<uintmax_t>(size));
    ChosenFiles.push_back(OnInput(name, size));
  }
  SelectChosenFile(ChosenFiles.front());
  Configure(EncUue, 1466);
  EncodeFile();
  EXPECT_EQ(RunState, RunFileTooBig);
  EXPECT_TRUE(std::filesystem::is_empty(output_.Path()));
}

// An appending job numbers on from the end of the waiting series as the run found it; when
// that series is no longer so under the lock (the host took it, or it grew), nothing is
// written and the folder stays as it is.
TEST_F(PartWriterTest, AppendAfterASeriesThatChangedBeforeTheLockIsRefused) {
  const struct {
    const char* what;
    int waiting;     // KND1.MSG to KND<waiting>.MSG stand in the folder
    uint16_t first;  // where the job numbers on
    uint8_t code;
  } cases[] = {
      {"the series grew", 4, 4, RunCannotCreateMessage},
      {"the series shrank", 2, 4, RunCannotCreateMessage},
      {"the series as found", 3, 4, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ResetValues();
    ClearOutput();
    for (int n = 1; n <= c.waiting; ++n) {
      output_.Write("KND" + std::to_string(n) + ".MSG", "alt");
    }
    Choose("TEST.ZIP", test_support::RandomBytes(20000, 80));
    Configure(EncBase64, 16000);
    EncodeJob job;
    // Set by hand, so that it can disagree with the folder: 4 means that three files were waiting
    // when the job was made.
    job.FirstNumber = c.first;
    OpenFile(job.InputFile, SourceDir, OpenRead);
    ASSERT_EQ(LastIoResult, 0);
    PlanEncodeJob(job);
    ASSERT_EQ(RunState, 0);
    WriteMessageParts(job);
    CloseFile(job.InputFile);
    EXPECT_EQ(RunState, c.code);
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(output_.Path())) {
      names.insert(entry.path().filename().string());
    }
    std::set<std::string> expected;
    for (int n = 1; n <= c.waiting; ++n) {
      expected.insert("KND" + std::to_string(n) + ".MSG");
    }
    if (c.code == 0) {
      // 20000 bytes are 371 lines, 211 + 160, so two parts join the waiting three as KND4.MSG and
      // KND5.MSG.
      for (int n = c.first; n < c.first + job.PartCount; ++n) {
        expected.insert("KND" + std::to_string(n) + ".MSG");
      }
      EXPECT_EQ(SeriesWritten.First, c.first);
    }
    EXPECT_EQ(names, expected);
    // The waiting series must be untouched in the accepted row as well as in the refused ones.
    EXPECT_EQ(output_.Read("KND1.MSG"), "alt");
  }
}

}  // namespace
}  // namespace kandrel
