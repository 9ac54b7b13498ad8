#include "ui/send_dialog.h"

namespace kandrel {

uint8_t EncodingKind = EncNone;

void ResetSendDialogState() {
  EncodingKind = EncNone;
}

}  // namespace kandrel
