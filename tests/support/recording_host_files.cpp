/*
 * Wraps the plain host files: a call goes through to them and, when it succeeds and changes
 * something, an entry is appended to the shared log. The log therefore holds what took effect, in
 * the order the calls returned. Reads and writes carry only a file number and folder syncs only a
 * lock number, so two maps, filled by Open, Create and LockFolder and emptied by Close and
 * UnlockFolder, turn those numbers back into paths. Rename, Remove and the two folder-level syncs
 * first ask the test's Refuse hook.
 */
#include "support/recording_host_files.h"

#include <utility>

namespace kandrel::test_support {

namespace host = platform::host;

namespace {

// Adds a slash only where one is needed: "/t" and "A" give "/t/A", "/" and "A" give "/A", and an
// empty folder leaves "A" relative.
std::string FullPath(const std::string& folder, const std::string& name) {
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

}  // namespace

std::string Describe(const HostOperation& operation) {
  // Indexed by the Kind value, so the order must match the enum; a new kind needs its word at the
  // same place.
  static const char* const names[] = {"create", "truncate",    "write",           "sync",
                                      "rename", "link",        "remove",          "mkdir",
                                      "rmdir",  "sync folder", "sync file system"};
  std::string text = std::string(names[operation.What]) + " " + operation.Path;
  if (!operation.To.empty()) {
    text += " -> " + operation.To;
  }
  // A write of 100 bytes at position 512 ends in " (100 bytes at 512)".
  if (operation.What == HostOperation::Write) {
    text += " (" + std::to_string(operation.Bytes.size()) + " bytes at " +
            std::to_string(operation.Offset) + ")";
  }
  return text;
}

RecordingHostFiles::RecordingHostFiles(std::shared_ptr<std::vector<HostOperation>> log)
    : log_(std::move(log)), plain_(host::MakePlainHostFiles()) {}

void RecordingHostFiles::Note(HostOperation::Kind what, std::string path, std::string to) {
  log_->push_back({what, std::move(path), std::move(to), {}, 0});
}

int RecordingHostFiles::Refused(HostOperation::Kind what, const std::string& path,
                                const std::string& to) {
  // An empty std::function throws when called, so a test that sets no hook gets 0 here.
  return Refuse ? Refuse(HostOperation{what, path, to, {}, 0}) : 0;
}

host::Opened RecordingHostFiles::Open(const std::string& path, host::Access access,
                                      host::Truncate truncate) {
  host::Opened opened = plain_->Open(path, access, truncate);
  if (opened.Error == 0) {
    // Remembered for every successful open, because later writes and syncs name the file by number
    // alone.
    openPaths_[opened.File] = path;
    if (truncate != host::Truncate::No) {
      Note(HostOperation::Truncate, path);
    }
  }
  return opened;
}

host::Opened RecordingHostFiles::Create(const std::string& folder, const std::string& name,
                                        const host::CreateHow& how) {
  host::Opened opened = plain_->Create(folder, name, how);
  if (opened.Error == 0) {
    openPaths_[opened.File] = FullPath(folder, name);
    Note(HostOperation::Create, FullPath(folder, name));
  }
  return opened;
}

host::Written RecordingHostFiles::Write(host::FileNumber file, const void* buffer, size_t count) {
  // Read before the write, which moves the position on; afterwards it would give the end of the
  // bytes, not their start.
  int64_t offset = plain_->Position(file);
  host::Written written = plain_->Write(file, buffer, count);
  // Only the bytes taken are logged: if 300 of 512 were taken, the entry holds 300.
  if (written.Taken > 0) {
    log_->push_back({HostOperation::Write,
                     openPaths_[file],
                     {},
                     std::string(static_cast<const char*>(buffer), written.Taken),
                     offset});
  }
  return written;
}

int RecordingHostFiles::SetSize(host::FileNumber file, int64_t size) {
  int error = plain_->SetSize(file, size);
  if (error == 0 && size == 0) {
    Note(HostOperation::Truncate, openPaths_[file]);
  }
  return error;
}

int RecordingHostFiles::SyncFile(host::FileNumber file) {
  int error = plain_->SyncFile(file);
  if (error == 0) {
    Note(HostOperation::SyncFile, openPaths_[file]);
  }
  return error;
}

int RecordingHostFiles::Close(host::FileNumber file) {
  // The path is dropped whatever Close returns, since the host may give the number to another
  // file.
  openPaths_.erase(file);
  return plain_->Close(file);
}

int RecordingHostFiles::Rename(const std::string& from, const std::string& to,
                               const host::RenameHow& how) {
  if (int refused = Refused(HostOperation::Rename, from, to); refused != 0) {
    return refused;
  }
  // How the rename is done reaches only the plain files; neither the hook nor the log sees it.
  int error = plain_->Rename(from, to, how);
  if (error == 0) {
    Note(HostOperation::Rename, from, to);
  }
  return error;
}

int RecordingHostFiles::Link(const std::string& from, const std::string& to) {
  int error = plain_->Link(from, to);
  if (error == 0) {
    Note(HostOperation::Link, from, to);
  }
  return error;
}

int RecordingHostFiles::Remove(const std::string& path) {
  if (int refused = Refused(HostOperation::Remove, path); refused != 0) {
    return refused;
  }
  int error = plain_->Remove(path);
  if (error == 0) {
    Note(HostOperation::Remove, path);
  }
  return error;
}

int RecordingHostFiles::MakeFolder(const std::string& path, bool temporary) {
  int error = plain_->MakeFolder(path, temporary);
  if (error == 0) {
    Note(HostOperation::MakeFolder, path);
  }
  return error;
}

int RecordingHostFiles::RemoveFolder(const std::string& path) {
  int error = plain_->RemoveFolder(path);
  if (error == 0) {
    Note(HostOperation::RemoveFolder, path);
  }
  return error;
}

int RecordingHostFiles::LockFolder(const std::string& path, int& lock) {
  int error = plain_->LockFolder(path, lock);
  if (error == 0) {
    lockedFolders_[lock] = path;
  }
  return error;
}

host::FolderSync RecordingHostFiles::SyncFolder(int lock) {
  if (int refused = Refused(HostOperation::SyncFolder, lockedFolders_[lock]); refused != 0) {
    // The refusal travels in the Error field, as a failed sync's would.
    return {refused, {}};
  }
  host::FolderSync sync = plain_->SyncFolder(lock);
  if (sync.Error == 0) {
    Note(HostOperation::SyncFolder, lockedFolders_[lock]);
  }
  return sync;
}

int RecordingHostFiles::SyncFileSystem(int lock) {
  // The sync covers the whole file system, but its entry names the locked folder it was asked
  // through.
  if (int refused = Refused(HostOperation::SyncFileSystem, lockedFolders_[lock]); refused != 0) {
    return refused;
  }
  int error = plain_->SyncFileSystem(lock);
  if (error == 0) {
    Note(HostOperation::SyncFileSystem, lockedFolders_[lock]);
  }
  return error;
}

host::FolderSync RecordingHostFiles::UnlockFolder(int lock) {
  lockedFolders_.erase(lock);
  return plain_->UnlockFolder(lock);
}

}  // namespace kandrel::test_support
