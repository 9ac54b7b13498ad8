// The send dialog: the user checks recipient and subject, sets the split size and the
// encoding, and confirms or cancels. Its result is EncodingKind.
#pragma once

#include <cstdint>

namespace kandrel {

enum : uint8_t { EncNone = 0, EncUue = 1, EncBase64 = 4 };

/// The dialog's result: EncUue, EncBase64, or EncNone when the user cancelled.
extern uint8_t EncodingKind;

void SendDialog();

void ResetSendDialogState();

}  // namespace kandrel
