// Host folders as DOS drives: the drive table with each drive's properties, the current
// drive and directories, and the lookup of DOS paths on them, component by component through
// the folder cache.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/folder_cache.h"

namespace kandrel::platform::drives {

struct DriveProperties {
  std::string HostFolder;   // absolute host path of the drive's root
  bool LongNames = true;    // the drive offers the long-name services
  std::string VolumeLabel;  // code page 437, at most 11 characters; empty: none
  char SharedWith = 0;      // the other letter of the same physical drive, or 0
  int64_t FreeBytes = -1;   // what writes may still add to the drive; -1: as the host allows
  /// Creates, writes and removals are refused (access denied), also for the superuser,
  /// whom the host's permissions never stop.
  bool WriteProtected = false;
};

/// C: is the host root with long names, the current drive is C: and its current directory
/// is the host working directory; no other drive; folder reports on.
void ResetDrives();
void MountDrive(char letter, DriveProperties properties);
void UnmountDrive(char letter);
/// The drive of a letter (a to z accepted), or nullptr.
DriveProperties* FindDrive(char letter);

char CurrentDrive();  // 'A' to 'Z'
/// The letter by which the physical drive of a letter was used last (the letter itself when
/// it shares its drive with no other); a path resolved on a letter uses it.
char LastUsedLetter(char letter);
void SetCurrentDrive(char letter);
/// The current drive and its folder from a host working directory: the drive whose folder
/// holds it (the longest folder wins) and the path below; held by none (or ""), the lowest
/// drive and its root.
void PlaceCurrentDrive(const std::string& workingDirectory);
/// Current directory of a drive: code page 437, no drive, no leading backslash, "" in the root.
std::string CurrentDirectory(char letter);
void SetCurrentDirectory(char letter, std::string directory);

/// A DOS path resolved against the drive table.
struct Resolved {
  uint16_t Error = 0;  // 0; ErrFileNotFound the last component is missing; ErrPathNotFound a
                       // folder on the way is missing or is a file; ErrInvalidDrive no such drive
  char Drive = 0;
  bool IsRoot = false;         // the path names the drive's root itself
  std::string HostFolder;      // host path of the folder that holds the last component
  std::string Name;            // the last component as given (code page 437)
  std::string HostPath;        // host path of the entry; for a missing entry the folder joined
                               // with the given name in UTF-8
  std::optional<Entry> Found;  // the entry, when it exists
  std::string DosPath;         // 'T:\Some\file.txt': each component by its DOS name (the long name,
                               // or the alias), a missing last component as given
  std::string ShortPath;       // 'T:\SOME\FILE.TXT': the same by aliases
  /// The content of HostFolder is known exactly (its changes are reported and none is
  /// pending): a name the lookup did not find is free there, with no need to ask the host.
  bool FolderKnown = false;
};

/// Resolves a DOS path (drive optional, relative to the current directory, \ or / between
/// components, . and .. as DOS takes them). A component matches an entry by its long name
/// (ASCII letters without case, an exact match preferred) or by its alias.
/// `namesOnly`: the caller wants the names alone, and `Found` may then lack the size, the
/// times and the read-only bit.
Resolved Resolve(std::string_view dosPath, bool namesOnly = false);

/// The DOS form ('C:\HOME\ME\KANDREL') of a host path, on the drive whose folder holds it.
std::string HostPathToDos(const std::string& hostPath);

/// A command-line argument as the program sees it: unchanged (in code page 437) when DOS,
/// given it, reaches the host file it names on the drive whose folder holds that file (or
/// when it names no host file: 'D:\QUELLE.MSG'), otherwise that file's DOS path on that drive.
std::string ArgumentToDos(const std::string& argument);

}  // namespace kandrel::platform::drives
