/*
 * Plays scripted keys through the dialog and its resend box, which F3 opens, and reads the outcome
 * from global values such as ResendChoice, Recipient and EncodingKind. SetUp gives the dialog a
 * file of 100000 bytes and values unlike the recorded ones, so that a test can tell which set is
 * in force. Where a test needs a record, it writes the line to KANDREL.LOG before it hands its
 * keys to the dialog, which has to end on exactly the last of them. The last test needs no dialog
 * and checks the texts alone.
 */
#include "ui/resend_box.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "config/settings.h"
#include "message/chosen_file.h"
#include "message/content_checksum.h"
#include "message/encoding_kind.h"
#include "message/import_folder.h"
#include "message/part_resend.h"
#include "message/run_record.h"
#include "message/source_header.h"
#include "platform/pc.h"
#include "screen/window_stack.h"
#include "support/program_folder.h"
#include "support/random_bytes.h"
#include "ui/send_dialog.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;

// The character stands in the low byte with scan code 0. The step through unsigned char keeps a
// character from 80h up from being sign-extended into the scan code.
std::vector<uint16_t> Typed(std::string_view text) {
  std::vector<uint16_t> keys;
  for (char c : text) {
    keys.push_back(static_cast<uint16_t>(static_cast<unsigned char>(c)));
  }
  return keys;
}

std::vector<uint16_t> operator+(std::vector<uint16_t> keys, const std::vector<uint16_t>& more) {
  keys.insert(keys.end(), more.begin(), more.end());
  return keys;
}

// One backspace for each letter of "alle", the text the box offers on opening.
const std::vector<uint16_t> ClearAlle = {KeyBackspace, KeyBackspace, KeyBackspace, KeyBackspace};

// The dialog on a chosen file whose run of 9 Base64 parts stands in the record beside the
// program, with values of its own that differ from the recorded ones.
class ResendBoxTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InitWindowStack();
    folder_.MakeFolder("AUTOEXEC");
    folder_.WriteFile("files/DATEN.BIN", test_support::RandomBytes(100000, 5));
    SourceDir = "P:\\files\\DATEN.BIN";
    SourceFileName = "DATEN.BIN";
    SourceFileSize = 100000;
    SourceFileRealSize = 100000;
    AutoexecDir = "P:\\AUTOEXEC\\";
    Recipient = "Hans Meier";
    Subject = "Neu - DATEN.BIN";
    MaxSize = 4000;
    DefaultCode = 1;
  }
  void TearDown() override {
    while (CurrentWindow != &ScreenWindow) {
      PopWindow();
    }
  }

  /// The record of the file as it is now.
  RunRecord Recorded() const {
    RunRecord record;
    record.Time = "2026-12-31 04:12:07";
    record.Path = SourceDir.ToString();
    record.Size = 100000;
    record.WriteTime = WriteTimeOf(SourceDir);
    EXPECT_TRUE(ChecksumOfFile(SourceDir, record.Checksum));
    record.Kind = EncBase64;
    record.SplitSize = 16000;
    record.Recipient = "Erika Mustermann";
    record.Subject = "Alt - DATEN.BIN";
    record.FileName = "DATEN.BIN";
    record.Preamble = "Mime-Version: 1.0\r\nContent-Type: application/octet-stream";
    record.MimeId = "1.2@Kandrel_v2.21";
    record.Boundary = "-";
    // The plan is made from the fields set above, so the number of parts comes after them, and
    // LastNumber after that.
    record.Parts = static_cast<uint16_t>(PlanOfRecord(record).PartCount);
    record.FirstNumber = 1;
    record.LastNumber = record.Parts;
    return record;
  }

  void WriteRecord(const RunRecord& record) const {
    folder_.WriteFile("KANDREL.LOG", FormatRecordLine(record) + "\r\n");
  }

  static void RunDialog(const std::vector<uint16_t>& keys) {
    pc::Pc().Keys.assign(keys.begin(), keys.end());
    // Asking for a key when none is left throws, and keys left over mean an early end; the two
    // checks together tie the dialog to the length of the script.
    ASSERT_NO_THROW(SendDialog());
    EXPECT_TRUE(pc::Pc().Keys.empty()) << "the dialog ended before its last key";
  }

  test_support::ProgramFolder folder_;
};

