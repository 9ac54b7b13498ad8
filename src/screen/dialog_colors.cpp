/*
 * Each colour is a separate byte that drawing code reads by name, while DialogColors reaches the
 * same bytes by index for loops such as the reset.
 */
#include "screen/dialog_colors.h"

namespace kandrel {

namespace {

constexpr uint8_t DefaultColors[DialogColorCount] = {0x70, 0x70, 0x7E, 0x1E, 0x2F,
                                                     0x1A, 0x30, 0x07, 0x8F};

}  // namespace

uint8_t ColText = DefaultColors[0];
uint8_t ColFrame = DefaultColors[1];
uint8_t ColHotkey = DefaultColors[2];
uint8_t ColInput = DefaultColors[3];
uint8_t ColSlot4 = DefaultColors[4];
uint8_t ColSlot5 = DefaultColors[5];
uint8_t ColPopupBox = DefaultColors[6];
uint8_t ColPopupBar = DefaultColors[7];
uint8_t ColCheckbox = DefaultColors[8];

// Entry k must point at the variable that starts from DefaultColors[k], or a reset would swap
// colours.
uint8_t* const DialogColors[DialogColorCount] = {
    &ColText,  &ColFrame,    &ColHotkey,   &ColInput,    &ColSlot4,
    &ColSlot5, &ColPopupBox, &ColPopupBar, &ColCheckbox,
};

void ResetDialogColors() {
  for (int k = 0; k < DialogColorCount; ++k) {
    *DialogColors[k] = DefaultColors[k];
  }
}

}  // namespace kandrel
