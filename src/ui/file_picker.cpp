#include "ui/file_picker.h"

namespace kandrel {

ShortText<255> SourceFileName;
int32_t SourceFileSize = 0;
int64_t SourceFileRealSize = 0;

void ResetPickerState() {
  SourceFileName.Clear();
  SourceFileSize = 0;
  SourceFileRealSize = 0;
}

}  // namespace kandrel
