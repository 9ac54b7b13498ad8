/*
 * Checks how the encoding of a file is planned before a part is written: the byte budget of a
 * part, the number of parts, the text around the data, the content type and the refusals. The
 * fixture's Plan puts name and size of the file into globals, lets PlanEncodeJob fill a job from
 * them and hands the job back; further results arrive in the globals MaxSize, RunState and UuLine.
 * Because globals outlive a call, the tables of planned cases start a row with ResetValues, and a
 * ToLine or UuLine for the plan has to be set after that and before Plan.
 */
#include "message/encode_job.h"

#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "base/run_state.h"
#include "config/settings.h"
#include "files/data_file.h"
#include "message/chosen_file.h"
#include "message/encode_fixture.h"
#include "message/encoding_kind.h"
#include "message/source_header.h"
#include "platform/pc.h"
#include "ui/file_picker.h"
#include "ui/send_dialog.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;

class EncodeJobTest : public test_support::EncodeTest {
 protected:
  /// Plans a job for a file of `size` bytes that need not exist.
  EncodeJob Plan(uint8_t kind, int32_t size, int32_t maxSize,
                 const std::string& name = "TEST.ZIP") {
    // Planning leaves the budget in MaxSize, for example 15920 after 16000 with UUencode, so the
    // settings are made anew for a further plan instead of being carried over.
    Configure(kind, maxSize);
    SourceFileName = name;
    SourceFileSize = size;
    EncodeJob job;
    PlanEncodeJob(job);
    return job;
  }

  static void AddMime(const char* extension, const char* type) {
    // Walks by the address of the link, not by the entry, so that an empty map is extended in the
    // same way as a filled one. Appending keeps the order of the calls, which decides the lookup
    // when an extension is entered twice.
    MimeEntry** last = &MimeMap;
    while (*last != nullptr) {
      last = &(*last)->Next;
    }
    *last = new MimeEntry{ShortText<3>(extension), ShortText<64>(type), nullptr};
  }
};

// The boundary is a single "-", so its delimiter line is "--" plus "-", and the closing one, the
// trailer, has two more dashes: "-----". The last CRLF here ends the Content-Disposition line; the
// empty line that closes the headers is added when the preamble is written as a line.
const std::string Base64TestZipPreamble =
    "Mime-Version: 1.0\r\n"
    "Content-Type: multipart/mixed; boundary=\"-\"\r\n"
    "\r\n"
    "---\r\n"
    "Content-Type: application/octet-stream; name=\"TEST.ZIP\"\r\n"
    "Content-Transfer-Encoding: base64\r\n"
    "Content-Disposition: attachment; filename=\"TEST.ZIP\"\r\n";

