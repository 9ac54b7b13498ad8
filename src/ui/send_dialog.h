// The send dialog: the user checks recipient and subject, sets the split size and the
// encoding, and confirms or cancels. Its result is EncodingKind; the split size goes back
// into MaxSize on both ways out, and edits are kept even after a cancel.
#pragma once

#include <cstdint>

#include "base/short_text.h"
#include "screen/cursor_keyboard.h"

namespace kandrel {

enum : uint8_t {
  FocusRecipient = 0,
  FocusSubject = 1,
  FocusSplitSize = 2,
  FocusUuencode = 3,
  FocusBase64 = 4,
};

// State of one run of the dialog.
extern uint8_t DialogFocus;
extern ShortText<10> SplitText;
/// Edit positions counted from 1: p stands before character p, length + 1 after the last.
extern uint8_t RecipientPos;
extern uint8_t SubjectPos;
extern uint8_t SplitPos;
/// The key the dialog read last; EditLine applies it.
extern KeyEvent DialogKey;

/// Shown when a confirmed split size leaves no room for one body line.
inline constexpr const char* SplitTooSmallText =
    "Die Teilgr\x94\xE1"
    "e ist zu klein.";

/// The choices of the box that asks about a series waiting in the import folder.
inline constexpr const char* WaitingChoicesText =
    "(E)rsetzen / (A)nh\x84ngen / Esc zur\x81"
    "ck";

void SendDialog();

/// Applies DialogKey to one field: text changed in place, at most limit characters.
template <int N>
void EditLine(ShortText<N>& text, uint8_t limit, uint8_t& position);

/// Lets the user take the source message's sender as the recipient instead.
void SwapBox();

/// The plan row of the dialog for the current values: count, largest message and total of
/// what confirming would write and how many earlier messages it replaces, or why the run
/// would be refused (code page 437, at most 76 characters before the row cuts it).
ShortText<80> PlanRowText();

/// What the dialog answers a confirmation that the run would refuse for too many parts or
/// a file too big: the cause and the split size that would do; empty when it would not.
ShortText<80> RefusalNotice();

/// Whether the part budget of a split size (PartBudgetFor) holds one full body line.
bool SplitSizeHoldsOneLine(int32_t splitSize, uint8_t encodingKind);

void ResetSendDialogState();

}  // namespace kandrel
