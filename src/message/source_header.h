// Reads recipient, subject, sender and the optional TO: line from the header of the source
// message named by argument 1, in code page 437 or in UTF-8.
#pragma once

#include "base/short_text.h"

namespace kandrel {

extern ShortText<255> Recipient;
extern ShortText<255> Subject;
extern ShortText<255> Sender;
extern ShortText<255> ToLine;

/// Opens the source message without reading it, so that a missing one is reported before
/// the user picks a file; sets RunState 7 when it cannot be opened.
void CheckSourceMessage();

/// Sets RunState 7 when the source message cannot be opened. A message in UTF-8 (see
/// HoldsUtf8) is taken in code page 437, "?" for each character it lacks.
void ReadSourceHeader();

void ResetSourceHeader();

}  // namespace kandrel
