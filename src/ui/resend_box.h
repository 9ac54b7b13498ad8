// F3 in the send dialog: parts of the chosen file's latest recorded run written again. The
// box shows the run and takes the list of parts; while a resend is chosen the dialog shows
// the run's recipient, subject, split size and encoding, which cannot be edited then, and its
// plan row says which parts go out under which names.
#pragma once

#include "base/short_text.h"
#include "screen/cursor_keyboard.h"

namespace kandrel {

inline constexpr const char* NoRunNotice = "Kein fr\x81herer Versand dieser Datei";
inline constexpr const char* SeveralFilesNotice =
    "Teile erneut senden gilt nur f\x81r eine Datei, nicht f\x81r mehrere markierte";
inline constexpr const char* FileChangedNotice = "Die Datei wurde seit dem Versand ge\x84ndert";

/// Looks the chosen file up in the run record and asks for the parts; a one-line notice when
/// there is no run of the file as it is. Sets or clears ResendChoice and the dialog's values.
void OfferResend();

/// Whether the dialog must pass over this key: while a resend is chosen, every key that would
/// change a value.
bool ResendHoldsKey(const KeyEvent& key);

/// "2 von 9 Teilen erneut: KND1.MSG bis KND2.MSG", and ", ersetzt 3 vorhandene" when the
/// import folder holds messages the resend replaces.
ShortText<80> ResendPlanRow();

/// "Versand vom 31.12.2026 04:12: 9 Teile, Base64, 16000 Bytes"
ShortText<80> RecordedRunText();

/// Start value: no dialog values kept.
void ResetResendBoxState();

}  // namespace kandrel
