// ExpandPath and FullPath on any path, with P: current and P:\Sub Folder\Deep its current
// directory. FullPath may only change the letter case of what ExpandPath gives.

#include <cstddef>
#include <cstdint>

#include "base/text_helpers.h"
#include "files/path_helpers.h"
#include "fuzz_support.h"
#include "platform/drives.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kandrel;
  using namespace kandrel::fuzz;
  static bool prepared = [] {
    MakeScratchFolder("Sub Folder/Deep");
    return true;
  }();
  (void)prepared;
  StartProgramRun();
  platform::drives::SetCurrentDirectory('P', "Sub Folder\\Deep");

  ShortText<255> path(AsText(data, size));
  ShortText<255> expanded = ExpandPath(path);
  ShortText<255> full = FullPath(path);

  Require(expanded.Size() >= 2 && expanded[1] == ':', "an expanded path starts with a drive");
  Require(UpperCaseText(expanded).View() == expanded.View(), "an expanded path is upper case");
  ShortText<255> withoutColons = path;
  while (!withoutColons.Empty() && withoutColons[0] == ':') {
    withoutColons.Delete(0, 1);
  }
  Require(UpperCaseText(full).View() == ExpandPath(withoutColons).View(),
          "FullPath differs from ExpandPath only in letter case");
  Require(ExpandPath(expanded).View() == expanded.View() || expanded.Size() == 255,
          "an expanded path expands to itself");
  return 0;
}
