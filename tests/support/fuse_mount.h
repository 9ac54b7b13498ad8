// A folder on a file system that offers no links and keeps coarse times, for tests: a vfat or
// exFAT image made in a temporary folder and mounted there by its FUSE daemon (fusefat, or
// exfat-fuse on a loop device), since the kernel may have no driver of its own for either.
// It is unmounted at the end of its scope, also when the test failed; where it cannot be
// mounted here (no /dev/fuse, not permitted, a tool missing), it says why.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

#include "support/temp_folder.h"

namespace kandrel::test_support {

enum class FuseKind { Vfat, Exfat };

class FuseMount {
 public:
  explicit FuseMount(FuseKind kind, size_t mebibytes = 64);
  ~FuseMount();
  FuseMount(const FuseMount&) = delete;
  FuseMount& operator=(const FuseMount&) = delete;

  bool Mounted() const { return mounted_; }
  /// Why it is not mounted; empty while it is.
  const std::string& Reason() const { return reason_; }
  /// The mount point.
  std::string Path() const { return folder_.Host("mount"); }
  const char* Label() const { return kind_ == FuseKind::Vfat ? "vfat" : "exfat"; }

 private:
  bool MakeImage();
  bool StartDaemon();
  bool WaitForMount();
  void Unmount();

  FuseKind kind_;
  size_t mebibytes_;
  TempFolder folder_;
  bool mounted_ = false;
  std::string reason_;
  pid_t daemon_ = -1;  // fusefat, kept in the foreground as our child; -1 for exfat-fuse
};

}  // namespace kandrel::test_support
