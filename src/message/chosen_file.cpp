/*
 * Holds the file choice in globals shared by the stages of a run. FilesOfRun gives the list to go
 * through, and SelectChosenFile then makes one entry current without touching ChosenFiles.
 */
#include "message/chosen_file.h"

#include <limits>

#include "config/settings.h"

namespace kandrel {

ShortText<255> SourceFileName;
int32_t SourceFileSize = 0;
int64_t SourceFileRealSize = 0;
std::vector<ChosenEntry> ChosenFiles;

bool SeveralFilesChosen() {
  return ChosenFiles.size() > 1;
}

std::vector<ChosenEntry> FilesOfRun() {
  if (SeveralFilesChosen()) {
    return ChosenFiles;
  }
  return {ChosenEntry{SourceDir, SourceFileName, SourceFileRealSize}};
}

void SelectChosenFile(const ChosenEntry& entry) {
  constexpr int64_t largest = std::numeric_limits<int32_t>::max();
  SourceDir = entry.Path;
  SourceFileName = entry.Name;
  SourceFileRealSize = entry.Size;
  // An entry of 3000000000 bytes gives 2147483647 here, while SourceFileRealSize keeps the full
  // number.
  SourceFileSize = static_cast<int32_t>(entry.Size > largest ? largest : entry.Size);
}

// SourceDir keeps its value.
void ResetChosenFile() {
  SourceFileName.Clear();
  SourceFileSize = 0;
  SourceFileRealSize = 0;
  ChosenFiles.clear();
}

}  // namespace kandrel
