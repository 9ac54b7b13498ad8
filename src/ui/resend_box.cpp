#include "ui/resend_box.h"

#include <string>
#include <vector>

#include "base/text_helpers.h"
#include "message/chosen_file.h"
#include "message/encoding_kind.h"
#include "message/import_folder.h"
#include "message/part_resend.h"
#include "message/run_record.h"
#include "message/source_header.h"
#include "screen/dialog_colors.h"
#include "screen/window_stack.h"
#include "ui/send_dialog.h"

namespace kandrel {
namespace {

constexpr uint8_t BoxWidth = 66;
constexpr uint8_t BoxHeight = 7;
constexpr uint8_t BoxLeft = 40 - BoxWidth / 2;  // as OpenBox centres it
constexpr uint8_t BoxTop = 12 - BoxHeight / 2;
constexpr uint8_t RowWidth = BoxWidth - 4;
constexpr uint8_t ListColumn = 9;
constexpr uint8_t ListLimit = 40;
constexpr uint8_t ListRow = 3;
constexpr uint8_t FaultRow = 5;
// As the dialog cuts them when it opens, so that its fields hold them.
constexpr int RecipientCut = 62;
constexpr int SubjectCut = 63;

/// The dialog's own values while a resend shows the recorded ones.
struct DialogValues {
  bool Kept = false;
  ShortText<255> Recipient;
  ShortText<255> Subject;
  ShortText<10> SplitText;
  uint8_t Kind = EncNone;
};
DialogValues KeptValues;

ShortText<80> Padded(const ShortText<80>& text) {
  ShortText<80> cut = text;
  cut.Truncate(RowWidth);
  return cut + Blanks(static_cast<uint8_t>(RowWidth - cut.Size()));
}

/// A box of one line until a key.
void ShowResendNotice(const char* text) {
  const ShortText<80> line(text);
  HideCursor();
  OpenBox(static_cast<uint8_t>(line.Size() + 4), 4, ColFrame, FrameSingle);
  WriteAt(2, 1, ColText, line);
  WaitKey();
  PopWindow();
  ShowCursor();
}

/// The list the user takes, or none (Esc); `parts` holds the parts of a list taken.
bool AskForParts(const RunRecord& record, std::vector<uint16_t>& parts) {
  OpenBox(BoxWidth, BoxHeight, ColFrame, FrameSingle);
  WriteAt(2, 1, ColText, Padded(RecordedRunText()));
  WriteAt(2, ListRow, ColText, "Teile:");
  ShortText<255> list("alle");
  uint8_t position = static_cast<uint8_t>(list.Size() + 1);
  ShortText<80> fault;
  bool taken = false;
  for (;;) {
    WriteAt(ListColumn, ListRow, ColInput,
            ShortText<255>(" ") + list + Blanks(static_cast<uint8_t>(ListLimit + 1 - list.Size())));
    WriteAt(2, FaultRow, fault.Empty() ? ColText : ColHotkey,
            Padded(fault.Empty() ? ShortText<80>("Enter: diese Teile, Esc: zur\x81"
                                                 "ck")
                                 : fault));
    PlaceCursor(static_cast<uint8_t>(BoxLeft + ListColumn + position), BoxTop + ListRow);
    const KeyEvent key = WaitKey();
    if (key.Key == KeyEscape) {
      break;
    }
    if (key.Key == KeyEnter) {
      std::string why;
      if (ParsePartList(list.View(), record.Parts, parts, why)) {
        taken = true;
        break;
      }
      fault = ShortText<80>(why);
      continue;
    }
    DialogKey = key;
    EditLine(list, ListLimit, position);
  }
  PopWindow();
  return taken;
}

void KeepDialogValues() {
  if (KeptValues.Kept) {
    return;
  }
  KeptValues = {true, Recipient, Subject, SplitText, EncodingKind};
}

void GiveDialogValuesBack() {
  if (!KeptValues.Kept) {
    return;
  }
  Recipient = KeptValues.Recipient;
  Subject = KeptValues.Subject;
  SplitText = KeptValues.SplitText;
  EncodingKind = KeptValues.Kind;
  KeptValues = DialogValues{};
}

/// The dialog shows what the parts are written with.
void ShowRecordedValues(const RunRecord& record) {
  KeepDialogValues();
  TakeRecordedValues(record);
  Recipient.Truncate(RecipientCut);
  Subject.Truncate(SubjectCut);
  SplitText = NumberToText(record.SplitSize, 1);
}

void SetPositions() {
  RecipientPos = static_cast<uint8_t>(Recipient.Size() + 1);
  SubjectPos = static_cast<uint8_t>(Subject.Size() + 1);
  SplitPos = static_cast<uint8_t>(SplitText.Size() + 1);
}

}  // namespace

ShortText<80> RecordedRunText() {
  const RunRecord& record = ResendChoice.Record;
  // "2026-12-31 04:12:07" as "31.12.2026 04:12"
  const std::string& time = record.Time;
  std::string when = time.size() >= 16 ? time.substr(8, 2) + "." + time.substr(5, 2) + "." +
                                             time.substr(0, 4) + " " + time.substr(11, 5)
                                       : time;
  std::string text = "Versand vom " + when + ": " + std::to_string(record.Parts) +
                     (record.Parts == 1 ? " Teil, " : " Teile, ") +
                     (record.Kind == EncBase64 ? "Base64, " : "UUEncode, ") +
                     std::to_string(record.SplitSize) + " Bytes";
  return ShortText<80>(text);
}

ShortText<80> ResendPlanRow() {
  const size_t count = ResendChoice.Parts.size();
  ShortText<80> row = NumberToText(static_cast<int32_t>(count), 1) + " von " +
                      NumberToText(ResendChoice.Record.Parts, 1) + " Teilen erneut: KND1.MSG";
  if (count > 1) {
    row = row + " bis KND" + NumberToText(static_cast<int32_t>(count), 1) + ".MSG";
  }
  // As the dialog's row for a whole run: messages waiting in the folder are replaced.
  const int64_t replaced = MessagesReplaced(static_cast<int64_t>(count));
  if (replaced > 0) {
    row = row + ", ersetzt " + NumberToText(static_cast<int32_t>(replaced), 1) + " vorhandene";
  }
  return row;
}

void OfferResend() {
  if (SeveralFilesChosen()) {
    ShowResendNotice(SeveralFilesNotice);
    return;
  }
  HideCursor();
  ResendLookup lookup = LookUpResend();
  ShowCursor();
  if (lookup.Finding == ResendNoRun) {
    ShowResendNotice(NoRunNotice);
    return;
  }
  if (lookup.Finding == ResendFileChanged) {
    ShowResendNotice(FileChangedNotice);
    return;
  }
  // The box shows the run found, whatever was chosen before.
  ResendChoice.Record = lookup.Record;
  std::vector<uint16_t> parts;
  if (!AskForParts(lookup.Record, parts)) {
    ResendChoice = ResendPlan{};
    GiveDialogValuesBack();
    SetPositions();
    return;
  }
  ResendChoice.Active = true;
  ResendChoice.Parts = std::move(parts);
  ResendChoice.Identity = lookup.Identity;
  ShowRecordedValues(lookup.Record);
  SetPositions();
}

bool ResendHoldsKey(const KeyEvent& key) {
  if (!ResendChoice.Active) {
    return false;
  }
  switch (key.Key) {
    case KeyEscape:
    case KeyConfirm:
    case KeyEnter:
    case KeyTab:
    case KeyShiftTab:
    case KeyUp:
    case KeyDown:
    case KeyLeft:
    case KeyRight:
    case KeyHome:
    case KeyEnd:
    case KeyAltE:
    case KeyAltB:
    case KeyAltS:
    case KeyF1:
    case KeyF3:
      return false;
    default:
      return true;
  }
}

void ResetResendBoxState() {
  KeptValues = DialogValues{};
}

}  // namespace kandrel
