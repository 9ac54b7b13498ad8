// The encoding the send dialog chose, which the plan, the line encoders and the part writer
// follow.
#pragma once

#include <cstdint>

namespace kandrel {

enum : uint8_t { EncNone = 0, EncUue = 1, EncBase64 = 4 };

/// The dialog's result: EncUue, EncBase64, or EncNone when the user cancelled.
extern uint8_t EncodingKind;

void ResetEncodingKind();

}  // namespace kandrel
