// The colour file reader on a GORVEN.COL made of the input, beside the program on P:, a
// folder of the host files' twin in memory.

#include <cstddef>
#include <cstdint>

#include "base/run_state.h"
#include "config/host_colors.h"
#include "fuzz_support.h"
#include "screen/dialog_colors.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kandrel;
  using namespace kandrel::fuzz;
  StartProgramRunInMemory();
  WriteMemoryFile("GORVEN.COL", AsText(data, size));
  ReadHostColors();
  Require(RunState == 0, "the colour file never stops the run");
  const uint8_t slots[] = {ColText,  ColFrame,    ColHotkey,   ColInput,   ColSlot4,
                           ColSlot5, ColPopupBox, ColPopupBar, ColCheckbox};
  for (uint8_t slot : slots) {
    Require(slot != 0, "no colour slot is ever 0");
  }
  return 0;
}