TEST_F(EncodeJobTest, WorkedExamplesGiveTheirBudgetAndPartCount) {
  struct Case {
    const char* name;
    uint8_t kind;
    int32_t size;
    int32_t maxSize;
    int toLineLength;
    int32_t budget;
    uint16_t parts;
    std::string fileName = "TEST.ZIP";
  };
  // The name has 124 characters and stands twice in the preamble: 201 + 2 x 124 = 449 characters.
  // 11447 bytes make 212 lines of up to 74 bytes, about 15690, while 15886 + 200 - 449 leaves
  // 15637, hence two parts. With 255 characters counted, 15831 would be left and one part would
  // do.
  const std::string longName = std::string(120, 'n') + ".bin";
  const Case cases[] = {
      {"UUencode 1000 bytes", EncUue, 1000, 16000, 0, 15920, 1},
      {"UUencode 100 bytes: remainder 158, no part by division", EncUue, 100, 16000, 0, 15920, 1},
      {"Base64 100000 bytes", EncBase64, 100000, 16000, 0, 15886, 9},
      {"Base64 with a 40-character TO: line", EncBase64, 100000, 16000, 40, 15842, 9},
      {"UUencode 300000 bytes at 1500: 302 parts of 22 lines, one of 23", EncUue, 300000, 1500, 0,
       1420, 303},
      {"UUencode with a TO: line", EncUue, 300000, 1500, 40, 1376, 318},
      // Part 1 holds 252 lines after the preamble; the rest may pass it by 200 bytes: 255 full
      // lines and a last one of 5 groups (16098 bytes with the trailer) stay in one part, a
      // sixth group (16102) opens a second.
      {"the rest within the budget + 200 stays in the part", EncUue, 11490, 16000, 0, 15920, 1},
      {"one group more opens a part", EncUue, 11491, 16000, 0, 15920, 2},
      // Counted at 255 characters, the preamble of a 124-character name would give 1.
      {"the long preamble counts whole", EncBase64, 11447, 16000, 0, 15886, 2, longName},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetValues();
    // A TO: line costs its length plus 4 bytes of the budget: 40 characters turn 15886 into 15842
    // and 1420 into 1376. At 1376 a part holds 21 lines instead of 22, which raises 303 parts to
    // 318.
    ToLine = std::string(c.toLineLength, 'x');
    EncodeJob job = Plan(c.kind, c.size, c.maxSize, c.fileName);
    EXPECT_EQ(RunState, 0);
    EXPECT_EQ(MaxSize, c.budget);
    EXPECT_EQ(job.PartCount, c.parts);
    EXPECT_EQ(job.PartNumber, 0);
    EXPECT_EQ(job.TotalSize, c.size);
  }
}

TEST_F(EncodeJobTest, Base64PreambleOpensTheMultipartWithItsDelimiter) {
  // This line belongs to UUencode. The plan for Base64 empties it, so that nothing of it can reach
  // the message in front of the MIME headers.
  UuLine = "wird nicht geschrieben";
  EncodeJob job = Plan(EncBase64, 100000, 16000);
  EXPECT_EQ(job.Preamble.View(), Base64TestZipPreamble);
  EXPECT_EQ(job.Preamble.Size(), 217);
  EXPECT_EQ(job.Trailer.View(), "-----");
  EXPECT_TRUE(UuLine.Empty());
}

TEST_F(EncodeJobTest, LongFileNameKeepsThePreambleWhole) {
  std::string name(120, 'n');
  name += ".zip";
  EncodeJob job = Plan(EncBase64, 1000, 16000, name);
  std::string preamble(job.Preamble.View());
  // Without the name the preamble has 201 characters, and the name is put in twice: 449 characters
  // here, 217 for TEST.ZIP. Both exceed or approach 255, so a preamble held in a short string
  // would lose its end.
  EXPECT_EQ(preamble.size(), 203u + 2 * name.size() - 2);
  EXPECT_NE(preamble.find("filename=\"" + name + "\"\r\n"), std::string::npos);
  EXPECT_EQ(preamble.substr(preamble.size() - 2), "\r\n");
}

TEST_F(EncodeJobTest, UuencodePreambleAndTrailer) {
  UuLine = "Hier kommt die Datei";
  EncodeJob job = Plan(EncUue, 1000, 16000);
  EXPECT_EQ(job.Preamble.View(), "begin 644 TEST.ZIP");
  // The grave accent is a data line of length zero, which tells a decoder that the data is over
  // before "end" follows.
  EXPECT_EQ(job.Trailer.View(), "`\r\nend\r\n");
  EXPECT_EQ(UuLine.View(), "Hier kommt die Datei");
  EXPECT_TRUE(job.MimeId.Empty());
}

