// The source message reader. The input's first line (up to its first LF) is the chosen
// file's name that the subject ends with; the rest is P:\QUELLE.MSG, in the host files in
// memory.

#include <cstddef>
#include <cstdint>

#include "base/run_state.h"
#include "base/text_helpers.h"
#include "fuzz_support.h"
#include "message/chosen_file.h"
#include "message/source_header.h"
#include "platform/pc.h"
#include "ui/file_picker.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace kandrel;
  using namespace kandrel::fuzz;
  std::string_view input = AsText(data, size);
  size_t lineEnd = input.find('\n');
  std::string_view fileName = input.substr(0, lineEnd);
  std::string_view message = lineEnd == std::string_view::npos ? "" : input.substr(lineEnd + 1);

  StartProgramRunInMemory();
  WriteMemoryFile("QUELLE.MSG", message);
  platform::pc::Pc().Arguments = {"P:\\QUELLE.MSG"};
  SourceFileName = fileName;
  ReadSourceHeader();

  Require(RunState == 0, "a readable message is no error");
  Require(ToLine.Empty() || UpperCaseText(ToLine.Sub(0, 3)) == "TO:",
          "the TO: line begins with TO:");
  Require(Subject.Empty() || Subject.View().find(" - ") != std::string_view::npos ||
              Subject.Size() == ShortText<255>::Capacity(),
          "a subject carries ' - ' and the file name unless it is full");
  return 0;
}
