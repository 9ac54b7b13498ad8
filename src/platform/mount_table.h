// The drives a user mounts: `KANDREL_DRIVES` holds LETTER=HOSTFOLDER pairs separated by ';'
// (C=/home/me/dos;D=/srv/upload), read once at start. Each letter becomes a drive with long
// names on its folder; C: stays the host root unless it is mapped; the current drive and
// folder follow the working directory through the table.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kandrel::platform::drives {

struct MountEntry {
  char Letter = 0;         // 'A' to 'Z'; a lower-case letter is taken as its capital
  std::string HostFolder;  // absolute; a relative folder starts in the working directory
  std::string Written;     // the entry as the value gives it, for the line that refuses it
  bool operator==(const MountEntry&) const = default;
};

/// The entries of a KANDREL_DRIVES value, or the first bad one.
struct MountTable {
  std::vector<MountEntry> Entries;
  std::string BadEntry;  // the entry as written; empty when every entry is good
  std::string Problem;   // what is wrong with it
};

/// Takes the value apart without asking the host: an entry without '=', with a letter
/// outside A-Z (either case), a letter given before, or an empty folder is bad. Empty
/// entries (';;', a closing ';') are skipped; a folder may hold '=' but not ';'.
MountTable ParseMountTable(std::string_view value, const std::string& workingDirectory);

/// Mounts each entry's folder (its real path, links followed) as its drive, then places the
/// current drive by the working directory. An entry whose folder does not exist or is no
/// folder is bad; then nothing is mounted. Returns the line that names a bad entry, or "".
std::string MountEntries(const MountTable& table, const std::string& workingDirectory);

/// KANDREL_DRIVES as read from the environment, parsed and mounted against the host working
/// directory; "" when it is unset, empty or good, otherwise the line naming the bad entry.
std::string MountDrivesFromEnvironment();

}  // namespace kandrel::platform::drives
