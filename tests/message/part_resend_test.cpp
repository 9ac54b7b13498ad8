/*
 * Tests how a typed list of part numbers is read, and how chosen parts of an earlier run are
 * written again from its record. The fixture encodes a file, keeps the parts and the newest run
 * record, resets the global settings and resends by the record, so equal bytes show that the
 * record carries what a part needs. State travels through globals such as ResendChoice, SourceDir
 * and RunState: ResetValues has to come before a run's settings, and the output folder has to be
 * emptied before Parts() shows one run alone.
 */
#include "message/part_resend.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/run_state.h"
#include "config/settings.h"
#include "files/file_moves.h"
#include "message/chosen_file.h"
#include "message/encode_fixture.h"
#include "message/import_folder.h"
#include "message/part_writer.h"
#include "message/run_record.h"
#include "message/source_header.h"
#include "platform/pc.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;

// "9, 1 ,5-5" gives {1, 5, 9}: blanks around an entry are dropped, 5-5 is a range of one, and the
// result is sorted. "4,3,4" gives {3, 4}, so a repeated number counts once. "1-2-3" is cut at its
// first dash, which is why the fault quotes "2-3".
TEST(PartListTest, ListsAreReadAgainstTheCountAndAWrongOneNamesItsFault) {
  struct Case {
    const char* Text;
    std::vector<uint16_t> Parts;  // empty: refused
    const char* Fault;
  };
  const Case cases[] = {
      {"alle", {1, 2, 3, 4, 5, 6, 7, 8, 9}, ""},
      {" alle ", {1, 2, 3, 4, 5, 6, 7, 8, 9}, ""},
      {"3,5", {3, 5}, ""},
      {"2-4,9", {2, 3, 4, 9}, ""},
      {"9, 1 ,5-5", {1, 5, 9}, ""},
      {"4,3,4", {3, 4}, ""},
      {"", {}, "Keine Teile angegeben"},
      {"0", {}, "Teil 0 gibt es nicht (1 bis 9)"},
      {"3,10", {}, "Teil 10 gibt es nicht (1 bis 9)"},
      {"5-3", {}, "Bereich 5-3 ist verkehrt herum"},
      {"3,,5", {}, "Unverst\x84ndlich: \"\""},
      {"drei", {}, "Unverst\x84ndlich: \"drei\""},
      {"3-", {}, "Unverst\x84ndlich: \"\""},
      {"-3", {}, "Unverst\x84ndlich: \"\""},
      {"1-2-3", {}, "Unverst\x84ndlich: \"2-3\""},
      {"99999999999", {}, "Unverst\x84ndlich: \"99999999999\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Text);
    // Both outputs start with leftovers, so the checks also prove that a refusal empties the list
    // and that success clears the fault text.
    std::vector<uint16_t> parts{42};
    std::string fault = "stale";
    const bool taken = ParsePartList(c.Text, 9, parts, fault);
    EXPECT_EQ(taken, !c.Parts.empty());
    EXPECT_EQ(parts, c.Parts);
    EXPECT_EQ(fault, c.Fault);
  }
}

/// A run written and recorded, then parts of it written again alone.
class PartResendTest : public test_support::EncodeTest {
 protected:
  // The base set-up runs first, so the drive, program path and fixed clock set here come on top of
  // it.
  void SetUp() override {
    EncodeTest::SetUp();
    Mount('P', program_, -1);
    pc::Pc().ProgramPath = "P:\\KANDREL.EXE";
    pc::Pc().FixedTime = pc::TimeOfDay{12, 34, 56, 78};
  }

  void ClearOutput() const {
    std::filesystem::remove_all(output_.Path());
    std::filesystem::create_directory(output_.Path());
  }

  /// The first run: its parts, and its record as the next run reads it.
  std::vector<std::string> FirstRun(uint8_t kind, size_t size, int32_t maxSize, RunRecord& record) {
    // The seed follows from size and kind, so a row yields the same bytes in each test run.
    std::string data = test_support::RandomBytes(size, static_cast<uint32_t>(size * 3 + kind));
    Choose("Bericht 2026.bin", data);
    Configure(kind, maxSize);
    EncodeFile();
    EXPECT_EQ(RunState, 0);
    std::vector<RunRecord> records = ReadRunRecords();
    EXPECT_FALSE(records.empty());
    // EXPECT_FALSE does not stop the function, and back() on an empty vector is undefined; the
    // record then stays as the caller passed it.
    if (!records.empty()) {
      record = records.back();
    }
    return Parts();
  }

  /// Writes the parts again in a fresh program state, as a later run would.
  std::vector<std::string> Resend(const RunRecord& record, std::vector<uint16_t> parts) {
    // Without this, Parts() would return the first run's files along with the resent ones.
    ClearOutput();
    ResetValues();
    // The later run starts with other values; the record's must win.
    Recipient = "Jemand Anderes";
    Subject = "Anderes";
    UuLine = "anders";
    // Were this value used instead of the record's split size, the parts would be cut at other
    // places and the bytes would differ.
    MaxSize = 999;
    // Despite its name, SourceDir holds the full path of the file, not just its folder.
    SourceDir = ShortText<255>(record.Path);
    SourceFileName = "anders.bin";
    SourceFileSize = static_cast<int32_t>(record.Size);
    SourceFileRealSize = record.Size;
    AutoexecDir = "O:\\";
    ResendChoice.Active = true;
    ResendChoice.Record = record;
    ResendChoice.Parts = std::move(parts);
    // The identity is taken from the file as it stands now; ResendParts refuses a file that no
    // longer matches it.
    ResendChoice.Identity = IdentityOfPath(SourceDir, true);
    ResendParts();
    EXPECT_EQ(RunState, 0);
    return Parts();
  }

  test_support::TempFolder program_;
};

TEST_F(PartResendTest, EveryPartWrittenAloneIsThePartOfTheFirstRunByteForByte) {
  struct Case {
    const char* Name;
    uint8_t Kind;
    size_t Size;
    int32_t MaxSize;
    bool ToLine;
    const char* UuLine;
  };
  const Case cases[] = {
      {"Base64, 9 parts", EncBase64, 100000, 16000, false, ""},
      {"UUencode, odd size", EncUue, 54321, 4000, true, "eine UULINE"},
      {"UUencode, file time line", EncUue, 7777, 1500, false, "$FILETIME"},
      {"Base64, odd size, small parts", EncBase64, 9999, 700, true, ""},
      {"Base64, one part", EncBase64, 100, 16000, false, ""},
      {"UUencode, empty file", EncUue, 0, 1500, false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ClearOutput();
    // FirstRun does not reset anything itself, so the reset belongs here, before ToLine and UuLine
    // are set for the row.
    ResetValues();
    ToLine = c.ToLine ? "TO: Liste Treffen" : "";
    UuLine = c.UuLine;
    RunRecord record;
    const std::vector<std::string> first = FirstRun(c.Kind, c.Size, c.MaxSize, record);
    ASSERT_FALSE(first.empty());
    // The loop below indexes `first` up to record.Parts, so a differing count has to end the test
    // here.
    ASSERT_EQ(record.Parts, first.size());
    EXPECT_EQ(record.LastNumber, first.size());
    EXPECT_EQ(record.Size, static_cast<int64_t>(c.Size));
    EXPECT_EQ(record.SplitSize, c.MaxSize);
    for (uint16_t k = 1; k <= record.Parts; ++k) {
      SCOPED_TRACE("part " + std::to_string(k));
      // Resend does not set ToLine, so for the rows with a TO line the text has to come out of the
      // record.
      const std::vector<std::string> again = Resend(record, {k});
      ASSERT_EQ(again.size(), 1u);
      EXPECT_TRUE(again[0] == first[k - 1]) << "part " << k << " differs";
      EXPECT_EQ(SeriesResent.Parts, 1);
      EXPECT_EQ(SeriesResent.Of, record.Parts);
    }
    // Each resend added the run's line, with the KND numbers it wrote.
    RunRecord expected = record;
    // A part resent alone becomes KND1.MSG, so a record of numbers 1 to 9 turns into 1 to 1. Apart
    // from the time, the remaining fields must equal the first run's.
    expected.LastNumber = 1;
    RunRecord latest = ReadRunRecords().back();
    expected.Time = latest.Time;
    EXPECT_EQ(latest, expected);
    // With a single part, {1, record.Parts} would name part 1 twice.
    if (record.Parts > 1) {
      // Several at once, in the order of their numbers.
      const std::vector<std::string> ends = Resend(record, {1, record.Parts});
      ASSERT_EQ(ends.size(), 2u);
      EXPECT_TRUE(ends.front() == first.front());
      EXPECT_TRUE(ends.back() == first.back());
    }
  }
}

TEST_F(PartResendTest, EachSeriesOfARunOfSeveralFilesIsWrittenAgainByteForByte) {
  const size_t sizes[] = {40000, 23456};
  for (size_t k = 0; k < 2; ++k) {
    const std::string name = "S" + std::to_string(k) + ".BIN";
    input_.Write(name, test_support::RandomBytes(sizes[k], static_cast<uint32_t>(k + 9)));
    ChosenFiles.push_back(
        {ShortText<255>("I:\\" + name), ShortText<255>(name), static_cast<int64_t>(sizes[k])});
  }
  SelectChosenFile(ChosenFiles.front());
  Configure(EncBase64, 6000);
  Subject = "Unterlagen";
  EncodeFile();
  ASSERT_EQ(RunState, 0);
  const std::vector<std::string> first = Parts();
  const std::vector<RunRecord> records = ReadRunRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].FirstNumber, 1u);
  EXPECT_EQ(records[1].FirstNumber, records[0].LastNumber + 1);
  ASSERT_EQ(records[1].LastNumber, first.size());
  // Mail readers join message/partial pieces by their id, so two series sharing one would be
  // mixed.
  EXPECT_NE(records[0].MimeId, records[1].MimeId);
  for (const RunRecord& record : records) {
    SCOPED_TRACE(record.Path);
    for (uint16_t k = 1; k <= record.Parts; ++k) {
      // Emptied so that the first run's file list plays no role in the resend.
      ChosenFiles.clear();
      const std::vector<std::string> again = Resend(record, {k});
      ASSERT_EQ(again.size(), 1u);
      // Turns a part number within its series into an index over the whole run: for a series
      // starting at KND10.MSG, part 1 is at 10 - 2 + 1 = 9, the tenth file.
      EXPECT_TRUE(again[0] == first[record.FirstNumber - 2 + k]) << "part " << k << " differs";
    }
  }
}

