#include "platform/host_calls.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "platform/host_path.h"
#include "platform/temporaries.h"

namespace kandrel::platform::host {

int OpenFlags(Access access) {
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
  int fd = open(drives::JoinHost(folder, name).c_str(),
                OpenFlags(how.Mode) | O_CREAT | O_EXCL | O_NOFOLLOW, how.ReadOnly ? 0444 : 0666);
  if (fd < 0 && how.Temporary) {
    int error = errno;
    temporaries::Forget(folder, name);
    errno = error;
  }
  return fd;
}

Status StatusOfInfo(const struct stat& info) {
  Status status;
  status.Device = info.st_dev;
  status.Inode = info.st_ino;
  status.Mode = info.st_mode;
  status.Owner = info.st_uid;
  status.Group = info.st_gid;
  status.Size = static_cast<uint64_t>(info.st_size);
  status.WriteTime = info.st_mtim;
  status.AccessTime = info.st_atim;
  status.ChangeTime = info.st_ctim;
  status.BirthTime = info.st_mtim;
  return status;
}

Status FailedStatus(int error) {
  Status status;
  status.Error = error;
  return status;
}

}  // namespace kandrel::platform::host
