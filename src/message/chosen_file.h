// The file the picker chose, as the later stages read it: its name for the headers and the
// encoding, its size for the plan and the part writer.
#pragma once

#include <cstdint>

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

void ResetChosenFile();

}  // namespace kandrel
