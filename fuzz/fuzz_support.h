// What the fuzz targets of the whole program share: a scratch host folder mounted as the
// program's drive P:, on the disk or in the twin of the host files in memory, and the whole
// machine put back to its start state before each input; with the input as text and the
// property check of fuzz_check.h.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"

namespace kandrel::test_support {
class MemoryHostFiles;
}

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

// ---- runs over the host files in memory, for a target that needs no disk

/// Host path of the folder that is P: in a run in memory; it exists only in the twin.
const std::string& MemoryFolder();

/// StartProgramRun with fresh host files in memory that hold MemoryFolder() alone, as P:.
/// They stay in use until the next start. The host reports no change of them: the folders'
/// times alone keep their caches current.
test_support::MemoryHostFiles& StartProgramRunInMemory();

/// StartProgramRunInMemory, then MemoryFolder() once more as Q: without long names, and
/// P:\Sub Folder (which the target's tree must hold) as P:'s current directory.
test_support::MemoryHostFiles& StartProgramRunInMemoryOnTwoDrives();

/// Writes a file of the memory folder with exactly these bytes, in the run's twin.
void WriteMemoryFile(std::string_view name, std::string_view bytes);
/// A folder of the memory folder, with those on its way, in the run's twin.
void MakeMemoryFolder(std::string_view name);
/// A symbolic link of the memory folder that leads to `target`, in the run's twin.
void MakeMemoryLink(std::string_view target, std::string_view name);

}  // namespace kandrel::fuzz