TEST_F(EncodeJobTest, FileTimeInAnyCaseGivesThePackedTimeStamp) {
  input_.Write("TEST.ZIP", "0123456789");
  DateTo1997("TEST.ZIP");
  for (const char* keyword : {"$FILETIME", "$filetime", "$FileTime"}) {
    SCOPED_TRACE(keyword);
    // Has to be set in each pass: the plan moves the keyword into the preamble as a "filetime"
    // line and empties UuLine, so that it is not sent a second time as text.
    UuLine = keyword;
    Configure(EncUue, 16000);
    SourceFileName = "TEST.ZIP";
    SourceFileSize = 10;
    EncodeJob job;
    // The time stamp is taken through the open InputFile, so the file is opened before planning.
    // With the file closed the plan still succeeds, but the stamp is 0, as the next test shows.
    OpenFile(job.InputFile, "I:\\TEST.ZIP", OpenRead);
    ASSERT_EQ(LastIoResult, 0);
    PlanEncodeJob(job);
    CloseFile(job.InputFile);
    EXPECT_EQ(job.Preamble.View(), "filetime 588865536\r\nbegin 644 TEST.ZIP");
    EXPECT_TRUE(UuLine.Empty());
  }
}

TEST_F(EncodeJobTest, UnreadableTimeStampGivesZero) {
  UuLine = "$filetime";
  EncodeJob job = Plan(EncUue, 10, 16000);  // InputFile never opened
  EXPECT_EQ(job.Preamble.View(), "filetime 0\r\nbegin 644 TEST.ZIP");
}

TEST_F(EncodeJobTest, MimeIdIsFourNumbersAndTheProgramName) {
  const std::regex shape("[0-9]{2,10}\\.[0-9]{2,10}@Kandrel_v2\\.21");
  // The generator is seeded from the clock, so a fixed time makes the identifier repeatable; a
  // hundredth of a second more has to give another one.
  pc::Pc().FixedTime = pc::TimeOfDay{10, 20, 30, 40};
  std::string first(Plan(EncBase64, 100, 16000).MimeId.View());
  ResetEncodeJobState();  // a new run draws anew
  std::string again(Plan(EncBase64, 100, 16000).MimeId.View());
  ResetEncodeJobState();
  pc::Pc().FixedTime = pc::TimeOfDay{10, 20, 30, 41};
  std::string later(Plan(EncBase64, 100, 16000).MimeId.View());
  // Within one run the identifier stays what the dialog's plan drew.
  pc::Pc().FixedTime = pc::TimeOfDay{11, 0, 0, 0};
  EXPECT_EQ(Plan(EncBase64, 100, 16000).MimeId.View(), later);
  for (const std::string& id : {first, later}) {
    SCOPED_TRACE(id);
    EXPECT_TRUE(std::regex_match(id, shape));
    // "@Kandrel_v2.21" has 14 characters: 2 + 1 + 2 + 14 = 19 is the shortest identifier and 10 +
    // 1 + 10 + 14 = 35 the longest.
    EXPECT_GE(id.size(), 19u);
    EXPECT_LE(id.size(), 35u);
  }
  EXPECT_EQ(first, again);  // seeded from the time of day alone
  EXPECT_NE(first, later);
}

TEST_F(EncodeJobTest, ContentTypeLookups) {
  AddMime("ZIP", "application/zip");
  AddMime("ZIP", "application/x-zip");
  AddMime("GZ", "application/gzip");
  AddMime("TXT", "text/plain");
  struct Case {
    const char* name;
    const char* type;
  };
  const Case cases[] = {
      {"TEST.ZIP", "application/zip"},  // the first entry wins
      {"test.zip", "application/zip"},
      {"archive.tar.gz", "application/gzip"},
      {"README", "application/octet-stream"},
      {"bild.jpeg", "application/octet-stream"},  // more than three characters
      {"name.", "application/octet-stream"},
      {"notes.txt.bak", "application/octet-stream"},
      {"zip", "application/octet-stream"},
  };
  // The name is cut to 80 characters before its extension is taken.
  const std::string name80 = std::string(76, 'n') + ".zip";
  // 76 + 4 characters are exactly 80 and stay whole. 77 + 4 are one too many: the cut leaves
  // ".zi", which has no entry.
  const std::string name81 = std::string(77, 'n') + ".zip";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceFileName = c.name;
    EXPECT_EQ(LookupContentType().View(), c.type);
  }
  SourceFileName = name80;
  EXPECT_EQ(LookupContentType().View(), "application/zip");
  SourceFileName = name81;
  EXPECT_EQ(LookupContentType().View(), "application/octet-stream");
  // The reset empties the map, so even a name that matched above falls back to the default type.
  ResetSettings();
  SourceFileName = "TEST.ZIP";
  EXPECT_EQ(LookupContentType().View(), "application/octet-stream");
}

