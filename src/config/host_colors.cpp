#include "config/host_colors.h"

#include "base/text_helpers.h"
#include "files/data_file.h"
#include "files/path_helpers.h"
#include "files/text_file.h"
#include "platform/pc.h"
#include "screen/dialog_colors.h"

namespace kandrel {

namespace {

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
  uint8_t values[DialogColorCount] = {};
  bool anyZero = false;
  line.Delete(0, 7);
  for (int k = 0; k < DialogColorCount; ++k) {
    values[k] = static_cast<uint8_t>(ParseNumber(line.Sub(0, 3)) & 0xFF);
    line.Delete(0, 4);
    anyZero = anyZero || values[k] == 0;
  }
  if (anyZero) {
    return;
  }
  for (int k = 0; k < DialogColorCount; ++k) {
    *DialogColors[k] = values[k];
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

}  // namespace kandrel
