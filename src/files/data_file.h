// The program's binary files (DataFile): OpenFile, ReadFile, WriteFile, CloseFile, EraseFile,
// long names where the drive has them and 8.3 names where it does not, and the program-wide
// outcome word LastIoResult.
#pragma once

#include <cstdint>

#include "base/short_text.h"

namespace kandrel {

/// Outcome of the latest file operation: 0, a DOS error number, 101 short write, 103 not open.
extern uint16_t LastIoResult;

constexpr uint16_t IoShortWrite = 101;
constexpr uint16_t IoNotOpen = 103;
/// A position the seek service cannot reach (DOS error 25, seek error).
constexpr uint16_t IoSeekError = 25;

/// Sets the pending error number that the next StoreIoResult takes; 0 leaves it as it is.
void SetPendingIoError(uint16_t error);
/// LastIoResult := the pending error number (0 when none); the pending number is cleared.
void StoreIoResult();

/// OpenCreateTemporary creates a file that must not exist yet: whatever stands under the name
/// (a link too) stays as it is, and the open fails with 80 (file exists). The file is
/// temporary: the host removes it if a signal ends the program before it is renamed.
enum OpenMode : uint8_t { OpenRead = 0, OpenUpdate = 1, OpenCreate = 2, OpenCreateTemporary = 3 };

/// A binary file of single-byte records, reached through a DOS handle.
struct DataFile {
  uint16_t Handle = 0;
  bool IsOpen = false;
  /// The DOS path the classic services open: a short path of up to 255 characters on a
  /// drive with long names (its services take full paths), at most 79 on one without.
  ShortText<255> Path;
};

/// The longest path the classic services take on a drive without long names.
constexpr int ClassicPathCapacity = 79;

/// DOS takes a path only up to its first zero byte, so a path that holds one would reach
/// some other file or folder; the file services refuse it as a path not found.
bool HoldsZeroByte(const ShortText<255>& path);
/// The path as the services take it: full, without the characters DOS refuses, zero-ended.
/// False for a path that holds a zero byte.
bool ServicePath(const ShortText<255>& path, char (&out)[256]);
constexpr uint16_t IoFileNotFound = 2;
constexpr uint16_t IoPathNotFound = 3;
constexpr uint16_t IoAccessDenied = 5;

bool DriveHasLongNames(unsigned char driveLetter);
/// The bytes an 8.3 name may hold. The emulated drives keep a set of their own: the DOS
/// underneath and the program running on it share no code.
bool IsShortNameChar(unsigned char character);
/// Turns a bare file name into an 8.3 name in place; keeps a number at the end of a long base.
void MakeShortName(ShortText<80>& name);
void OpenFile(DataFile& file, ShortText<255> path, OpenMode mode);
void CloseFile(DataFile& file);

/// Reads up to count bytes; returns the count read. As CloseFile, it takes its outcome into
/// LastIoResult itself and leaves nothing pending.
uint16_t ReadFile(DataFile& file, void* buffer, uint16_t count);
/// Writes count bytes; a short write gives 101. Outcome in LastIoResult, as ReadFile.
void WriteFile(DataFile& file, const void* buffer, uint16_t count);

/// The current size of an open file, asked of the platform's seek service; the file
/// position stays where it was. -1 when the size cannot be asked. Outcome in LastIoResult.
int64_t FileSizeOf(DataFile& file);
/// Moves the file position to `position` bytes from the start (below 2 GiB). Outcome in
/// LastIoResult.
void SeekFile(DataFile& file, int64_t position);
/// The 8.3 form of the path of an existing file or directory, asked of the long-name service;
/// false (and nothing changed) when the drive has no long names or the path names nothing.
bool ShortPathOf(const ShortText<255>& path, ShortText<255>& shortPath);
/// Removes a closed file by its long or short path. Outcome in LastIoResult.
void EraseFile(ShortText<255> path);

/// Start values of this unit: LastIoResult 0, nothing pending.
void ResetFileState();

}  // namespace kandrel