// The budget must hold one full line, 74 bytes in Base64 and 63 in UUencode: 187 - 114 = 73 is
// refused, 188 - 114 = 74 passes. A TO: line of 10 characters takes 14 bytes more, so 143 no
// longer suffices and 157 does.
TEST_F(EncodeJobTest, BudgetBelowOneLineIsRefusedWithCode2) {
  struct Case {
    uint8_t kind;
    int32_t maxSize;
    int toLineLength;
    uint8_t runState;
  };
  const Case cases[] = {
      {EncBase64, 114 + 73, 0, RunBadMaxSize}, {EncBase64, 114 + 74, 0, 0},
      {EncUue, 80 + 62, 0, RunBadMaxSize},     {EncUue, 80 + 63, 0, 0},
      {EncUue, 80 + 63, 10, RunBadMaxSize},    {EncUue, 80 + 63 + 14, 10, 0},
      {EncUue, 1, 0, RunBadMaxSize},           {EncBase64, -2000000000, 40, RunBadMaxSize},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.kind) + " at " + std::to_string(c.maxSize));
    ResetValues();
    ToLine = std::string(c.toLineLength, 't');
    EncodeJob job = Plan(c.kind, 5000, c.maxSize);
    EXPECT_EQ(RunState, c.runState);
    if (c.runState == 0) {
      EXPECT_GE(job.PartCount, 1);
    }
  }
}

// At 1466 the budget is 1386, exactly 22 lines of 63 bytes. 64879605 bytes make 1441769 lines, 21
// + 65534 x 22, and fill 65535 parts. The last part may take three lines more, as 25 x 63 + 10 =
// 1585 is still within 1386 + 200; one byte beyond that calls for part 65536, which 16 bits cannot
// number.
TEST_F(EncodeJobTest, RunsOfMoreThan65535PartsAreRefusedWithCode9) {
  struct Case {
    const char* name;
    uint8_t kind;
    int32_t size;
    int32_t maxSize;
    uint8_t runState;
  };
  const Case cases[] = {
      {"100 MB at 1500: about 98 600 parts", EncUue, 100000000, 1500, RunFileTooBig},
      {"65535 parts are the most", EncUue, 64879605, 1466, 0},
      {"65536 parts", EncUue, 64880640, 1466, RunFileTooBig},
      // 21 lines in part 1, 22 in each further one, up to 25 in the last: 22 n + 2 lines.
      {"the largest file of 65535 parts", EncUue, (22 * 65535 + 2) * 45, 1466, 0},
      {"one byte more", EncUue, (22 * 65535 + 2) * 45 + 1, 1466, RunFileTooBig},
      // Worked in 64 bits: sizes whose encoding passes 32 bits are sent.
      {"1 600 000 000 bytes", EncBase64, 1600000000, 100000000, 0},
      {"2 GiB - 1 in one part", EncBase64, 2147483647, 2147483647, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ResetValues();
    Plan(c.kind, c.size, c.maxSize);
    EXPECT_EQ(RunState, c.runState);
  }
}

// part_writer_test.cpp runs the same table through the whole stage and counts the files. Both
// tests have to agree, because the count is written into part 1 before the later parts exist.
TEST_F(EncodeJobTest, AnnouncedCountIsTheCountOfPartsWritten) {
  for (const test_support::EarlyEndCase& c : test_support::EarlyEndCases) {
    SCOPED_TRACE(c.Name);
    ResetValues();
    UuLine = std::string(c.UuLineLength, 'u');
    EncodeJob job = Plan(c.Kind, c.Size, c.MaxSize);
    EXPECT_EQ(RunState, 0);
    EXPECT_EQ(job.PartCount, c.Parts);
  }
}

}  // namespace
}  // namespace kandrel
