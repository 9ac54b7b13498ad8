// Reads recipient, subject, sender and the optional TO: line from the header of the source
// message named by argument 1.
#pragma once

#include "base/short_text.h"

namespace kandrel {

extern ShortText<255> Recipient;
extern ShortText<255> Subject;
extern ShortText<255> Sender;
extern ShortText<255> ToLine;

/// Sets RunState 7 when the source message cannot be opened.
void ReadSourceHeader();

void ResetSourceHeader();

}  // namespace kandrel
