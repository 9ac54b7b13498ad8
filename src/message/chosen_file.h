// The file the picker chose, as the later stages read it: its name for the headers and the
// encoding, its size for the plan and the part writer. With several files marked, the list of
// them in the picker's order; the values of one file then name the file being planned or sent.
#pragma once

#include <cstdint>
#include <vector>

#include "base/short_text.h"

namespace kandrel {

/// Name of the chosen file, cased by FileNameCase.
extern ShortText<255> SourceFileName;
/// Size of the chosen file; during encoding the bytes not yet read. A size past the 32-bit
/// range is capped at 2147483647 here; SourceFileRealSize tells the truth.
extern int32_t SourceFileSize;
/// The chosen file's size as the platform listed it (64-bit), so that the encoding stage
/// can refuse a file whose size SourceFileSize cannot hold instead of encoding a cut size.
extern int64_t SourceFileRealSize;

/// One file of the run as the picker listed it.
struct ChosenEntry {
  ShortText<255> Path;  // full DOS path, as SourceDir holds it for one file
  ShortText<255> Name;  // cased by FileNameCase, as SourceFileName
  int64_t Size = 0;     // as listed
};
/// The files of the run in list order; empty or one entry: the one file that SourceDir,
/// SourceFileName and SourceFileSize name.
extern std::vector<ChosenEntry> ChosenFiles;

/// Whether the run sends more than one file (each series then gets its file's name in its
/// subject).
bool SeveralFilesChosen();
/// The files of the run: ChosenFiles when it holds several, else the one file of SourceDir.
std::vector<ChosenEntry> FilesOfRun();
/// Makes an entry the chosen file: SourceDir, SourceFileName, SourceFileSize and
/// SourceFileRealSize.
void SelectChosenFile(const ChosenEntry& entry);

void ResetChosenFile();

}  // namespace kandrel
