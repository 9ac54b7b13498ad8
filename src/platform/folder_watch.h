// The watch over the cached folders: which folders the host reports every change of, so that
// their caches are exact at once, and which paths are trusted to name a folder without asking
// the host. Two kinds, chosen once at start: the host's reports (inotify, the folders on the
// way, the mount table) and none at all, where a folder's modification time alone tells its
// cache that the folder changed.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>

namespace kandrel::platform::drives {

/// Which folder a path named when the host was asked.
struct FolderIdentity {
  uint64_t Device = 0;
  uint64_t Inode = 0;
};

/// A folder as the watch keeps it: the folder's cache is one.
class WatchedFolder {
 public:
  virtual ~WatchedFolder() = default;
  /// Whether the cache holds the host name: a report that it was made is then no news, and one
  /// that it went is.
  virtual bool Holds(std::string_view hostName) const = 0;

  /// The host reports the folder's changes.
  bool IsReported() const { return Watch >= 0; }
  /// The host reports the folder's changes and none came that the cache does not hold.
  bool IsKnown() const { return Watch >= 0 && !Stale; }

  int Watch = -1;      // the host's watch on the folder; -1: none
  bool Stale = false;  // a change came that the cache does not hold; the cache sets it too
  // Names our own renames moved in whose reports have not come yet.
  std::unordered_multiset<std::string> OwnMovesIn;
};

class FolderWatch {
 public:
  /// Ends every watch; the folders' own state is left to their caches.
  virtual ~FolderWatch() = default;
  /// Asks for reports on the folder before it is scanned, so that no change after the scan's
  /// start goes unreported; nothing where the host cannot report every change of it, or the
  /// path names another folder than `identity` by now.
  virtual void Watch(WatchedFolder& folder, const std::string& hostFolder,
                     const FolderIdentity& identity) = 0;
  /// Takes the reports that came in up to now; between BeginMoment and EndMoment only the
  /// first call reads them, so that the lookups of one DOS service see one moment.
  virtual void TakeReportsOfMoment() = 0;
  virtual void BeginMoment() = 0;
  virtual void EndMoment() = 0;
  /// Trusts the path to name the folder from now on, while nothing on its way changes; nothing
  /// where the folder is not known, or its way cannot be watched.
  virtual void TrustPath(const std::string& hostFolder, WatchedFolder& folder,
                         const FolderIdentity& identity) = 0;
  /// The known folder a trusted path names, with the reports of the moment taken; nullptr
  /// when the host has to be asked.
  virtual WatchedFolder* TrustedFolder(const std::string& hostFolder) = 0;
};

enum class WatchKind : uint8_t {
  HostReports,  // the host's reports of folder changes, where it gives them
  FolderTimes,  // none: the folders' modification times alone
};

std::unique_ptr<FolderWatch> MakeFolderWatch(WatchKind kind);

}  // namespace kandrel::platform::drives
