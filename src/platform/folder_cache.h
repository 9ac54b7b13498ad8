// The folder cache: each host folder's entries as DOS sees them. Their names and aliases
// (folder_names) are kept current by the watch (folder_watch) and the folder's modification
// time; the rest of an entry is asked of the host when it is handed out.
// A lookup says whether it knows the folder's content exactly.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kandrel::platform::drives {

/// The kinds of watch are named in folder_watch.h, which the DOS services do not see.
enum class WatchKind : uint8_t;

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

/// Forgets every folder and its aliases; the host's reports watch the folders again.
void ResetFolderCaches();
/// Watches the folders by this kind of watch from now on; what the caches knew of the
/// folders through the watch before is asked again.
void UseFolderWatch(WatchKind kind);

/// What a lookup in a folder found, and what it knows of the folder.
struct Lookup {
  std::optional<Entry> Found;
  /// The folder's changes are reported and none is pending: a name the lookup did not find
  /// is free there, with no need to ask the host.
  bool FolderKnown = false;
};

/// The entry a DOS name names in a host folder: by long name in exact case first, then by
/// alias, then by long name without case (ASCII letters); by alias alone without `longNames`.
/// `namesOnly`: the caller wants the names and kind alone, and the entry may then lack the
/// size, the times and the read-only bit.
Lookup FindEntry(const std::string& hostFolder, std::string_view dosName, bool longNames,
                 bool namesOnly);
/// The entry of a host name of the folder, read from the host; none when it is not listed.
Lookup EntryOfHostName(const std::string& hostFolder, std::string_view hostName);
/// The names (and kind) the cache holds for a host name of the folder, nothing asked of the
/// host about the entry itself.
std::optional<Entry> NamesOfHostName(const std::string& hostFolder, std::string_view hostName);

/// The current entries of a host folder, in byte order of the host names, without . and ..;
/// entries that are neither files nor folders are left out. The list stays valid for its
/// holder while the folder changes.
std::shared_ptr<const std::vector<Entry>> ListFolder(const std::string& hostFolder);

/// The entries of a host folder as one listing, in byte order of the host names: names and
/// kinds as the folder held them when the listing was taken, the rest of an entry asked of
/// the host only when a search takes it, so that a search that stops early asks little.
class FolderListing {
 public:
  struct Snapshot;
  FolderListing() = default;
  explicit FolderListing(std::shared_ptr<const Snapshot> snapshot);
  size_t Size() const;
  /// Names, kind and dot bit of an entry (no size, times or read-only bit); nothing when it
  /// is neither a file nor a folder, asked of the host only where the folder did not say.
  std::optional<Entry> NamesAt(size_t index) const;
  /// The same, but a numbered alias not yet handed out stays so (and the entry's Alias empty):
  /// handing out aliases costs, and they go in byte order whenever they are asked for.
  std::optional<Entry> NamesWithoutWaitingAlias(size_t index) const;
  /// The entry with what the host says of it now; nothing when it is gone.
  std::optional<Entry> EntryAt(size_t index) const;

 private:
  std::shared_ptr<const Snapshot> snapshot_;
};
FolderListing ListFolderNames(const std::string& hostFolder);

/// Keeps the folder's cache current after the program itself created a name in it; a caller
/// that has just made the name a regular file says so, and the name is not looked at again.
/// Returns the name's alias, empty when the folder has no cache yet.
std::string NoteCreated(const std::string& hostFolder, const std::string& hostName,
                        bool isRegularFile = false);
/// The same for a folder the program itself has just made there.
void NoteFolderMade(const std::string& hostFolder, const std::string& hostName);
/// The same after the program itself removed a name from it.
void NoteRemoved(const std::string& hostFolder, const std::string& hostName);
/// The same after the program itself renamed a regular file (replacing whatever stood under
/// the new name); the host's report of the move is then no news.
void NoteRenamed(const std::string& fromFolder, const std::string& fromName,
                 const std::string& toFolder, const std::string& toName);

/// The folder changed in ways its cache was not told (a change the program announced did not
/// come about): it is read again at its next lookup.
void NoteFolderChanged(const std::string& hostFolder);

/// Every entry of a folder that a DOS name reaches: by its long name without case, or by
/// its alias (all of them, where FindEntry takes the best one).
std::vector<Entry> EntriesNamed(const std::string& hostFolder, std::string_view dosName,
                                bool longNames);

/// While one lives, a folder whose changes the host reports is brought up to date by its first
/// lookup alone: the lookups of one DOS service see the folder at one moment.
class OneMoment {
 public:
  OneMoment();
  ~OneMoment();
  OneMoment(const OneMoment&) = delete;
  OneMoment& operator=(const OneMoment&) = delete;
};

/// Whether the host reports the changes of the folder, so that its cache is exact at once.
bool FolderIsReported(const std::string& hostFolder);

}  // namespace kandrel::platform::drives
