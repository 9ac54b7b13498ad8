// What the fuzz targets share: a scratch host folder mounted as the program's drive P:, the
// whole machine put back to its start state before each input, and a check that stops the
// run (so that libFuzzer keeps the input) when a property of a result does not hold.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kandrel::fuzz {

/// Host path of the scratch folder: made on first use under $TMPDIR, else on /dev/shm when
/// it can be written, else under /tmp; removed when the process ends normally.
const std::string& ScratchFolder();

/// Machine, drives, DOS and every program-wide value at their start state; P: is the scratch
/// folder, holds the program's file P:\KANDREL.EXE and is the current drive. C: (the host
/// root) is taken away, so that no input reaches the host's own files.
void StartProgramRun();

/// StartProgramRun, then the scratch folder once more as Q: without long names, and
/// P:\Sub Folder (which the target's tree must hold) as P:'s current directory.
void StartProgramRunOnTwoDrives();

/// Writes a file of the scratch folder with exactly these bytes.
void WriteScratchFile(std::string_view name, std::string_view bytes);
void MakeScratchFolder(std::string_view name);

/// The input as text; bytes past the capacity are the text's business, not the caller's.
inline std::string_view AsText(const uint8_t* data, size_t size) {
  return std::string_view(reinterpret_cast<const char*>(data), size);
}

/// Reports a broken property with the target's name and aborts.
void Require(bool condition, const char* what);

}  // namespace kandrel::fuzz
