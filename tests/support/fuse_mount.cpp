#include "support/fuse_mount.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "support/host_tools.h"

namespace kandrel::test_support {
namespace {

using namespace std::chrono_literals;

/// The tool's full path: on PATH, or in the folders of the superuser's tools that a user's
/// PATH may lack; empty when it is nowhere.
std::string FindTool(const std::string& name) {
  std::string folders = getenv("PATH") != nullptr ? getenv("PATH") : "";
  folders += ":/usr/sbin:/sbin:/usr/bin:/bin";
  std::istringstream list(folders);
  for (std::string folder; std::getline(list, folder, ':');) {
    std::string path = folder + "/" + name;
    if (!folder.empty() && access(path.c_str(), X_OK) == 0) {
      return path;
    }
  }
  return {};
}

bool IsMountPoint(const std::string& path) {
  std::ifstream table("/proc/self/mountinfo");
  for (std::string line; std::getline(table, line);) {
    std::istringstream fields(line);
    std::string id, parent, device, root, point;
    fields >> id >> parent >> device >> root >> point;
    if (point == path) {
      return true;
    }
  }
  return false;
}

/// The first line of a log, for a reason.
std::string FirstLine(const std::string& log) {
  std::string text = ReadHostFile(log);
  return text.substr(0, text.find('\n'));
}

}  // namespace

FuseMount::FuseMount(FuseKind kind, size_t mebibytes) : kind_(kind), mebibytes_(mebibytes) {
  int fuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
  if (fuse < 0) {
    reason_ = std::string("cannot open /dev/fuse: ") + std::strerror(errno);
    return;
  }
  close(fuse);
  folder_.MakeFolder("mount");
  mounted_ = MakeImage() && StartDaemon() && WaitForMount();
  if (!mounted_) {
    reason_ = std::string(Label()) + " image not mounted through FUSE: " + reason_;
    Unmount();
  }
}

FuseMount::~FuseMount() {
  Unmount();
}

bool FuseMount::MakeImage() {
  const std::string mkfs = FindTool(kind_ == FuseKind::Vfat ? "mkfs.vfat" : "mkfs.exfat");
  if (mkfs.empty()) {
    reason_ = "no mkfs for it (scripts/install-deps installs dosfstools and exfatprogs)";
    return false;
  }
  const std::string image = folder_.Host("image");
  folder_.Write("image");
  std::filesystem::resize_file(image, mebibytes_ << 20);
  if (RunTool({mkfs, image}, folder_.Host("mkfs.log")) != 0) {
    reason_ = mkfs + " failed: " + FirstLine(folder_.Host("mkfs.log"));
    return false;
  }
  return true;
}

bool FuseMount::StartDaemon() {
  const std::string log = folder_.Host("daemon.log");
  if (kind_ == FuseKind::Exfat) {
    // exfat-fuse takes a block device only: the image goes through a loop device, which is
    // let go at once so that it ends with the daemon's last close, whatever becomes of us.
    const std::string losetup = FindTool("losetup");
    const std::string daemon = FindTool("mount.exfat-fuse");
    if (losetup.empty() || daemon.empty()) {
      reason_ = "losetup or mount.exfat-fuse missing (scripts/install-deps installs exfat-fuse)";
      return false;
    }
    const std::string loopLog = folder_.Host("losetup.log");
    if (RunTool({losetup, "-f", "--show", folder_.Host("image")}, loopLog) != 0) {
      reason_ = "no loop device: " + FirstLine(loopLog);
      return false;
    }
    const std::string device = FirstLine(loopLog);
    int mounted = RunTool({daemon, device, Path()}, log);
    RunTool({losetup, "-d", device}, folder_.Host("losetup-d.log"));
    if (mounted != 0) {
      reason_ = "mount.exfat-fuse failed: " + FirstLine(log);
      return false;
    }
    return true;
  }
  const std::string daemon = FindTool("fusefat");
  if (daemon.empty() || FindTool("fusermount").empty()) {
    reason_ = "fusefat or fusermount missing (scripts/install-deps installs fusefat)";
    return false;
  }
  // In the foreground, as our child: its end can be waited for. Should this process die
  // before it unmounts, the daemon dies with it and its helper unmounts (auto_unmount).
  std::vector<std::string> arguments = {
      daemon, "-f", "-o", "rw+,auto_unmount", folder_.Host("image"), Path()};
  std::vector<char*> argv;
  for (std::string& argument : arguments) {
    argv.push_back(argument.data());
  }
  argv.push_back(nullptr);
  daemon_ = fork();
  if (daemon_ == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    int null = open("/dev/null", O_RDONLY);
    int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(null, 0);
    dup2(out, 1);
    dup2(out, 2);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (daemon_ < 0) {
    reason_ = std::string("fusefat not started: ") + std::strerror(errno);
    return false;
  }
  return true;
}

bool FuseMount::WaitForMount() {
  for (auto until = std::chrono::steady_clock::now() + 10s;
       std::chrono::steady_clock::now() < until; std::this_thread::sleep_for(10ms)) {
    if (IsMountPoint(Path())) {
      return true;
    }
    int status = 0;
    if (daemon_ > 0 && waitpid(daemon_, &status, WNOHANG) == daemon_) {
      daemon_ = -1;
      reason_ = "fusefat ended: " + FirstLine(folder_.Host("daemon.log"));
      return false;
    }
  }
  reason_ = "not mounted within 10 seconds";
  return false;
}

void FuseMount::Unmount() {
  const std::string fusermount = FindTool("fusermount");
  // A program that has just ended may still hold a file there for a moment.
  for (int tries = 0; tries < 50 && IsMountPoint(Path()) && !fusermount.empty(); ++tries) {
    if (RunTool({fusermount, "-u", Path()}, folder_.Host("unmount.log")) != 0) {
      std::this_thread::sleep_for(100ms);
    }
  }
  if (IsMountPoint(Path()) && !fusermount.empty()) {
    RunTool({fusermount, "-u", "-z", Path()}, folder_.Host("unmount.log"));
  }
  mounted_ = false;
  if (daemon_ <= 0) {
    return;
  }
  // It ends once unmounted; one that does not within 10 seconds is ended.
  int status = 0;
  bool ended = false;
  for (int tries = 0; tries < 1000 && !ended; ++tries) {
    ended = waitpid(daemon_, &status, WNOHANG) != 0;
    if (!ended) {
      std::this_thread::sleep_for(10ms);
    }
  }
  if (!ended) {
    kill(daemon_, SIGKILL);
    waitpid(daemon_, &status, 0);
  }
  daemon_ = -1;
}

}  // namespace kandrel::test_support
