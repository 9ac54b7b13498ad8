// A run's temporary files and folders, noted while they exist, so that a run ended by a
// signal leaves no trace of them. The life of one temporary file:
//
//   noted --create--> made --writes--> closed --synced--> placed   (forgotten: it stays)
//     |                 |                 |          |
//     |                 +-------+---------+----------+--remove--> removed  (forgotten)
//     |                         |
//     +--create found the name taken: unmade (nothing of the run stands there; never removed)
//
// Synced: the commit syncs the file system once for all of a run's files before the first
// of them is renamed, so that no name stands on disk before its data.
//
// Who removes a temporary file that is not placed: the run itself when it fails (a DOS
// removal); the signal action registered at start (RemoveNotedFiles) when a terminating
// signal ends the program; after a kill -9 or a power loss, which no handler sees, the next
// run, which sweeps the KND*.$$$ names and the KND$ folders before it plans its own. A file
// is noted before its create, so that no signal finds it made and not noted; a create on a
// writer thread marks it made, so that a signal never removes a name the create found
// taken. The list is kept in plain memory that a signal handler can walk without taking
// locks or allocating.
#pragma once

#include <cstdint>
#include <string>

namespace kandrel::platform::temporaries {

/// Notes a file (by its folder and its name there) for removal at a deadly signal; false
/// when the list cannot take it (a name of more than LongestName bytes or with a zero byte,
/// no folder handle, more than 255 folders).
bool Note(const std::string& hostFolder, const std::string& hostName);

/// Notes a folder made for a run's files: a signal removes it after the noted files, the
/// folders noted later (those inside it) first. Forget takes it off again.
bool NoteFolder(const std::string& hostFolder, const std::string& name);

/// Which noted file a create on another thread makes.
using Ticket = uint32_t;
/// The ticket of a create whose file is not noted: marking it marks nothing.
constexpr Ticket NoTicket = UINT32_MAX;
/// Notes a file that another thread is still to create: a signal removes it only once that
/// create has marked it made, so that a name the create found taken is never removed.
bool NoteUnmade(const std::string& hostFolder, const std::string& hostName, Ticket& ticket);
/// Any thread: whether a create of a noted file may begin; false once a signal is removing
/// the noted files. Every true is followed by CreateEnded, after MarkMade when the file was
/// made.
bool CreateBegins();
void MarkMade(Ticket ticket);
void CreateEnded();
/// Whether a noted file is still waiting for its create or was found taken by it.
bool IsUnmade(const std::string& hostFolder, const std::string& hostName);
/// Forgets a noted file: it was renamed, removed, or is to stay. A file noted twice is
/// forgotten once for each time.
void Forget(const std::string& hostFolder, const std::string& hostName);
/// Forgets every noted file of a folder (not the folders noted there): they are to stay.
void KeepFilesIn(const std::string& hostFolder);
/// Whether a file is noted.
bool IsNoted(const std::string& hostFolder, const std::string& hostName);

/// Async-signal-safe: removes every noted file that was made (unlinkat on prepared folder
/// handles), after the creates under way on other threads have ended (no create begins
/// after), then the noted folders.
void RemoveNotedFiles();

/// Forgets every file without removing it and closes the folder handles: the state at start.
void ResetRemovals();

constexpr size_t LongestName = 14;

}  // namespace kandrel::platform::temporaries
