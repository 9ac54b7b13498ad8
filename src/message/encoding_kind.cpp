/*
 * Holds the shared encoding choice, which starts and resets to EncNone.
 */
#include "message/encoding_kind.h"

namespace kandrel {

uint8_t EncodingKind = EncNone;

void ResetEncodingKind() {
  EncodingKind = EncNone;
}

}  // namespace kandrel
