// The send dialog's plan row against the run itself: for each case the row is read as the
// user sees it, then the run is made, and the count, the largest file and the total the row
// showed must be what the run wrote; refused runs must say why and write nothing.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "config/settings.h"
#include "driver/run_report.h"
#include "message/chosen_file.h"
#include "message/encode_fixture.h"
#include "message/encoding_kind.h"
#include "message/part_writer.h"
#include "message/source_header.h"
#include "support/random_bytes.h"
#include "ui/send_dialog.h"

namespace kandrel {
namespace {

// ToLineLength gives only the length of the TO: line; Prepare fills it with that many letters.
struct RowCase {
  const char* Name;
  uint8_t Kind;
  int64_t Size;
  int32_t SplitSize;
  int ToLineLength;
  const char* UuLine = "";
};

/// Digits of a number the row writes with "." between thousands.
int64_t NumberOf(const std::string& grouped) {
  std::string digits = grouped;
  std::erase(digits, '.');
  return std::stoll(digits);
}

class PlanRowTest : public test_support::EncodeTest {
 protected:
  /// The chosen file: random bytes, or a sparse file of zeros for the large ones.
  void ChooseOfSize(int64_t size) {
    // Up to 5000000 bytes the content is random, from the fixed seed 7, and thus the same in every
    // run. Above that only the length is set, so the 2 GiB case need not write its data.
    if (size <= 5000000) {
      Choose("TEST.ZIP", test_support::RandomBytes(static_cast<size_t>(size), 7));
      return;
    }
    // The file is chosen empty and grown afterwards, hence the two sizes are set by hand below.
    Choose("TEST.ZIP", "");
    std::filesystem::resize_file(input_.Host("TEST.ZIP"), static_cast<uintmax_t>(size));
    SourceFileRealSize = size;
    // The 32-bit size stops at its largest value: 2147483648 bytes become 2147483647 here, and
    // only SourceFileRealSize still tells that the file is too large.
    SourceFileSize = static_cast<int32_t>(std::min<int64_t>(size, INT32_MAX));
  }

  void Prepare(const RowCase& c) {
    ResetValues();
    ChooseOfSize(c.Size);
    Configure(c.Kind, c.SplitSize);
    ToLine = std::string(c.ToLineLength, 't');
    UuLine = c.UuLine;
    // The row and the notice read the split size from the dialog's text field and the run from the
    // settings, so both need the same value.
    SplitText = NumberToText(c.SplitSize, 1);
  }

