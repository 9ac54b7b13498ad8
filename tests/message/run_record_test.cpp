#include "message/run_record.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "files/data_file.h"
#include "message/encoding_kind.h"
#include "platform/pc.h"
#include "support/program_folder.h"
#include "support/temp_drive.h"
#include "support/temp_folder.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;

RunRecord SampleRecord() {
  RunRecord record;
  record.Time = "2026-12-31 04:12:07";
  record.Path = "I:\\Fotos vom Sommerfest.zip";
  record.Size = 100000;
  record.WriteTime = 134112345678901234u;
  record.Checksum = 0x00ab34cd56ef7890u;
  record.Kind = EncBase64;
  record.SplitSize = 16000;
  // Tabs, backslashes and line ends must stay inside their fields.
  record.Recipient = "Erika\tMustermann";
  record.Subject =
      "Gr\x81\xE1"
      "e \\ Fotos - Fotos vom Sommerfest.zip";
  record.ToLine = "TO: Liste Treffen";
  record.UuLine = "";
  record.FileName = "Fotos vom Sommerfest.zip";
  record.Preamble = "Mime-Version: 1.0\r\nContent-Type: application/zip\r\n\\n";
  record.MimeId = "152335807.4706138155@Kandrel_v2.21";
  record.Boundary = "-";
  record.Parts = 9;
  record.FirstNumber = 1;
  record.LastNumber = 9;
  return record;
}

/// The good line with field `index` (0 the version) replaced.
std::string WithField(size_t index, const std::string& value) {
  std::string line = FormatRecordLine(SampleRecord());
  size_t start = 0;
  for (size_t i = 0; i < index; ++i) {
    start = line.find('\t', start) + 1;
  }
  size_t end = line.find('\t', start);
  return line.replace(start, end == std::string::npos ? std::string::npos : end - start, value);
}

TEST(RunRecordLineTest, GoodLinesGiveTheRecordBackAndOthersArePassedOver) {
  const std::string good = FormatRecordLine(SampleRecord());
  EXPECT_EQ(good.find_first_of("\r\n"), std::string::npos);
  struct Case {
    const char* Name;
    std::string Line;
    RecordLineKind Kind;
  };
  const Case cases[] = {
      {"as written", good, RecordGood},
      {"with CR LF", good + "\r\n", RecordGood},
      {"another version", "KND2\twhatever\tcomes", RecordOtherVersion},
      {"a later version, one field", "KND17", RecordOtherVersion},
      {"empty", "", RecordDamaged},
      {"no version", "hello\tworld", RecordDamaged},
      {"a field short", good.substr(0, good.rfind('\t')), RecordDamaged},
      {"a field more", good + "\tmore", RecordDamaged},
      {"cut in the middle", good.substr(0, good.size() / 2), RecordDamaged},
      {"size not a number", WithField(3, "12a"), RecordDamaged},
      {"negative size", WithField(3, "-5"), RecordDamaged},
      {"checksum too short", WithField(5, "abc"), RecordDamaged},
      {"checksum not hex", WithField(5, "zzzzzzzzzzzzzzzz"), RecordDamaged},
      {"unknown encoding", WithField(6, "XX"), RecordDamaged},
      {"no parts", WithField(12, "0"), RecordDamaged},
      {"parts past 16 bits", WithField(12, "65536"), RecordDamaged},
      {"last before first", WithField(14, "0"), RecordDamaged},
      {"a stray backslash", WithField(8, "a\\x"), RecordDamaged},
      {"a backslash at the end", WithField(9, "a\\"), RecordDamaged},
      {"no path", WithField(2, ""), RecordDamaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RunRecord record;
    EXPECT_EQ(ParseRecordLine(c.Line, record), c.Kind);
    if (c.Kind == RecordGood) {
      EXPECT_EQ(record, SampleRecord());
    }
  }
}

class RunRecordFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test_support::ResetEverything();
    program_.emplace();
    test_support::MountTempFolder('S', state_);
    pc::Pc().StateFolder = "S:\\state\\kandrel\\";
    pc::Pc().FixedTime = pc::TimeOfDay{4, 12, 7, 0};
    pc::Pc().FixedDate = pc::CalendarDate{2026, 12, 31};
  }
  void TearDown() override {
    program_.reset();
    test_support::ResetEverything();
  }

  static std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find("\r\n", start);
      lines.push_back(text.substr(start, end - start));
      start = end == std::string::npos ? text.size() : end + 2;
    }
    return lines;
  }

  std::optional<test_support::ProgramFolder> program_;
  test_support::TempFolder state_;
};

