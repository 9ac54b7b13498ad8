#include "ui/file_picker.h"

namespace kandrel {

ShortText<255> SourceFileName;
int32_t SourceFileSize = 0;

void ResetPickerState() {
  SourceFileName.Clear();
  SourceFileSize = 0;
}

}  // namespace kandrel
