// The full-screen file picker and the values it leaves for the later stages: SourceDir
// becomes the chosen file's full path, SourceFileName its name, SourceFileSize its size.
#pragma once

#include <cstdint>

#include "screen/short_text.h"

namespace kandrel {

/// Name of the chosen file, cased by FileNameCase.
extern ShortText<255> SourceFileName;
/// Size of the chosen file; during encoding the bytes not yet read.
extern int32_t SourceFileSize;
/// The chosen file's size as the platform listed it (64-bit), so that the encoding stage
/// can refuse a file whose size SourceFileSize cannot hold instead of encoding a cut size.
extern int64_t SourceFileRealSize;

/// Lets the user pick a file; SourceDir is left empty when the user leaves with Escape.
void PickFile();

void ResetPickerState();

}  // namespace kandrel