// Four files wait, so the resent parts 3 and 9 become KND5.MSG and KND6.MSG; they are compared
// with first[2] and first[8].
TEST_F(PartResendTest, AfterAWaitingSeriesKeptThePartsAreNumberedOn) {
  RunRecord record;
  const std::vector<std::string> first = FirstRun(EncBase64, 100000, 16000, record);
  ASSERT_EQ(first.size(), 9u);
  ClearOutput();
  for (int n = 1; n <= 4; ++n) {
    output_.Write("KND" + std::to_string(n) + ".MSG", "waiting " + std::to_string(n));
  }
  ResetValues();
  SourceDir = ShortText<255>(record.Path);
  AutoexecDir = "O:\\";
  AppendToWaitingSeries = true;
  ResendChoice.Active = true;
  ResendChoice.Record = record;
  ResendChoice.Parts = {3, 9};
  ResendChoice.Identity = IdentityOfPath(SourceDir, true);
  ResendParts();
  ASSERT_EQ(RunState, 0);
  const std::vector<std::string> parts = Parts();
  ASSERT_EQ(parts.size(), 6u);
  for (int n = 1; n <= 4; ++n) {
    EXPECT_EQ(parts[n - 1], "waiting " + std::to_string(n));
  }
  EXPECT_TRUE(parts[4] == first[2]) << "KND5.MSG is not part 3";
  EXPECT_TRUE(parts[5] == first[8]) << "KND6.MSG is not part 9";
  EXPECT_EQ(SeriesResent.First, 5);
  const RunRecord latest = ReadRunRecords().back();
  EXPECT_EQ(latest.FirstNumber, 5u);
  EXPECT_EQ(latest.LastNumber, 6u);
}

TEST_F(PartResendTest, AFileChangedAfterItsCheckIsNotResent) {
  RunRecord record;
  const std::vector<std::string> first = FirstRun(EncBase64, 100000, 16000, record);
  ASSERT_EQ(first.size(), 9u);
  ClearOutput();
  ResetValues();
  SourceDir = ShortText<255>(record.Path);
  AutoexecDir = "O:\\";
  ResendChoice.Active = true;
  ResendChoice.Record = record;
  ResendChoice.Parts = {3};
  // Has to be taken before the file's time is changed below; taken afterwards, it would match and
  // the resend would go through.
  ResendChoice.Identity = IdentityOfPath(SourceDir, true);
  // Touched after the check: the same bytes, but no longer the file that was checked.
  std::filesystem::last_write_time(input_.Host("Bericht 2026.bin"),
                                   std::filesystem::file_time_type::clock::now());
  ResendParts();
  EXPECT_EQ(RunState, RunCannotReadFile);
  EXPECT_TRUE(Parts().empty());
  EXPECT_EQ(SeriesResent.Parts, 0);
}

}  // namespace
}  // namespace kandrel
