#include "platform/flush_behind.h"

#include <fcntl.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "platform/signal_actions.h"

namespace kandrel::platform::flush_behind {
namespace {

// A sync every 16 MiB keeps the disk busy while the next parts are encoded; far fewer bytes
// would have the file system commit its journal every few parts, for more CPU time.
constexpr int64_t FlushEvery = int64_t{16} << 20;

struct Flusher {
  std::mutex Lock;
  std::condition_variable Wake;
  std::thread Thread;
  bool Flushing = false;
  bool Ending = false;
  bool Due = false;
  std::string Folder;  // where the files of the next sync stand
  int64_t Gathered = 0;
};

Flusher& TheFlusher() {
  static Flusher flusher;
  return flusher;
}

// Only a start: a failure is the commit's own sync's to report.
void SyncFolderFileSystem(const std::string& folder) {
  int fd = open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    syncfs(fd);
    close(fd);
  }
}

void Work(Flusher* flusher) {
  std::unique_lock<std::mutex> hold(flusher->Lock);
  while (true) {
    flusher->Wake.wait(hold, [flusher] { return flusher->Due || flusher->Ending; });
    if (flusher->Ending) {
      return;
    }
    flusher->Due = false;
    std::string folder = flusher->Folder;
    hold.unlock();
    SyncFolderFileSystem(folder);
    hold.lock();
  }
}

}  // namespace

void SetFlushing(bool flushing) {
  Flusher& flusher = TheFlusher();
  std::lock_guard<std::mutex> hold(flusher.Lock);
  flusher.Flushing = flushing;
}

void Closed(const std::string& hostFolder, int64_t bytes) {
  Flusher& flusher = TheFlusher();
  std::lock_guard<std::mutex> hold(flusher.Lock);
  if (!flusher.Flushing) {
    return;
  }
  flusher.Gathered += bytes;
  if (flusher.Gathered < FlushEvery) {
    return;
  }
  flusher.Gathered = 0;
  flusher.Folder = hostFolder;
  flusher.Due = true;
  if (!flusher.Thread.joinable()) {
    static bool exitJoins = (std::atexit(Stop), true);
    (void)exitJoins;
    flusher.Thread = signal_actions::StartQuietThread([&flusher] { Work(&flusher); });
  }
  flusher.Wake.notify_one();
}

void Stop() {
  Flusher& flusher = TheFlusher();
  std::thread thread;
  {
    std::lock_guard<std::mutex> hold(flusher.Lock);
    flusher.Ending = true;
    thread = std::move(flusher.Thread);
  }
  flusher.Wake.notify_one();
  if (thread.joinable()) {
    thread.join();
  }
  std::lock_guard<std::mutex> hold(flusher.Lock);
  flusher.Flushing = false;
  flusher.Ending = false;
  flusher.Due = false;
  flusher.Gathered = 0;
}

}  // namespace kandrel::platform::flush_behind
