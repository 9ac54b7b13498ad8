/*
 * Opens, creates and describes host files by direct system calls. Opens and creates share their
 * base flags and return a descriptor, or -1 with errno set, so cleanup after a failure has to
 * preserve errno. Both status calls go through one statx helper, which puts the errno in the
 * Status instead.
 */
#include "platform/host_calls.h"

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host_path.h"
#include "platform/temporaries.h"

namespace kandrel::platform::host {

int OpenFlags(Access access) {
  // Indexed by the value of Access, so the order must stay Read, Write, ReadWrite.
  static constexpr int flags[] = {O_RDONLY, O_WRONLY, O_RDWR};
  return flags[static_cast<int>(access)] | O_CLOEXEC | O_NOCTTY;
}

int OpenHostFile(const std::string& path, Access access, Truncate truncate) {
  int fd = open(path.c_str(), OpenFlags(access) | (truncate == Truncate::Empty ? O_TRUNC : 0));
  if (fd < 0 || truncate != Truncate::EmptyIfNotEmpty) {
    return fd;
  }
  struct stat info {};
  if (fstat(fd, &info) != 0 || (info.st_size != 0 && ftruncate(fd, 0) != 0)) {
    // close may overwrite errno, and the caller needs the first failure.
    int error = errno;
    close(fd);
    errno = error;
    return -1;
  }
  return fd;
}

int CreateHostFile(const std::string& folder, const std::string& name, const CreateHow& how) {
  if (how.Temporary && !temporaries::Note(folder, name)) {
    errno = EACCES;
    return -1;
  }
  // The mode binds later opens only: a ReadOnly file created with ReadWrite access gets at most
  // 0444, yet this descriptor can write.
  int fd = open(drives::JoinHost(folder, name).c_str(),
                OpenFlags(how.Mode) | O_CREAT | O_EXCL | O_NOFOLLOW, how.ReadOnly ? 0444 : 0666);
  // No file was made, so the note taken above is withdrawn.
  if (fd < 0 && how.Temporary) {
    int error = errno;
    temporaries::Forget(folder, name);
    errno = error;
  }
  return fd;
}

namespace {

Status FailedStatus(int error) {
  Status status;
  status.Error = error;
  return status;
}

timespec TimeOf(const statx_timestamp& stamp) {
  return {static_cast<time_t>(stamp.tv_sec), static_cast<long>(stamp.tv_nsec)};
}

// The status in a statx record, with the birth time where the file system keeps one.
Status StatusOfRecord(int at, const char* path, int flags) {
  struct statx info {};
  if (statx(at, path, flags, STATX_BASIC_STATS | STATX_BTIME, &info) != 0) {
    return FailedStatus(errno);
  }
  Status status;
  status.Device = makedev(info.stx_dev_major, info.stx_dev_minor);
  status.Inode = info.stx_ino;
  status.Mode = info.stx_mode;
  status.Owner = info.stx_uid;
  status.Group = info.stx_gid;
  status.Size = info.stx_size;
  status.WriteTime = TimeOf(info.stx_mtime);
  status.AccessTime = TimeOf(info.stx_atime);
  status.ChangeTime = TimeOf(info.stx_ctime);
  // stx_mask tells whether the birth time was filled in; otherwise the write time stands in.
  status.BirthTime = TimeOf((info.stx_mask & STATX_BTIME) != 0 ? info.stx_btime : info.stx_mtime);
  return status;
}

}  // namespace

Status StatusOfHostPath(const std::string& path, bool followLink) {
  return StatusOfRecord(AT_FDCWD, path.c_str(), followLink ? 0 : AT_SYMLINK_NOFOLLOW);
}

Status StatusOfHostFile(int fd) {
  // With AT_EMPTY_PATH the empty path makes statx describe fd itself.
  return StatusOfRecord(fd, "", AT_EMPTY_PATH);
}

}  // namespace kandrel::platform::host
