#include "ui/send_dialog.h"

#include <algorithm>

#include "base/text_helpers.h"
#include "config/settings.h"
#include "message/chosen_file.h"
#include "message/encode_job.h"
#include "message/encoding_kind.h"
#include "message/import_folder.h"
#include "message/line_encoder.h"
#include "message/part_resend.h"
#include "message/source_header.h"
#include "platform/pc.h"
#include "screen/dialog_colors.h"
#include "screen/key_help.h"
#include "screen/window_stack.h"
#include "ui/resend_box.h"

namespace kandrel {

uint8_t DialogFocus = FocusRecipient;
ShortText<10> SplitText;
uint8_t RecipientPos = 1;
uint8_t SubjectPos = 1;
uint8_t SplitPos = 1;
KeyEvent DialogKey;

namespace {

constexpr uint8_t RecipientLimit = 63;
constexpr uint8_t SubjectLimit = 64;
constexpr uint8_t SplitLimit = 10;
// Shorter than the field limits, so that a swap keeps both texts editable.
constexpr int RecipientOpeningCut = 62;
constexpr int SubjectOpeningCut = 63;

constexpr uint8_t DialogTop = 8;  // screen row of the dialog's frame
// The first cell of a field is a blank, so character p of the text stands in column FieldColumn +
// p; PlaceDialogCursor relies on this.
constexpr uint8_t FieldColumn = 13;
constexpr uint8_t UuencodeBoxColumn = 13;
constexpr uint8_t Base64BoxColumn = 30;
// As wide as the longest editable recipient, so the blank count in DrawSwapLines does not drop
// below 0.
constexpr uint8_t SwapLineWidth = 63;

// Every key of the dialog, for its help box; those with a hint stand in its bottom frame.
constexpr KeyHelp DialogKeys[] = {
    {"Strg+Enter, Strg+J", "senden (auch Enter auf dem K\x84stchen Base64)",
     "Strg+Enter/Strg+J=Senden"},
    {"Esc", "abbrechen, nichts wird gesendet", "Esc=Abbruch"},
    {"Tab, Enter, \x19",
     "zum n\x84"
     "chsten Feld",
     ""},
    {"Umschalt+Tab, \x18", "zum vorigen Feld", ""},
    {"Alt+E, Alt+B, Alt+S", "zu Empf\x84nger, Betreff, Splitting", ""},
    {"Alt+U, Alt+A", "UUEncode oder Base64 w\x84hlen", ""},
    {"Leertaste", "auf einem K\x84stchen: diese Kodierart w\x84hlen", ""},
    {"\x1B \x1A Pos1 Ende", "im Feld: den Cursor bewegen", ""},
    {"R\x81"
     "cktaste, Entf",
     "im Feld: Zeichen vor oder unter dem Cursor l\x94schen", ""},
    {"F2", "im Empf\x84nger: den Absender als Empf\x84nger w\x84hlen",
     "F2=Absender als Empf\x84nger"},
    {"F3", "Teile eines fr\x81heren Versands erneut senden", ""},
    {"F1", "diese Hilfe", "F1=Hilfe"},
};
constexpr std::string_view DialogKeysTitle = "Tasten des Sendedialogs";
constexpr uint8_t BottomFrameRow = 7;

/// With several files, the top frame line says how many go out.
void DrawFileCount() {
  if (SeveralFilesChosen()) {
    const ShortText<80> count = ShortText<80>(" ") +
                                NumberToText(static_cast<int32_t>(ChosenFiles.size()), 1) +
                                " Dateien ";
    WriteAt(2, 0, ColFrame, count);
  }
}

void DrawStaticTexts() {
  DrawFileCount();
  WriteAt(2, 2, ColText, "Empf\x84nger:");
  WriteAt(2, 3, ColText, "Betreff:");
  WriteAt(2, 4, ColText, "Splitting:");
  WriteAt(2, 5, ColText, "Kodierart:  [ ]  UUEncode /  [ ]  Base64");
  WriteAt(77, 2, ColText, "\x19");
  WriteAt(2, 2, ColHotkey, "E");
  WriteAt(2, 3, ColHotkey, "B");
  WriteAt(2, 4, ColHotkey, "S");
  WriteAt(19, 5, ColHotkey, "U");
  WriteAt(37, 5, ColHotkey, "a");
  WriteAt(2, BottomFrameRow, ColFrame, ShortText<255>(" ") + KeyHintText(DialogKeys) + " ");
}

// Fills the field to its full width so that nothing remains of a longer earlier text. A recipient
// of 10 characters in 64 cells gives one blank, the text and 53 blanks. The text must be shorter
// than cells, or the blank count would wrap in its eight bits.
template <int N>
void DrawField(uint8_t row, const ShortText<N>& text, uint8_t cells) {
  WriteAt(FieldColumn, row, ColInput,
          ShortText<255>(" ") + text + Blanks(static_cast<uint8_t>(cells - 1 - text.Size())));
}

const char* CheckBoxText(bool checked) {
  return checked ? " [X] " : " [ ] ";
}

/// Row 6 of the box, columns 2 to 77: what confirming would write.
constexpr uint8_t PlanRow = 6;
constexpr int PlanRowWidth = 76;

ShortText<80> Grouped(int64_t value) {
  return ShortText<80>(GroupedNumber(value));
}

/// The row with the count of earlier messages the run replaces: the longest form that fits,
/// first shortening the count's words, then leaving out "Bytes" after the largest size.
ShortText<80> WithReplaced(const ShortText<80>& full, const ShortText<80>& compact,
                           int64_t replaced) {
  const ShortText<80> count = ShortText<80>(", ersetzt ") + Grouped(replaced);
  const ShortText<80> words =
      count + (replaced == 1 ? " vorhandene Nachricht" : " vorhandene Nachrichten");
  const ShortText<80> shorter = count + " vorhandene";
  // Ordered from longest to shortest, because the loop takes the first pair that fits. With 3
  // messages of up to 16.000 bytes, 41.000 in all and 2 replaced, full has 57 characters: 34 more
  // make 91 and 22 more make 79, both too long, while compact with 51 + 22 = 73 fits.
  const ShortText<80> candidates[][2] = {
      {full, words},
      {full, shorter},
      {compact, shorter},
      {compact, count},
  };
  for (const auto& candidate : candidates) {
    if (candidate[0].Size() + candidate[1].Size() <= PlanRowWidth) {
      return candidate[0] + candidate[1];
    }
  }
  // If even the bare count does not fit, the count is left out.
  return compact;
}

}  // namespace

namespace {

ShortText<80> TooManyMessagesText(int64_t messages) {
  return ShortText<80>("Zu viele Nachrichten (") + Grouped(messages) + ", h\x94\x63hstens 65535)";
}

/// Appended after a waiting series of `waiting` messages, the run's would end past KND65535.
ShortText<80> TooManyAfterWaitingText(int64_t waiting, int64_t messages) {
  return ShortText<80>("Zu viele Nachrichten (") + Grouped(waiting) + " wartende und " +
         Grouped(messages) + " neue, h\x94\x63hstens 65535)";
}

/// The waiting series the run keeps and numbers on after, when the dialog was told so; 0
/// when it replaces.
uint32_t KeptSeriesEnd() {
  return AppendToWaitingSeries ? WaitingSeriesEnd() : 0;
}

}  // namespace

ShortText<80> PlanRowText() {
  if (ResendChoice.Active) {
    return ResendPlanRow();
  }
  const PartPlan plan = PlanOfFiles(ParseNumber(SplitText));
  switch (plan.Verdict) {
    case PlanSplitTooSmall:
      return ShortText<80>(
                 "Teilgr\x94\xE1"
                 "e zu klein, mindestens ") +
             Grouped(plan.SmallestSplitSize);
    case PlanTooManyParts:
      if (SeveralFilesChosen()) {
        return TooManyMessagesText(plan.PartCount);
      }
      return ShortText<80>("Zu viele Teile (h\x94\x63hstens 65535)");
    case PlanFileTooBig:
      return ShortText<80>("Datei zu gro\xE1 (h\x94\x63hstens 2.147.483.647 Bytes)");
    default:
      break;
  }
  ShortText<80> full;
  ShortText<80> compact;
  if (plan.PartCount == 1) {
    full = ShortText<80>("1 Nachricht, ") + Grouped(plan.TotalBytes) + " Bytes";
    compact = full;
  } else {
    const ShortText<80> head =
        Grouped(plan.PartCount) + " Nachrichten, je bis " + Grouped(plan.LargestMessage);
    const ShortText<80> tail = ShortText<80>(", zusammen ") + Grouped(plan.TotalBytes) + " Bytes";
    full = head + " Bytes" + tail;
    compact = head + tail;
  }
  const uint32_t kept = KeptSeriesEnd();
  if (kept > 0) {
    if (kept + plan.PartCount > MostParts) {
      return TooManyAfterWaitingText(kept, plan.PartCount);
    }
    const ShortText<80> appended =
        ShortText<80>(", angeh\x84ngt ab KND") + NumberToText(kept + 1, 1) + ".MSG";
    return full.Size() + appended.Size() <= PlanRowWidth ? full + appended : compact + appended;
  }
  const int64_t replaced = MessagesReplaced(plan.PartCount);
  return replaced > 0 ? WithReplaced(full, compact, replaced) : full;
}

ShortText<80> RefusalNotice() {
  const PartPlan plan = PlanOfFiles(ParseNumber(SplitText));
  switch (plan.Verdict) {
    case PlanTooManyParts:
      if (SeveralFilesChosen()) {
        return ShortText<80>("Zu viele Nachrichten (mehr als 65535), Splitting mindestens ") +
               Grouped(plan.SmallestFittingSplitSize);
      }
      return ShortText<80>("Zu viele Teile (mehr als 65535), Splitting mindestens ") +
             Grouped(plan.SmallestFittingSplitSize);
    case PlanFileTooBig:
      return ShortText<80>(
          "Datei zu gro\xE1 (h\x94\x63hstens 2.147.483.647 Bytes), kein Splitting hilft");
    default:
      break;
  }
  const uint32_t kept = KeptSeriesEnd();
  if (plan.Verdict == PlanFits && kept > 0 && kept + plan.PartCount > MostParts) {
    return TooManyAfterWaitingText(kept, plan.PartCount);
  }
  return ShortText<80>();
}

namespace {

/// Row 1 of the box, columns 2 to 77: why the last confirmation was turned back, for as long
/// as the values would still be refused.
constexpr uint8_t NoticeRow = 1;
bool RefusalShown = false;

void DrawRefusalNotice() {
  ShortText<80> text;
  if (RefusalShown) {
    text = RefusalNotice();
    RefusalShown = !text.Empty();
  }
  text.Truncate(PlanRowWidth);
  WriteAt(2, NoticeRow, text.Empty() ? ColFrame : ColHotkey,
          text + Blanks(static_cast<uint8_t>(PlanRowWidth - text.Size())));
}

void DrawPlanRow() {
  ShortText<80> text = PlanRowText();
  // Cutting comes before padding, as a text longer than the row would make the blank count
  // negative.
  text.Truncate(PlanRowWidth);
  WriteAt(2, PlanRow, ColText, text + Blanks(static_cast<uint8_t>(PlanRowWidth - text.Size())));
}

void DrawControls() {
  DrawField(2, Recipient, RecipientLimit + 1);
  DrawField(3, Subject, SubjectLimit + 1);
  DrawField(4, SplitText, SplitLimit + 2);
  WriteAt(UuencodeBoxColumn, 5, ColCheckbox, CheckBoxText(EncodingKind == EncUue));
  WriteAt(Base64BoxColumn, 5, ColCheckbox, CheckBoxText(EncodingKind == EncBase64));
  DrawPlanRow();
  DrawRefusalNotice();
}

// Adds DialogTop to the row used inside the box, so row 2 becomes screen row 10. For a check box
// the offset 2 is the place of the X in " [X] ".
void PlaceDialogCursor() {
  switch (DialogFocus) {
    case FocusRecipient:
      PlaceCursor(static_cast<uint8_t>(FieldColumn + RecipientPos), DialogTop + 2);
      break;
    case FocusSubject:
      PlaceCursor(static_cast<uint8_t>(FieldColumn + SubjectPos), DialogTop + 3);
      break;
    case FocusSplitSize:
      PlaceCursor(static_cast<uint8_t>(FieldColumn + SplitPos), DialogTop + 4);
      break;
    case FocusUuencode:
      PlaceCursor(UuencodeBoxColumn + 2, DialogTop + 5);
      break;
    default:
      PlaceCursor(Base64BoxColumn + 2, DialogTop + 5);
      break;
  }
}

// Gets the keys that HandleDialogKey does not use for moving or choosing. A blank on a check box
// selects that encoding and does not toggle it, so one of the two stays chosen.
void HandleFocusedKey() {
  switch (DialogFocus) {
    case FocusRecipient:
      if (DialogKey.Key == KeyF2) {
        SwapBox();
      } else {
        EditLine(Recipient, RecipientLimit, RecipientPos);
      }
      break;
    case FocusSubject:
      EditLine(Subject, SubjectLimit, SubjectPos);
      break;
    case FocusSplitSize:
      EditLine(SplitText, SplitLimit, SplitPos);
      break;
    case FocusUuencode:
      if (DialogKey.Char == ' ') {
        EncodingKind = EncUue;
      }
      break;
    default:
      if (DialogKey.Char == ' ') {
        EncodingKind = EncBase64;
      }
      break;
  }
}

void HandleDialogKey() {
  if (ResendHoldsKey(DialogKey)) {
    return;
  }
  switch (DialogKey.Key) {
    case KeyF1:
      ShowKeyHelp(DialogKeysTitle, DialogKeys);
      break;
    case KeyF3:
      OfferResend();
      break;
    case KeyAltE:
      DialogFocus = FocusRecipient;
      break;
    case KeyAltB:
      DialogFocus = FocusSubject;
      break;
    case KeyAltS:
      DialogFocus = FocusSplitSize;
      break;
    case KeyAltU:
      EncodingKind = EncUue;
      DialogFocus = FocusUuencode;
      break;
    case KeyAltA:
      EncodingKind = EncBase64;
      DialogFocus = FocusBase64;
      break;
    case KeyTab:
    case KeyEnter:
    case KeyDown:
      if (DialogKey.Key == KeyEnter && DialogFocus == FocusBase64) {
        DialogKey.Key = KeyConfirm;
      } else {
        DialogFocus = DialogFocus == FocusBase64 ? FocusRecipient : DialogFocus + 1;
      }
      break;
    case KeyShiftTab:
    case KeyUp:
      DialogFocus = DialogFocus == FocusRecipient ? FocusBase64 : DialogFocus - 1;
      break;
    default:
      HandleFocusedKey();
      break;
  }
}

/// The small box that answers a split size too small to send; any key closes it.
void ShowSplitTooSmall() {
  ShortText<80> text(SplitTooSmallText);
  HideCursor();
  OpenBox(static_cast<uint8_t>(text.Size() + 4), 5, ColFrame, FrameSingle);
  WriteAt(2, 2, ColText, text);
  WaitKey();
  PopWindow();
  ShowCursor();
}

/// A confirmation with a split size that leaves no room for data is turned back: the
/// dialog stays open on the split-size field and nothing else changes.
void RefuseSplitSizeThatCannotHoldData() {
  // Only a confirmation is checked; Escape leaves the dialog whatever the split size is.
  if (DialogKey.Key != KeyConfirm || SplitSizeHoldsOneLine(ParseNumber(SplitText), EncodingKind)) {
    return;
  }
  ShowSplitTooSmall();
  DialogFocus = FocusSplitSize;
  // An empty key makes DialogEnds false, which keeps the loop running.
  DialogKey = KeyEvent{};
}

/// A confirmation of a run that would be refused (too many parts, a file too big) is turned
/// back before anything is written: the dialog stays open on the split-size field and its
/// notice row says why and which split size would do.
void RefuseRunThatCannotBeWritten() {
  if (DialogKey.Key != KeyConfirm || RefusalNotice().Empty()) {
    return;
  }
  RefusalShown = true;
  DialogFocus = FocusSplitSize;
  SplitPos = static_cast<uint8_t>(SplitText.Size() + 1);
  DialogKey = KeyEvent{};
}

enum : uint8_t { WaitingBack, WaitingReplace, WaitingAppend };

/// The box that asks what becomes of the series waiting in the import folder: (E)rsetzen,
/// (A)nh\x84ngen, or Esc back to the dialog. Other keys are taken and do nothing.
uint8_t AskAboutWaitingSeries(uint32_t waiting) {
  ShortText<80> question(waiting == 1 ? "Im Importordner wartet 1 Nachricht (KND1.MSG)."
                                      : "Im Importordner warten ");
  if (waiting > 1) {
    question = question + Grouped(waiting) + " Nachrichten (KND1.MSG bis KND" +
               NumberToText(static_cast<int32_t>(waiting), 1) + ".MSG).";
  }
  const ShortText<80> choices(WaitingChoicesText);
  HideCursor();
  OpenBox(static_cast<uint8_t>(std::max(question.Size(), choices.Size()) + 4), 6, ColFrame,
          FrameSingle);
  WriteAt(2, 2, ColText, question);
  WriteAt(2, 3, ColText, choices);
  WriteAt(3, 3, ColHotkey, "E");
  WriteAt(16, 3, ColHotkey, "A");
  WriteAt(28, 3, ColHotkey, "Esc");
  uint8_t answer = WaitingBack;
  for (;;) {
    const KeyEvent key = WaitKey();
    if (key.Key == KeyEscape) {
      break;
    }
    if (key.UpperChar == 'E' || key.UpperChar == 'A') {
      answer = key.UpperChar == 'E' ? WaitingReplace : WaitingAppend;
      break;
    }
  }
  PopWindow();
  ShowCursor();
  return answer;
}

/// A confirmation while a series waits in the import folder (KND1.MSG stands there) first
/// asks whether the run replaces it or numbers on after it; Esc in the box goes back to the
/// dialog. Appending that would pass KND65535.MSG is turned back as the other refusals are.
void SettleWaitingSeries() {
  if (DialogKey.Key != KeyConfirm) {
    return;
  }
  const uint32_t waiting = WaitingSeriesEnd();
  if (waiting == 0) {
    AppendToWaitingSeries = false;
    return;
  }
  const uint8_t answer = AskAboutWaitingSeries(waiting);
  if (answer == WaitingBack) {
    DialogKey = KeyEvent{};
    return;
  }
  AppendToWaitingSeries = answer == WaitingAppend;
  RefuseRunThatCannotBeWritten();
}

/// A click on a field (its label or its text) or a check box moves the focus there, in a
/// text field to the clicked character; a check box is also chosen, as its Alt key does.
void TakeDialogClick(const MouseAction& action) {
  if (action.Kind != MouseAction::Click && action.Kind != MouseAction::DoubleClick) {
    return;
  }
  const int row = action.Row - DialogTop;
  const int column = action.Column;
  auto position = [column](int length) {
    return static_cast<uint8_t>(std::clamp(column - FieldColumn, 1, length + 1));
  };
  if (row == 2 && column >= 2 && column <= FieldColumn + RecipientLimit) {
    DialogFocus = FocusRecipient;
    RecipientPos = position(Recipient.Size());
  } else if (row == 3 && column >= 2 && column <= FieldColumn + SubjectLimit) {
    DialogFocus = FocusSubject;
    SubjectPos = position(Subject.Size());
  } else if (row == 4 && column >= 2 && column <= FieldColumn + SplitLimit + 1) {
    DialogFocus = FocusSplitSize;
    SplitPos = position(SplitText.Size());
  } else if (row == 5 && column >= UuencodeBoxColumn && column < Base64BoxColumn - 1) {
    EncodingKind = EncUue;
    DialogFocus = FocusUuencode;
  } else if (row == 5 && column >= Base64BoxColumn && column <= Base64BoxColumn + 11) {
    EncodingKind = EncBase64;
    DialogFocus = FocusBase64;
  }
}

/// Waits for a key; a click meanwhile is taken at once and comes back as no key.
KeyEvent WaitDialogKey() {
  while (!platform::pc::KeyWaiting()) {
    MouseAction action = TakeMouseAction();
    if (action.Kind != MouseAction::None) {
      TakeDialogClick(action);
      return KeyEvent{};
    }
    platform::pc::IdleCall();
  }
  return WaitKey();
}

bool DialogEnds() {
  return DialogKey.Key == KeyEscape || DialogKey.Key == KeyConfirm;
}

void PrepareDialogValues() {
  Recipient.Truncate(RecipientOpeningCut);
  Sender.Truncate(RecipientOpeningCut);
  Subject.Truncate(SubjectOpeningCut);
  SplitText = NumberToText(MaxSize, 1);
  EncodingKind = DefaultCode == 2 ? EncBase64 : EncUue;
  DialogFocus = FocusRecipient;
  RecipientPos = static_cast<uint8_t>(Recipient.Size() + 1);
  SubjectPos = static_cast<uint8_t>(Subject.Size() + 1);
  SplitPos = static_cast<uint8_t>(SplitText.Size() + 1);
  RefusalShown = false;
  AppendToWaitingSeries = false;
}

void DrawSwapLines(bool senderSelected) {
  WriteAt(2, 1, senderSelected ? ColPopupBox : ColPopupBar,
          Recipient + Blanks(static_cast<uint8_t>(SwapLineWidth - Recipient.Size())));
  WriteAt(2, 2, senderSelected ? ColPopupBar : ColPopupBox,
          Sender + Blanks(static_cast<uint8_t>(SwapLineWidth - Sender.Size())));
}

}  // namespace

// Positions count from 1 but text offsets from 0, hence the differences of 1 and 2. On entry
// position must lie between 1 and length + 1, and each branch keeps it there. With "abcd" and
// position 3, Backspace deletes offset 1, the "b", and moves to 2, while Delete removes offset 2,
// the "c".
template <int N>
void EditLine(ShortText<N>& text, uint8_t limit, uint8_t& position) {
  const int length = text.Size();
  switch (DialogKey.Key) {
    case KeyBackspace:
      if (position > 1) {
        text.Delete(position - 2, 1);
        --position;
      }
      break;
    case KeyDelete:
      if (position <= length) {
        text.Delete(position - 1, 1);
      }
      break;
    case KeyLeft:
      if (position > 1) {
        --position;
      }
      break;
    case KeyRight:
      if (position <= length) {
        ++position;
      }
      break;
    case KeyHome:
      position = 1;
      break;
    case KeyEnd:
      position = static_cast<uint8_t>(length + 1);
      break;
    default:
      // A full field ignores the character. Without the length tests the insertion would push the
      // last character out while the cursor still moved on.
      if (DialogKey.Char >= 0x20 && length < limit && length < N) {
        // Rebuilds the text around the cursor: typing "c" into "abd" at position 3 joins "ab", "c"
        // and "d" and leaves the position at 4.
        ShortText<N> edited(text.Sub(0, position - 1));
        edited.Append(DialogKey.Char);
        edited.Append(text.Sub(position - 1, length));
        text = edited;
        ++position;
      }
      break;
  }
}

// The template body is in this source file, so other sources can link only to the sizes
// instantiated here; a field of another capacity needs its own line.
template void EditLine<10>(ShortText<10>&, uint8_t, uint8_t&);
template void EditLine<255>(ShortText<255>&, uint8_t, uint8_t&);

void SwapBox() {
  HideCursor();
  OpenBox(67, 4, ColPopupBox, FrameSingle);
  bool senderSelected = false;
  KeyEvent key;
  for (;;) {
    DrawSwapLines(senderSelected);
    key = WaitKey();
    if (key.Key == KeyEscape || key.Key == KeyEnter) {
      break;
    }
    // With two lines, any key other than Enter or Escape simply moves the bar to the other one.
    senderSelected = !senderSelected;
  }
  if (key.Key == KeyEnter && senderSelected) {
    // The former recipient becomes Sender, so opening the box again can swap the two back.
    ShortText<255> former = Recipient;
    Recipient = Sender;
    Sender = former;
    // The old position could lie beyond the end of a shorter recipient.
    RecipientPos = static_cast<uint8_t>(Recipient.Size() + 1);
  }
  PopWindow();
  ShowCursor();
}

void SendDialog() {
  OpenBox(80, 8, ColFrame, FrameSingle);
  DrawStaticTexts();
  PrepareDialogValues();
  ShowCursor();
  do {
    DrawControls();
    PlaceDialogCursor();
    DialogKey = WaitDialogKey();
    HandleDialogKey();
    RefuseSplitSizeThatCannotHoldData();
    RefuseRunThatCannotBeWritten();
    SettleWaitingSeries();
  } while (!DialogEnds());
  HideCursor();
  MaxSize = ParseNumber(SplitText);
  if (DialogKey.Key == KeyEscape) {
    EncodingKind = EncNone;
  }
  PopWindow();
}

// A budget of exactly one line is enough. The encoding is also the index into the line table, so
// it must be one the table has an entry for.
bool SplitSizeHoldsOneLine(int32_t splitSize, uint8_t encodingKind) {
  return PartBudgetFor(splitSize, encodingKind) >= LineTables.LineLen[encodingKind];
}

void ResetSendDialogState() {
  DialogFocus = FocusRecipient;
  SplitText.Clear();
  RecipientPos = 1;
  SubjectPos = 1;
  SplitPos = 1;
  DialogKey = KeyEvent{};
  RefusalShown = false;
}

}  // namespace kandrel