TEST_F(RunRecordFileTest, ReadsGoodLinesInOrderAndKeepsOtherVersionsWhenAppending) {
  RunRecord first = SampleRecord();
  first.Size = 1;
  const std::string other = "KND2\ta line of a later version";
  program_->WriteFile("KANDREL.LOG", FormatRecordLine(first) + "\r\n" + "damaged\tline\r\n" +
                                         other + "\n\r\n" + FormatRecordLine(SampleRecord()));
  std::vector<RunRecord> records = ReadRunRecords();
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0], first);
  EXPECT_EQ(records[1], SampleRecord());

  RunRecord added = SampleRecord();
  added.Size = 3;
  AppendRunRecord(added);
  EXPECT_TRUE(RunRecordOutcome.Written);
  EXPECT_FALSE(RunRecordOutcome.FellBack);
  std::vector<std::string> lines = Lines(program_->ReadFile("KANDREL.LOG"));
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[1], other);
  records = ReadRunRecords();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[2].Size, 3);
  EXPECT_EQ(records[2].Time, "2026-12-31 04:12:07");
  EXPECT_FALSE(program_->Exists("KANDREL.LO$"));
  EXPECT_FALSE(state_.Exists("state"));
}

TEST_F(RunRecordFileTest, The201stRunDropsTheOldest) {
  for (int run = 1; run <= RunRecordsKept + 1; ++run) {
    RunRecord record = SampleRecord();
    record.Size = run;
    AppendRunRecord(record);
    ASSERT_TRUE(RunRecordOutcome.Written) << "run " << run;
  }
  std::vector<RunRecord> records = ReadRunRecords();
  ASSERT_EQ(records.size(), static_cast<size_t>(RunRecordsKept));
  EXPECT_EQ(records.front().Size, 2);
  EXPECT_EQ(records.back().Size, RunRecordsKept + 1);
}

TEST_F(RunRecordFileTest, AnUnwritableProgramFolderFallsBackToTheStateFolderAndSaysSo) {
  platform::drives::FindDrive('P')->WriteProtected = true;
  AppendRunRecord(SampleRecord());
  EXPECT_TRUE(RunRecordOutcome.Written);
  EXPECT_TRUE(RunRecordOutcome.FellBack);
  EXPECT_EQ(RunRecordOutcome.Path.ToString(), "S:\\state\\kandrel\\KANDREL.LOG");
  EXPECT_EQ(RunRecordOutcome.Error, IoAccessDenied);
  EXPECT_FALSE(program_->Exists("KANDREL.LOG"));
  ASSERT_TRUE(state_.Exists("state/kandrel/KANDREL.LOG"));
  std::vector<RunRecord> records = ReadRunRecords();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].Size, SampleRecord().Size);

  // Neither place: the run goes on, and the outcome names the failure.
  platform::drives::FindDrive('S')->WriteProtected = true;
  pc::Pc().StateFolder = "S:\\other\\";
  AppendRunRecord(SampleRecord());
  EXPECT_TRUE(RunRecordOutcome.Tried);
  EXPECT_FALSE(RunRecordOutcome.Written);
  EXPECT_EQ(RunRecordOutcome.Path.ToString(), "S:\\other\\KANDREL.LOG");
  EXPECT_NE(RunRecordOutcome.Error, 0);
  EXPECT_EQ(LastIoResult, 0);
}

TEST_F(RunRecordFileTest, TheLatestMatchingRunIsFoundAndAChangedFileIsTold) {
  RunRecord older = SampleRecord();
  older.Time = "2026-12-30 10:00:00";
  older.Parts = 3;
  older.LastNumber = 3;
  RunRecord newer = SampleRecord();
  RunRecord otherFile = SampleRecord();
  otherFile.Path = "I:\\ANDERS.ZIP";
  otherFile.Time = "2027-01-01 00:00:00";
  const std::vector<RunRecord> records = {newer, older, otherFile};
  const RunRecord& s = newer;
  RecordMatch match = LatestRecordOf(records, s.Path, s.Size, s.WriteTime, s.Checksum);
  EXPECT_TRUE(match.Found);
  EXPECT_EQ(match.Record.Parts, 9);
  struct Case {
    const char* Name;
    int64_t Size;
    uint64_t WriteTime;
    uint64_t Checksum;
  };
  const Case changed[] = {
      {"size", s.Size + 1, s.WriteTime, s.Checksum},
      {"write time", s.Size, s.WriteTime + 1, s.Checksum},
      {"content", s.Size, s.WriteTime, s.Checksum ^ 1},
  };
  for (const Case& c : changed) {
    SCOPED_TRACE(c.Name);
    match = LatestRecordOf(records, s.Path, c.Size, c.WriteTime, c.Checksum);
    EXPECT_FALSE(match.Found);
    EXPECT_TRUE(match.SamePath);
  }
  match = LatestRecordOf(records, "I:\\NIE.ZIP", s.Size, s.WriteTime, s.Checksum);
  EXPECT_FALSE(match.Found);
  EXPECT_FALSE(match.SamePath);
}

}  // namespace
}  // namespace kandrel
