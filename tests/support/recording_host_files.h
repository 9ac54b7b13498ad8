// The host files with a log: every call that changes the disk (creates, writes, syncs,
// renames, removals, folders made and removed, folder syncs) is noted in order, with full
// host paths, and then handed to the plain host files, so that a run behaves as on the real
// disk and leaves a log that the crash-state checker replays.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/host_files.h"

namespace kandrel::test_support {

struct HostOperation {
  enum Kind : uint8_t {
    Create,          // Path made, empty
    Truncate,        // Path emptied by an open
    Write,           // Bytes at Offset of Path
    SyncFile,        // Path's data on disk
    Rename,          // Path becomes To, replacing what stood there
    Link,            // To made as a second name of Path
    Remove,          // Path's name gone
    MakeFolder,      // Path made as a folder
    RemoveFolder,    // Path's folder gone
    SyncFolder,      // Path (a locked folder): its entries on disk
    SyncFileSystem,  // everything on disk
  };
  Kind What;
  std::string Path;
  std::string To;
  std::string Bytes;
  int64_t Offset = 0;
};

/// Shows an operation for a test's message: "rename /t/KND$1/KND3.$$$ -> /t/KND3.MSG".
std::string Describe(const HostOperation& operation);

class RecordingHostFiles final : public platform::host::HostFiles {
 public:
  /// The log is shared so that it outlives the host files (the DOS layer owns them).
  explicit RecordingHostFiles(std::shared_ptr<std::vector<HostOperation>> log);

  platform::host::Opened Open(const std::string& path, platform::host::Access access,
                              platform::host::Truncate truncate) override;
  platform::host::Opened Create(const std::string& folder, const std::string& name,
                                const platform::host::CreateHow& how) override;
  ssize_t Read(platform::host::FileNumber file, void* buffer, size_t count, int& error) override {
    return plain_->Read(file, buffer, count, error);
  }
  platform::host::Written Write(platform::host::FileNumber file, const void* buffer,
                                size_t count) override;
  int64_t Position(platform::host::FileNumber file) override { return plain_->Position(file); }
  void Seek(platform::host::FileNumber file, int64_t position) override {
    plain_->Seek(file, position);
  }
  int64_t Size(platform::host::FileNumber file) override { return plain_->Size(file); }
  int SetSize(platform::host::FileNumber file, int64_t size) override;
  platform::host::Status StatusOf(platform::host::FileNumber file) override {
    return plain_->StatusOf(file);
  }
  int SyncFile(platform::host::FileNumber file) override;
  int Close(platform::host::FileNumber file) override;
  void FlushAll() override { plain_->FlushAll(); }

  platform::host::Status StatusOfPath(const std::string& path, bool followLink) override {
    if (OnStatus) {
      OnStatus(path);
    }
    return plain_->StatusOfPath(path, followLink);
  }
  int ListFolder(const std::string& folder,
                 std::vector<platform::host::ListedName>& names) override {
    return plain_->ListFolder(folder, names);
  }
  bool OnReadOnlyMount(const std::string& folder) override {
    return plain_->OnReadOnlyMount(folder);
  }
  int Rename(const std::string& from, const std::string& to,
             const platform::host::RenameHow& how) override;
  int Link(const std::string& from, const std::string& to) override;
  int Remove(const std::string& path) override;
  int MakeFolder(const std::string& path, bool temporary) override;
  int RemoveFolder(const std::string& path) override;

  int LockFolder(const std::string& path, int& lock) override;
  platform::host::FolderSync SyncFolder(int lock) override;
  int SyncFileSystem(int lock) override;
  int KeepTemporaries(const std::string& folder) override {
    return plain_->KeepTemporaries(folder);
  }
  platform::host::FolderSync UnlockFolder(int lock) override;
  int64_t FreeSpace(const std::string& path) override { return plain_->FreeSpace(path); }

  /// Asked before each rename, removal, folder sync and file system sync: an errno value
  /// refuses it (nothing is done, nothing logged), 0 lets it go.
  std::function<int(const HostOperation&)> Refuse;
  /// Told of each path whose status is asked (not logged: it changes nothing).
  std::function<void(const std::string& path)> OnStatus;

 private:
  int Refused(HostOperation::Kind what, const std::string& path, const std::string& to = {});
  void Note(HostOperation::Kind what, std::string path, std::string to = {});
  std::shared_ptr<std::vector<HostOperation>> log_;
  std::unique_ptr<platform::host::HostFiles> plain_;
  std::map<platform::host::FileNumber, std::string> openPaths_;
  std::map<int, std::string> lockedFolders_;
};

}  // namespace kandrel::test_support
