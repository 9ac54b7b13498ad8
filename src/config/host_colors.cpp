#include "config/host_colors.h"

#include "files/long_names.h"
#include "files/path_helpers.h"
#include "files/text_file.h"
#include "platform/pc.h"
#include "screen/text_helpers.h"

namespace kandrel {

namespace {

constexpr int DialogSlotCount = 9;
constexpr uint8_t DefaultColors[DialogSlotCount] = {0x70, 0x70, 0x7E, 0x1E, 0x2F,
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

namespace {

uint8_t* const DialogSlots[DialogSlotCount] = {
    &ColText,  &ColFrame,    &ColHotkey,   &ColInput,    &ColSlot4,
    &ColSlot5, &ColPopupBox, &ColPopupBar, &ColCheckbox,
};

/// Exact case: a line beginning with 'dialog=' belongs to something else of the host.
bool IsDialogLine(const ShortText<255>& line) {
  return line.Sub(0, 7) == "Dialog=";
}

/// The first "Dialog=" line, or the last line of the file when there is none.
ShortText<255> FindDialogLine(TextFile& file) {
  ShortText<255> line;
  do {
    ReadTextLine(file, line);
  } while (!IsDialogLine(line) && !TextFileEnd(file));
  return line;
}

/// Nine fields of three characters, each followed by one separator of any kind; a field that
/// gives 0 in its low byte rejects the whole line.
void TakeDialogColors(ShortText<255> line) {
  uint8_t values[DialogSlotCount] = {};
  bool anyZero = false;
  line.Delete(0, 7);
  for (int k = 0; k < DialogSlotCount; ++k) {
    values[k] = static_cast<uint8_t>(ParseNumber(line.Sub(0, 3)) & 0xFF);
    line.Delete(0, 4);
    anyZero = anyZero || values[k] == 0;
  }
  if (anyZero) {
    return;
  }
  for (int k = 0; k < DialogSlotCount; ++k) {
    *DialogSlots[k] = values[k];
  }
}

}  // namespace

void ReadHostColors() {
  // Bright backgrounds for bit 7 in every case: ColCheckbox 8Fh must not blink.
  platform::pc::SetBlinkIntensity(0);

  TextFile file;
  OpenTextFile(file, DirPart(ShortText<255>(platform::pc::Pc().ProgramPath)) + "GORVEN.COL");
  StoreIoResult();
  if (LastIoResult != 0) {
    return;
  }
  ShortText<255> line = FindDialogLine(file);
  CloseTextFile(file);
  if (IsDialogLine(line)) {
    TakeDialogColors(line);
  }
}

void ResetHostColors() {
  for (int k = 0; k < DialogSlotCount; ++k) {
    *DialogSlots[k] = DefaultColors[k];
  }
}

}  // namespace kandrel