  // Measures KND1.MSG upwards and stops at the first number without a file. The list is thus empty
  // when KND1.MSG is missing, and a message behind a gap is not counted.
  std::vector<int64_t> PartSizes() const {
    std::vector<int64_t> sizes;
    for (int n = 1; output_.Exists("KND" + std::to_string(n) + ".MSG"); ++n) {
      sizes.push_back(static_cast<int64_t>(
          std::filesystem::file_size(output_.Host("KND" + std::to_string(n) + ".MSG"))));
    }
    return sizes;
  }
};

TEST_F(PlanRowTest, RowShowsWhatTheRunThenWrites) {
  // The sizes sit on the edges of the split. UUencode sets aside 80 bytes of the split size and a
  // body line takes 63, so 1466 leaves 1386 bytes, exactly 22 lines, and 143 leaves room for a
  // single one. For Base64 the figures are 114 and 74, which makes 188 the lowest.
  const RowCase cases[] = {
      {"Base64 100000 at 16000", EncBase64, 100000, 16000, 0},
      {"Base64 100000 at 16000 with a TO: line", EncBase64, 100000, 16000, 40},
      {"UUencode 300000 at 1500", EncUue, 300000, 1500, 0},
      {"UUencode 1000 in one part", EncUue, 1000, 16000, 0},
      {"UUencode with another UULINE", EncUue, 20000, 1500, 0, "Hier kommt die Datei:"},
      {"UUencode with $FILETIME", EncUue, 20000, 1500, 20, "$FILETIME"},
      {"empty file", EncBase64, 0, 16000, 0},
      {"Base64 at the lowest split size", EncBase64, 2047, 188, 0},
      {"UUencode at the lowest split size", EncUue, 2047, 143, 0},
      {"Base64 one byte at the lowest split size", EncBase64, 1, 188, 0},
      {"parts with 1 to 4 digits", EncBase64, 300000, 400, 0},
      // 21 lines in part 1, 22 in each further, up to 25 in the last: 65535 parts, the most.
      {"the largest run of 65535 parts", EncUue, (22 * 65535 + 2) * 45, 1466, 0},
  };
  // The row has two wordings. A run of several messages states count, largest and total; a single
  // message has one number that stands for both largest and total.
  const std::regex several(
      "([0-9.]+) Nachrichten, je bis ([0-9.]+) Bytes, zusammen ([0-9.]+) Bytes");
  const std::regex one("1 Nachricht, ([0-9.]+) Bytes");
  for (const RowCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Prepare(c);
    const std::string row(PlanRowText().View());
    ASSERT_LE(row.size(), 76u) << row;
    int64_t count = 1;
    int64_t largest = 0;
    int64_t total = 0;
    std::smatch match;
    if (std::regex_match(row, match, several)) {
      count = NumberOf(match[1]);
      largest = NumberOf(match[2]);
      total = NumberOf(match[3]);
    } else {
      ASSERT_TRUE(std::regex_match(row, match, one)) << row;
      largest = total = NumberOf(match[1]);
    }
    EncodeFile();
    ASSERT_EQ(RunState, 0);
    std::vector<int64_t> sizes = PartSizes();
    EXPECT_EQ(static_cast<int64_t>(sizes.size()), count) << row;
    EXPECT_EQ(*std::max_element(sizes.begin(), sizes.end()), largest) << row;
    int64_t written = 0;
    for (int64_t size : sizes) {
      written += size;
    }
    EXPECT_EQ(written, total) << row;
    EXPECT_EQ(SeriesWritten.Bytes, total);
    // Messages left behind would add ", ersetzt" and a count to the next case's row, which then
    // matches neither expression.
    std::filesystem::remove_all(output_.Path());
    std::filesystem::create_directory(output_.Path());
  }
}

TEST_F(PlanRowTest, RefusedRunsSayWhyAndTheRunWritesNothing) {
  // RunFileTooBig means too many parts and RunFileTooLarge a file past 2147483647 bytes; the 2 GiB
  // case has so large a split size that only a few parts result. A TO: line of 71 characters costs
  // 71 + 4 bytes in each message, so the lowest size moves from 188 to 263. The texts are broken
  // up or use \x63 for c because a hex escape would take a following c or e as one more digit.
  const struct {
    RowCase Run;
    std::string Row;
    uint8_t Code;
  } cases[] = {
      {{"Base64 one below the lowest split size", EncBase64, 5000, 187, 0},
       "Teilgr\x94\xE1"
       "e zu klein, mindestens 188",
       RunBadMaxSize},
      {{"a TO: line of 71 raises the lowest", EncBase64, 5000, 262, 71},
       "Teilgr\x94\xE1"
       "e zu klein, mindestens 263",
       RunBadMaxSize},
      {{"UUencode one below", EncUue, 5000, 142, 0},
       "Teilgr\x94\xE1"
       "e zu klein, mindestens 143",
       RunBadMaxSize},
      {{"one byte past 65535 parts", EncUue, (22 * 65535 + 2) * 45 + 1, 1466, 0},
       "Zu viele Teile (h\x94\x63hstens 65535)",
       RunFileTooBig},
      {{"2 GiB", EncBase64, int64_t{1} << 31, 200000000, 0},
       "Datei zu gro\xE1 (h\x94\x63hstens 2.147.483.647 Bytes)",
       RunFileTooLarge},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Run.Name);
    Prepare(c.Run);
    EXPECT_EQ(PlanRowText().View(), c.Row);
    EncodeFile();
    EXPECT_EQ(RunState, c.Code);
    EXPECT_TRUE(PartSizes().empty());
  }
}

// The dialog turns these runs back, yet the encoding stage still refuses them on its own,
// and the line after such a run says why.
TEST_F(PlanRowTest, EncodingStageStillRefusesTooManyPartsAndTooBigAFile) {
  // The @ in each line marks the place of the file's path, which is known only after Prepare has
  // chosen the file.
  const struct {
    RowCase Run;
    uint8_t Code;
    std::string Line;
  } cases[] = {
      {{"one byte past 65535 parts", EncUue, (22 * 65535 + 2) * 45 + 1, 1466, 0},
       RunFileTooBig,
       "Datei zu gro\xE1 f\x81r diese Teilgr\x94\xE1"
       "e: @ (65.536 Teile, h\x94\x63hstens 65535)."},
      {{"2 GiB", EncBase64, int64_t{1} << 31, 200000000, 0},
       RunFileTooLarge,
       "Datei zu gro\xE1: @ (2.147.483.648 Bytes, h\x94\x63hstens 2.147.483.647)."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Run.Name);
    Prepare(c.Run);
    std::string line = c.Line;
    line.replace(line.find('@'), 1, SourceDir.ToString());
    EncodeFile();
    EXPECT_EQ(RunState, c.Code);
    EXPECT_EQ(RunReportLine(), line);
    EXPECT_TRUE(PartSizes().empty());
  }
}

// The notice of a refused confirmation names the least split size that fits: at that size
// the plan fits, one byte below it is still refused.
TEST_F(PlanRowTest, RefusalNoticeNamesTheLeastSplitSizeThatFits) {
  // At 150 MiB the Base64 text has 209715200 characters; in messages of at most 1600 bytes that
  // takes at least 131072 of them, twice what the numbers allow. The TO: line takes another 64
  // bytes out of each message and so pushes the least size up.
  const RowCase tooMany[] = {
      {"one byte past 65535 parts", EncUue, (22 * 65535 + 2) * 45 + 1, 1466, 0},
      {"150 MiB as Base64 at 1600", EncBase64, int64_t{150} << 20, 1600, 0},
      {"a TO: line raises it", EncBase64, int64_t{150} << 20, 1600, 60},
  };
  const std::regex notice("Zu viele Teile \\(mehr als 65535\\), Splitting mindestens ([0-9.]+)");
  for (const auto& c : tooMany) {
    SCOPED_TRACE(c.Name);
    Prepare(c);
    std::smatch match;
    const std::string text(RefusalNotice().View());
    ASSERT_TRUE(std::regex_match(text, match, notice)) << text;
    const int64_t least = NumberOf(match[1]);
    SplitText = NumberToText(static_cast<int32_t>(least), 1);
    EXPECT_EQ(RefusalNotice().View(), "");
    EXPECT_TRUE(
        std::regex_search(std::string(PlanRowText().View()), std::regex("^[0-9.]+ Nachrichten")))
        << PlanRowText().View();
    SplitText = NumberToText(static_cast<int32_t>(least - 1), 1);
    // One byte less brings back the very same text: the least size named depends on the file and
    // not on the size that was refused.
    EXPECT_EQ(RefusalNotice().View(), text);
  }
  // From 2 GiB on no split size helps, so the notice names none. A size too small for one line
  // gives no notice either, since the dialog reports it in a box of its own.
  Prepare({"2 GiB", EncBase64, int64_t{1} << 31, 200000000, 0});
  EXPECT_EQ(RefusalNotice().View(),
            "Datei zu gro\xE1 (h\x94\x63hstens 2.147.483.647 Bytes), kein Splitting hilft");
  Prepare({"a run that fits", EncBase64, 100000, 16000, 0});
  EXPECT_EQ(RefusalNotice().View(), "");
  Prepare({"a split size too small is the other refusal", EncBase64, 5000, 187, 0});
  EXPECT_EQ(RefusalNotice().View(), "");
}

TEST_F(PlanRowTest, RowCountsTheMessagesTheRunReplacesOrRemoves) {
  // The count joins two groups: the run's own names KND1 to KND4, gaps among them or not, and the
  // files that go on without a break from KND5. The long series thus gives 4 + 3 = 7, the last
  // case 3 for KND1, KND3 and KND4.
  const struct {
    const char* Name;
    std::vector<std::string> Existing;
    std::string Tail;
  } cases[] = {
      {"none", {}, ""},
      // KND5 to KND7 are the tail of a longer series; KND9 follows a gap.
      {"a longer series, its tail removed",
       {"KND1.MSG", "KND2.MSG", "KND3.MSG", "KND4.MSG", "KND5.MSG", "KND6.MSG", "KND7.MSG",
        "KND9.MSG"},
       ", ersetzt 7 vorhandene"},
      {"one of the run's names, any case", {"knd2.msg"}, ", ersetzt 1 vorhandene"},
      // KND6 follows no unbroken tail; KND01 and KND1.TXT are other names.
      {"a gap ends the tail",
       {"KND1.MSG", "KND3.MSG", "KND4.MSG", "KND6.MSG", "KND01.MSG", "KND1.TXT"},
       ", ersetzt 3 vorhandene"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Prepare({"four parts", EncBase64, 20000, 8000, 0});
    std::filesystem::remove_all(output_.Path());
    std::filesystem::create_directory(output_.Path());
    for (const std::string& name : c.Existing) {
      output_.Write(name, "alt");
    }
    const std::string row(PlanRowText().View());
    // The full row has no room for the count's words: "Bytes" after the largest goes first.
    const std::regex shape(c.Tail.empty()
                               ? "4 Nachrichten, je bis [0-9.]+ Bytes, zusammen [0-9.]+ Bytes"
                               : "4 Nachrichten, je bis [0-9.]+, zusammen [0-9.]+ Bytes" + c.Tail);
    EXPECT_TRUE(std::regex_match(row, shape)) << row;
  }
}

TEST_F(PlanRowTest, ReplacedCountIsShortenedToFitTheRow) {
  // 65535 parts of 1466 bytes: the row's first part leaves room for the count alone.
  Prepare({"many parts", EncUue, (22 * 65535 + 2) * 45, 1466, 0});
  for (int n = 1; n <= 3; ++n) {
    output_.Write("KND" + std::to_string(n) + ".MSG", "alt");
  }
  // Without "Bytes" after the largest the row has 59 characters. The words ", ersetzt 3
  // vorhandene" would make it 81, five too many, while ", ersetzt 3" ends at 70.
  const std::string row(PlanRowText().View());
  EXPECT_LE(row.size(), 76u);
  EXPECT_NE(row.find(", ersetzt 3"), std::string::npos) << row;
  EXPECT_EQ(row.rfind("65.535 Nachrichten, je bis ", 0), 0u) << row;
}

TEST_F(PlanRowTest, RowOfSeveralFilesAddsUpWhatTheRunThenWrites) {
  const struct {
    const char* Name;
    uint8_t Kind;
    int32_t SplitSize;
    const char* UuLine;
    int Existing;  // KND1.MSG to KND<Existing>.MSG of an earlier run
  } cases[] = {
      {"Base64", EncBase64, 16000, "", 0},
      {"UUencode at 1500 with $FILETIME", EncUue, 1500, "$FILETIME", 0},
      {"Base64 over a longer earlier series", EncBase64, 4000, "", 60},
  };
  // Groups 3, 5 and 6 are optional: "Bytes" after the largest gives way when a replaced count
  // needs the room, and that count may stand with or without its last word.
  const std::regex shape(
      "([0-9.]+) Nachrichten, je bis ([0-9.]+)( Bytes)?, zusammen ([0-9.]+) Bytes(, ersetzt "
      "([0-9.]+).*)?");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    ResetValues();
    std::filesystem::remove_all(output_.Path());
    std::filesystem::create_directory(output_.Path());
    const size_t sizes[] = {70000, 10, 33333};
    for (size_t k = 0; k < 3; ++k) {
      const std::string name = "D" + std::to_string(k) + ".BIN";
      input_.Write(name, test_support::RandomBytes(sizes[k], static_cast<uint32_t>(k + 90)));
      ChosenFiles.push_back(
          {ShortText<255>("I:\\" + name), ShortText<255>(name), static_cast<int64_t>(sizes[k])});
    }
    SelectChosenFile(ChosenFiles.front());
    Configure(c.Kind, c.SplitSize);
    Subject = "Unterlagen";
    UuLine = c.UuLine;
    SplitText = NumberToText(c.SplitSize, 1);
    // At 4000 the three files need fewer than 60 messages, so the count of 60 covers those
    // overwritten as well as the rest, which the run removes.
    for (int n = 1; n <= c.Existing; ++n) {
      output_.Write("KND" + std::to_string(n) + ".MSG", "alt");
    }
    const std::string row(PlanRowText().View());
    std::smatch match;
    ASSERT_TRUE(std::regex_match(row, match, shape)) << row;
    // The plan of the others left the chosen file as it was.
    EXPECT_EQ(SourceFileName.View(), "D0.BIN");
    EXPECT_EQ(SourceFileSize, 70000);
    EncodeFile();
    ASSERT_EQ(RunState, 0);
    // The numbers run on from one file to the next, which is why one walk from KND1.MSG finds the
    // messages of all three.
    std::vector<int64_t> written = PartSizes();
    EXPECT_EQ(static_cast<int64_t>(written.size()), NumberOf(match[1])) << row;
    EXPECT_EQ(*std::max_element(written.begin(), written.end()), NumberOf(match[2])) << row;
    int64_t total = 0;
    for (int64_t size : written) {
      total += size;
    }
    EXPECT_EQ(total, NumberOf(match[4])) << row;
    // The count is converted only if the tail matched, since an unmatched group is empty and
    // std::stoll would throw on it.
    EXPECT_EQ(match[5].matched ? NumberOf(match[6]) : 0, c.Existing) << row;
    EXPECT_EQ(SeriesWritten.Files.size(), 3u);
  }
}

TEST_F(PlanRowTest, SeveralFilesPastTheNumbersInAllSayHowMany) {
  // Each of about 40 000 parts fits alone; together they pass 65535.
  const int64_t size = (22 * 40000) * 45;
  for (int k = 0; k < 2; ++k) {
    const std::string name = "G" + std::to_string(k) + ".BIN";
    input_.Write(name, "");
    std::filesystem::resize_file(input_.Host(name), static_cast<uintmax_t>(size));
    ChosenFiles.push_back({ShortText<255>("I:\\" + name), ShortText<255>(name), size});
  }
  SelectChosenFile(ChosenFiles.front());
  Configure(EncUue, 1466);
  SplitText = NumberToText(1466, 1);
  const std::regex shape("Zu viele Nachrichten \\(([0-9.]+), h\x94\x63hstens 65535\\)");
  const std::string row(PlanRowText().View());
  std::smatch match;
  ASSERT_TRUE(std::regex_match(row, match, shape)) << row;
  const std::vector<int64_t> counts = SeriesCounts(1466);
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_LE(counts[0], 65535);
  EXPECT_EQ(NumberOf(match[1]), counts[0] + counts[1]);
}

}  // namespace
}  // namespace kandrel
