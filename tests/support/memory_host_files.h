// The host files kept in memory: a tree of folders, files and symbolic links with bytes,
// modes, device and inode numbers, times and folder locks, answering every call with the
// result the plain host files give on a real disk, so that tests and fuzz targets can run
// the DOS services without a disk: host::UseHostFiles(std::make_unique<MemoryHostFiles>()).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_files.h"

namespace kandrel::test_support {

/// Paths are taken as the host takes them: cut at a zero byte, "." and ".." and links
/// followed, a relative path from the root (the twin's working directory). Every entry
/// lies on one device; times come from the real clock and move forward by at least a
/// nanosecond at every change, so that a folder's modification time moves with each change
/// of its names, as a disk's does. A link made by Link is a hard link: one inode, two names.
/// ListFolder lists the names in the order they were made (a rename makes its new name
/// then), not sorted. Folders always take new names; permissions of files are checked as
/// the host checks them for the process (not at all for root). One thread at a time.
class MemoryHostFiles final : public platform::host::HostFiles {
 public:
  MemoryHostFiles();
  ~MemoryHostFiles() override;
  MemoryHostFiles(const MemoryHostFiles&) = delete;
  MemoryHostFiles& operator=(const MemoryHostFiles&) = delete;

  platform::host::Opened Open(const std::string& path, platform::host::Access access,
                              platform::host::Truncate truncate) override;
  platform::host::Opened Create(const std::string& folder, const std::string& name,
                                const platform::host::CreateHow& how) override;
  ssize_t Read(platform::host::FileNumber file, void* buffer, size_t count, int& error) override;
  platform::host::Written Write(platform::host::FileNumber file, const void* buffer,
                                size_t count) override;
  int64_t Position(platform::host::FileNumber file) override;
  void Seek(platform::host::FileNumber file, int64_t position) override;
  int64_t Size(platform::host::FileNumber file) override;
  int SetSize(platform::host::FileNumber file, int64_t size) override;
  platform::host::Status StatusOf(platform::host::FileNumber file) override;
  int SyncFile(platform::host::FileNumber file) override;
  int Close(platform::host::FileNumber file) override;
  void FlushAll() override {}

  platform::host::Status StatusOfPath(const std::string& path, bool followLink) override;
  int ListFolder(const std::string& folder,
                 std::vector<platform::host::ListedName>& names) override;
  bool OnReadOnlyMount(const std::string&) override { return false; }
  int Rename(const std::string& from, const std::string& to,
             const platform::host::RenameHow& how) override;
  int Link(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  int MakeFolder(const std::string& path, bool temporary) override;
  int RemoveFolder(const std::string& path) override;

  int LockFolder(const std::string& path, int& lock) override;
  platform::host::FolderSync SyncFolder(int lock) override;
  int SyncFileSystem(int lock) override;
  int KeepTemporaries(const std::string& folder) override;
  platform::host::FolderSync UnlockFolder(int lock) override;
  /// What SetFreeSpace said (1 TiB at start) for a path that exists, else -1.
  int64_t FreeSpace(const std::string& path) override;

  // ---- a tree set up at once, beyond the host files' calls; each 0 or an errno value
  /// The folder and every folder on its way that is missing, as mkdir -p makes them.
  int MakeFolders(const std::string& path);
  /// A file with exactly these bytes, made where it is missing and emptied where it stands,
  /// through a link as a write of a file goes.
  int WriteFile(const std::string& path, std::string_view bytes);
  /// A symbolic link at `path` that leads to `target`, as symlink(2) makes it.
  int MakeSymbolicLink(const std::string& target, const std::string& path);
  /// The bytes of the regular file a path names (links followed); nothing for anything else.
  std::optional<std::string> ReadFile(const std::string& path);
  void SetFreeSpace(int64_t bytes) { freeSpace_ = bytes; }

 private:
  struct Node;
  struct Walk;
  struct OpenFile {
    std::shared_ptr<Node> Entry;  // none for a number that is free
    platform::host::Access Mode = platform::host::Access::Read;
    int64_t Position = 0;
  };

  timespec Tick();
  platform::host::Status StatusOfNode(const Node& node) const;
  bool MayWrite(const Node& node) const;
  bool MayRead(const Node& node) const;
  Walk WalkToParent(Node* start, std::string_view path, int& linksLeft);
  int Find(Node* start, std::string_view path, bool followLast, int& linksLeft, Node*& found);
  int FindPath(const std::string& path, bool followLast, Node*& found);
  Walk ParentOf(const std::string& path);
  /// Why a new name cannot be made where a walk ended; 0 when it can.
  static int NewNameRefusal(const Walk& walk, bool folder);
  std::shared_ptr<Node> NewNode(int kind, uint32_t permissions, const timespec& now);
  void Enter(Node& folder, const std::string& name, std::shared_ptr<Node> node);
  platform::host::FileNumber Take(std::shared_ptr<Node> node, platform::host::Access mode);
  OpenFile* At(platform::host::FileNumber file);
  bool NotesTemporary(const std::string& folder, const std::string& name);
  void Accessed(Node& node);
  bool IsLock(int lock) const;
  static bool Holds(const Node& folder, const Node* inner);

  std::shared_ptr<Node> root_;
  std::vector<OpenFile> files_;
  std::vector<std::shared_ptr<Node>> locks_;
  // The folders the temporaries would hold a handle of: they keep them for the process.
  std::set<std::string> notedFolders_;
  uint64_t nextInode_ = 2;
  uint64_t nextMade_ = 0;
  timespec last_{};
  mode_t umask_ = 022;
  bool privileged_ = false;  // root: no permission stops it
  int64_t freeSpace_ = int64_t{1} << 40;
};

}  // namespace kandrel::test_support
