// The settings reader on a KANDREL.INI made of the input, beside the program on P: with the
// folders P:\DATA and P:\AUTOEXEC present, all in the host files in memory.

#include <cstddef>
#include <cstdint>

#include "base/run_state.h"
#include "config/settings.h"
#include "fuzz_support.h"

namespace kandrel::fuzz {
namespace {

bool HasLowerAscii(std::string_view text) {
  for (char c : text) {
    if (c >= 'a' && c <= 'z') {
      return true;
    }
  }
  return false;
}

void CheckMimeMap() {
  int entries = 0;
  for (const MimeEntry* entry = MimeMap; entry != nullptr; entry = entry->Next) {
    // The bound turns a list that loops back on itself into a failed check instead of an endless
    // walk: entry 100000 still passes, entry 100001 does not.
    Require(++entries <= 100000, "the MIME list ends");
    Require(!entry->Extension.Empty(), "a MIME entry has an extension");
    Require(!HasLowerAscii(entry->Extension.View()), "a MIME extension is upper case");
  }
}

// Code 1, RunIniUnreadable, counts as a failure here, because the target has just written the
// settings file itself. The three settings are checked only after code 0, while the ranges of
// DefaultCode and FileNameCase and the MIME list must hold after a failed run too.
void CheckOutcome() {
  Require(RunState == 0 || RunState == RunBadMaxSize || RunState == RunBadSourceDir ||
              RunState == RunBadAutoexecDir || RunState == RunUnknownIniCommand,
          "a readable settings file ends with code 0, 2, 3, 4 or 8");
  if (RunState == 0) {
    Require(MaxSize != 0, "a good run has a size");
    Require(!SourceDir.Empty(), "a good run has a start folder");
    Require(!AutoexecDir.Empty(), "a good run has an import folder");
  }
  Require(DefaultCode == 1 || DefaultCode == 2, "DefaultCode is 1 or 2");
  Require(FileNameCase <= 2, "FileNameCase is 0, 1 or 2");
  CheckMimeMap();
}

}  // namespace
}  // namespace kandrel::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kandrel::fuzz;
  StartProgramRunInMemory();
  MakeMemoryFolder("DATA");
  MakeMemoryFolder("AUTOEXEC");
  WriteMemoryFile("KANDREL.INI", AsText(data, size));
  kandrel::ReadSettings();
  CheckOutcome();
  return 0;
}
