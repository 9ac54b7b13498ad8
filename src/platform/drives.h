// Host folders as DOS drives: the drive table with each drive's properties, the current
// drive and directories, the lookup of DOS paths without case, and the entries of a folder
// with their DOS long names and 8.3 aliases.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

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
/// Current directory of a drive: code page 437, no drive, no leading backslash, "" in the root.
std::string CurrentDirectory(char letter);
void SetCurrentDirectory(char letter, std::string directory);

/// A folder entry as DOS sees it.
struct Entry {
  std::string HostName;    // the name on the host (UTF-8 or any bytes)
  std::string LongName;    // code page 437 long name; empty when the host name has no DOS form
  std::string Alias;       // the 8.3 alias, upper case
  uint8_t Attributes = 0;  // 10h directory, 20h file, 01h not writable, 02h dot name
  uint64_t Size = 0;
  timespec WriteTime{};
  timespec AccessTime{};
  timespec CreationTime{};
  /// The name a program sees: the long name, or the alias when there is none.
  const std::string& DosName() const { return LongName.empty() ? Alias : LongName; }
};

/// A DOS path resolved against the drive table.
struct Resolved {
  uint16_t Error = 0;  // 0; 2 the last component is missing; 3 a folder on the way is
                       // missing or is a file; 0Fh no such drive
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
};

/// Resolves a DOS path (drive optional, relative to the current directory, \ or / between
/// components, . and .. as DOS takes them). A component matches an entry by its long name
/// (ASCII letters without case, an exact match preferred) or by its alias.
/// `namesOnly`: the caller wants the names alone, and `Found` may then lack the size, the
/// times and the read-only bit.
Resolved Resolve(std::string_view dosPath, bool namesOnly = false);

/// The current entries of a host folder, in byte order of the host names, without . and ..;
/// entries that are neither files nor folders are left out. The list stays valid for its
/// holder while the folder changes.
std::shared_ptr<const std::vector<Entry>> ListFolder(const std::string& hostFolder);

/// Keeps the folder's cache current after the program itself created a name in it; a caller
/// that has just made the name a regular file says so, and the name is not looked at again.
/// Returns the name's alias, empty when the folder has no cache yet.
std::string NoteCreated(const std::string& hostFolder, const std::string& hostName,
                        bool isRegularFile = false);
/// The same after the program itself removed a name from it.
void NoteRemoved(const std::string& hostFolder, const std::string& hostName);
/// The same after the program itself renamed a regular file (replacing whatever stood under
/// the new name); the host's report of the move is then no news.
void NoteRenamed(const std::string& fromFolder, const std::string& fromName,
                 const std::string& toFolder, const std::string& toName);

/// Every entry of a folder that a DOS name reaches: by its long name without case, or by
/// its alias (all of them, where a lookup takes the best one).
std::vector<Entry> EntriesNamed(const std::string& hostFolder, std::string_view dosName,
                                bool longNames);

/// Whether folder caches may rely on the host's reports of folder changes (on at start). Off,
/// the folders' times alone keep them current, as on a host that gives no such reports.
void SetFolderReports(bool wanted);
/// Whether the host reports the changes of the folder, so that its cache is exact at once.
bool FolderIsReported(const std::string& hostFolder);

/// The DOS form ('C:\HOME\ME\KANDREL') of a host path, on the drive whose folder holds it.
std::string HostPathToDos(const std::string& hostPath);

/// A command-line argument as the program sees it: unchanged (in code page 437) when all of
/// it has that form, otherwise the DOS path (with aliases) of the host path it names.
std::string ArgumentToDos(const std::string& argument);

/// a to z raised to A to Z; every other byte, code page 437 letters included, stays.
char UpperAsciiChar(char c);
std::string UpperAscii(std::string_view text);
/// The bytes a DOS short name may hold.
bool IsShortNameByte(uint8_t c);

/// Pure alias rule: the alias a code page 437 name gets when `isTaken` says which aliases of
/// the folder are handed out already.
std::string MakeAlias(std::string_view name,
                      const std::function<bool(const std::string&)>& isTaken);

}  // namespace kandrel::platform::drives
