/*
 * Holds the shared values of the chosen file and clears them together.
 */
#include "message/chosen_file.h"

namespace kandrel {

ShortText<255> SourceFileName;
int32_t SourceFileSize = 0;
int64_t SourceFileRealSize = 0;

void ResetChosenFile() {
  SourceFileName.Clear();
  SourceFileSize = 0;
  SourceFileRealSize = 0;
}

}  // namespace kandrel
