// What the fuzz targets of the whole program share: a scratch host folder mounted as the
// program's drive P:, and the whole machine put back to its start state before each input;
// with the input as text and the property check of fuzz_check.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"

namespace kandrel::fuzz {

/// Host path of the scratch folder: made on first use under $TMPDIR, else on /dev/shm when
/// it can be written, else under /tmp; removed when the process ends normally.
const std::string& ScratchFolder();

/// Machine, drives, DOS and every program-wide value at their start state; P: is the scratch
/// folder, holds the program's file P:\KANDREL.EXE and is the current drive. C: (the host
/// root) is taken away, so that no input reaches the host's own files.
void StartProgramRun();

/// StartProgramRun with another host folder as P:.
void StartProgramRunIn(const std::string& hostFolder);

/// StartProgramRun, then the scratch folder once more as Q: without long names, and
/// P:\Sub Folder (which the target's tree must hold) as P:'s current directory.
void StartProgramRunOnTwoDrives();

/// Writes a file of the scratch folder with exactly these bytes.
void WriteScratchFile(std::string_view name, std::string_view bytes);
void MakeScratchFolder(std::string_view name);
/// A folder of the scratch folder made anew, empty; its host path.
std::string RenewScratchFolder(std::string_view name);

}  // namespace kandrel::fuzz