TEST_F(ResendBoxTest, AWrongListStaysInTheBoxAndTheListTakenFixesTheDialog) {
  const RunRecord record = Recorded();
  // 133336 Base64 characters and their line ends come to about 137000 bytes; with 15886 bytes for
  // the body of each message that makes 9 parts.
  ASSERT_EQ(record.Parts, 9);
  WriteRecord(record);
  // F3; "3,12" is refused and stays to be mended; "3,5" is taken. Then the dialog holds its
  // values: typing, Alt+U and F2 change nothing; Ctrl+J sends.
  RunDialog(std::vector<uint16_t>{KeyF3} + ClearAlle + Typed("3,12") +
            std::vector<uint16_t>{KeyEnter, KeyBackspace, KeyBackspace} + Typed("5") +
            std::vector<uint16_t>{KeyEnter} + Typed("xy") +
            std::vector<uint16_t>{KeyAltU, KeyF2, KeyAltS, KeyBackspace, KeyConfirm});
  EXPECT_TRUE(ResendChoice.Active);
  EXPECT_EQ(ResendChoice.Parts, (std::vector<uint16_t>{3, 5}));
  EXPECT_EQ(ResendChoice.Record, record);
  EXPECT_EQ(Recipient.ToString(), "Erika Mustermann");
  EXPECT_EQ(Subject.ToString(), "Alt - DATEN.BIN");
  EXPECT_EQ(EncodingKind, EncBase64);
  EXPECT_EQ(MaxSize, 16000);
  // The resent parts 3 and 5 go out under new numbers from 1 on.
  EXPECT_EQ(PlanRowText().ToString(), "2 von 9 Teilen erneut: KND1.MSG bis KND2.MSG");
  // Messages waiting in the import folder are named as the dialog names them for any run.
  for (const char* name : {"KND1.MSG", "KND2.MSG", "KND3.MSG", "KND5.MSG"}) {
    folder_.WriteFile(std::string("AUTOEXEC/") + name, "x");
  }
  EXPECT_EQ(PlanRowText().ToString(),
            "2 von 9 Teilen erneut: KND1.MSG bis KND2.MSG, ersetzt 3 vorhandene");
  EXPECT_EQ(RecordedRunText().ToString(),
            "Versand vom 31.12.2026 04:12: 9 Teile, Base64, 16000 Bytes");
}

TEST_F(ResendBoxTest, EscapeInTheBoxLeavesTheDialogAsItWas) {
  WriteRecord(Recorded());
  // First a resend is chosen ("alle" as offered), then F3 again and Escape gives it up.
  RunDialog({KeyF3, KeyEnter, KeyF3, KeyEscape, KeyEscape});
  EXPECT_FALSE(ResendChoice.Active);
  EXPECT_EQ(Recipient.ToString(), "Hans Meier");
  EXPECT_EQ(Subject.ToString(), "Neu - DATEN.BIN");
  // The recorded run has 16000, so 4000 shows that the values taken with the first F3 were given
  // back.
  EXPECT_EQ(SplitText.ToString(), "4000");
  EXPECT_EQ(EncodingKind, EncNone);  // the dialog's Escape
}

TEST_F(ResendBoxTest, NoRunOrAChangedFileGivesANoticeAndNoBox) {
  struct Case {
    const char* Name;
    bool Recorded;
    bool Changed;
  };
  // The case without a record must stay first: nothing removes KANDREL.LOG once the other case has
  // written it.
  const Case cases[] = {{"never sent", false, false}, {"changed since", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    RunRecord record = Recorded();
    if (c.Changed) {
      // One flipped bit in the recorded checksum stands for a changed file; size and time still
      // agree, so only the checksum can tell.
      record.Checksum ^= 1;
    }
    if (c.Recorded) {
      WriteRecord(record);
    }
    // The key after F3 closes the notice; had the box opened, Enter would take "alle".
    RunDialog({KeyF3, KeyEnter, KeyEscape});
    EXPECT_FALSE(ResendChoice.Active);
    EXPECT_EQ(Recipient.ToString(), "Hans Meier");
    EXPECT_EQ(EncodingKind, EncNone);
  }
}

TEST_F(ResendBoxTest, AWaitingSeriesIsAskedAboutAsForAnyRun) {
  WriteRecord(Recorded());
  folder_.WriteFile("AUTOEXEC/KND1.MSG", "x");
  folder_.WriteFile("AUTOEXEC/KND2.MSG", "x");
  // One part after two waiting messages: the confirmation brings up the question, and "a" appends
  // from KND3.MSG on.
  RunDialog(std::vector<uint16_t>{KeyF3} + ClearAlle + Typed("4") +
            std::vector<uint16_t>{KeyEnter, KeyConfirm} + Typed("a"));
  EXPECT_TRUE(ResendChoice.Active);
  EXPECT_TRUE(AppendToWaitingSeries);
  EXPECT_EQ(FirstNewNumber(), 3u);
}

TEST_F(ResendBoxTest, SeveralMarkedFilesGetANoticeAndNoBox) {
  WriteRecord(Recorded());
  // The record fits the first file, so only the second marked one can be the reason for the
  // refusal.
  ChosenFiles = {{SourceDir, SourceFileName, 100000}, {"P:\\files\\B.BIN", "B.BIN", 10}};
  RunDialog({KeyF3, KeyEnter, KeyEscape});
  EXPECT_FALSE(ResendChoice.Active);
  EXPECT_EQ(Recipient.ToString(), "Hans Meier");
}

TEST(ResendTexts, TheRunAndThePlanRowInTheirWords) {
  test_support::ResetEverything();
  ResendChoice.Record.Time = "2027-02-01 13:05:59";
  ResendChoice.Record.Parts = 1;
  ResendChoice.Record.Kind = EncUue;
  ResendChoice.Record.SplitSize = 1500;
  ResendChoice.Parts = {1};
  EXPECT_EQ(RecordedRunText().ToString(),
            "Versand vom 01.02.2027 13:05: 1 Teil, UUEncode, 1500 Bytes");
  EXPECT_EQ(ResendPlanRow().ToString(), "1 von 1 Teilen erneut: KND1.MSG");
  ResendChoice.Record.Parts = 300;
  // The last name follows from the three parts chosen and not from the 300 of the run.
  ResendChoice.Parts = {1, 150, 300};
  EXPECT_EQ(ResendPlanRow().ToString(), "3 von 300 Teilen erneut: KND1.MSG bis KND3.MSG");
  test_support::ResetEverything();
}

}  // namespace
}  // namespace kandrel
