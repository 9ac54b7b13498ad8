#include "platform/write_behind.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

#include "platform/cpu_share.h"
#include "platform/dos.h"
#include "platform/signal_actions.h"

namespace kandrel::platform::write_behind {
namespace {

// Enough to cover the encoding of a few parts; each job holds at most one gathered buffer.
constexpr size_t QueueLength = 8;
// A host folder takes one change at a time: a run spreads its files over the run folders,
// and a thread for each makes them about three times as fast as one; more gain nothing. One
// core is left to the encoding.
constexpr unsigned MostLanes = dos::RunFolders;

// The renames are small and cost the host more than their hand-over: the queue keeps the
// renames well ahead of the host, so that the lookups of the next ones go on meanwhile.
constexpr size_t RenameQueueLength = 32;

// A thread that ran out of jobs dozes a moment before it sleeps. Jobs that come meanwhile
// wake it once WakeAt of them wait, or when the moment is over, or when someone waits for the
// thread: one wake for several jobs, and none at all while jobs come steadily.
constexpr size_t WakeAt = 4;
constexpr std::chrono::microseconds DozeTime{500};

struct FailedFile {
  std::string HostFolder;
  std::string HostName;  // empty for a rename
  int Error = 0;
};

// Jobs in the order given, in room taken once: a queue that took and gave back blocks as it
// went would have the two threads free each other's blocks.
class JobRing {
 public:
  void Reserve(size_t length) { slots_.resize(length); }
  bool Empty() const { return count_ == 0; }
  size_t Size() const { return count_; }
  void Push(Job job) {
    slots_[(first_ + count_) % slots_.size()] = std::move(job);
    ++count_;
  }
  Job Pop() {
    Job job = std::move(slots_[first_]);
    first_ = (first_ + 1) % slots_.size();
    --count_;
    return job;
  }

 private:
  std::vector<Job> slots_;
  size_t first_ = 0;
  size_t count_ = 0;
};

struct Lane {
  size_t Length = QueueLength;
  std::mutex Lock;
  std::condition_variable WorkCame;  // the thread waits here for jobs
  std::condition_variable Progress;  // submitters wait here for room or for the end of all
  JobRing Queue;
  // The jobs done, freed by the next thread that hands the lane a job or waits for it: a block
  // freed on another thread than the one that took it costs both threads the allocator's lock.
  std::vector<Job> Done;
  uint64_t Submitted = 0;
  uint64_t Finished = 0;
  bool ThreadWaits = false;  // asleep until the next job
  bool Dozing = false;       // asleep until WakeAt jobs, a waiter or the end of the moment
  int Waiters = 0;
  // Jobs handed over and not yet done: a wait for a lane with none returns at once, which the
  // host files ask before every look at the host and every create.
  std::atomic<uint64_t> Unfinished{0};
  bool Stopping = false;
  bool Stopped = false;
  std::thread Thread;
};

struct Writer {
  Lane Lanes[MostLanes];
  Lane Renames;
  Lane Removals;  // the old names of files the renames linked elsewhere
  unsigned LaneCount = 1;
  // The lane of each host folder that had files, in turns as the folders came; only the
  // thread that hands the files over reads and changes it.
  std::map<std::string, unsigned> FolderLanes;
  std::mutex FailedLock;
  std::vector<FailedFile> Failed;
  bool ExitJoins = false;
};

// At least one: a file handed over always has a lane, also where no lane pays.
unsigned DefaultLaneCount() {
  return std::clamp(cpu_share::LanesFor(cpu_share::ProcessCpus(), MostLanes), 1u, MostLanes);
}

// Never destroyed: handles closed by destructors at the program's end still find it (and then
// do their jobs themselves, once the threads have been joined).
Writer& TheWriter() {
  static Writer* writer = [] {
    auto* made = new Writer;
    made->LaneCount = DefaultLaneCount();
    made->Renames.Length = RenameQueueLength;
    made->Removals.Length = RenameQueueLength;
    return made;
  }();
  return *writer;
}

int WriteAll(int fd, const Job& job) {
  size_t done = 0;
  while (done < job.Bytes.size()) {
    ssize_t put = pwrite(fd, job.Bytes.data() + done, job.Bytes.size() - done,
                         job.At + static_cast<int64_t>(done));
    if (put < 0 && errno == EINTR) {
      continue;
    }
    if (put <= 0) {
      return put < 0 ? errno : ENOSPC;
    }
    done += static_cast<size_t>(put);
  }
  return 0;
}

// The create of a file's first job; 0 or errno. None begins once a signal removes the run's
// files, and one that made its file marks it before the signal's walk.
int CreateHostFile(const Create& create, int& fd) {
  if (!temporaries::CreateBegins()) {
    return EINTR;
  }
  // Exclusive whatever flags came: a name found taken, a link included, is never the run's.
  fd = open(create.HostPath.c_str(), create.Flags | O_CREAT | O_EXCL | O_NOFOLLOW, create.Mode);
  int error = fd < 0 ? errno : 0;
  if (fd >= 0) {
    temporaries::MarkMade(create.Ticket);
  }
  temporaries::CreateEnded();
  return error;
}

bool HasFailedRenameIn(Writer& writer, const std::string& hostFolder) {
  std::lock_guard<std::mutex> hold(writer.FailedLock);
  return std::any_of(writer.Failed.begin(), writer.Failed.end(), [&](const FailedFile& failed) {
    return failed.HostName.empty() && failed.HostFolder == hostFolder;
  });
}

void SubmitTo(Writer& writer, Lane& lane, Job job);

// A rename from another folder as a link, the old name handed to the removals; 0, errno, or
// EEXIST when the new name is taken.
int LinkAcross(Writer& writer, const Rename& move) {
  if (link(move.FromPath.c_str(), move.ToPath.c_str()) != 0) {
    return errno;
  }
  Job removal;
  removal.Removes = std::make_shared<const std::string>(move.FromPath);
  SubmitTo(writer, writer.Removals, std::move(removal));
  return 0;
}

// A rename, unless one before it in the folder failed; a failure is kept with the writer, for
// both folders.
void PerformRename(Writer& writer, const Rename& move) {
  if (HasFailedRenameIn(writer, move.HostFolder)) {
    return;
  }
  // A link that cannot be made (a name stands there, or the file system offers no links:
  // vfat, exFAT, many FUSE and network folders) leaves the rename to do the move.
  int error =
      move.LinkAcross && move.FromFolder != move.HostFolder ? LinkAcross(writer, move) : EEXIST;
  if (error != 0) {
    error = rename(move.FromPath.c_str(), move.ToPath.c_str()) == 0 ? 0 : errno;
  }
  if (error != 0) {
    std::lock_guard<std::mutex> hold(writer.FailedLock);
    writer.Failed.push_back({move.HostFolder, std::string(), error});
    if (move.FromFolder != move.HostFolder) {
      writer.Failed.push_back({move.FromFolder, std::string(), error});
    }
  }
}

// Does one job; a failure is kept in the job's outcome, and with the writer when the job
// closes the file and its close did not report it, since no handle can report it then. Called
// with no lock held.
void Perform(Writer& writer, Job& job) {
  if (job.Removes) {
    unlink(job.Removes->c_str());  // one left behind only keeps its folder from going
    return;
  }
  if (job.Renames) {
    PerformRename(writer, *job.Renames);
    return;
  }
  int fd = job.Made ? job.Made->load() : job.Fd;
  int error = job.Result ? job.Result->load() : 0;
  if (error == 0 && job.Creates) {
    error = CreateHostFile(*job.Creates, fd);
    if (error == 0) {
      job.Made->store(fd);
    }
  }
  if (error == 0 && !job.Bytes.empty()) {
    error = WriteAll(fd, job);
  }
  if (job.Closes && fd >= 0 && close(fd) != 0 && error == 0 && errno != EINTR) {
    error = errno;
  }
  if (error == 0) {
    return;
  }
  int expected = 0;
  if (job.Result) {
    job.Result->compare_exchange_strong(expected, error);
  }
  if (job.Closes && !job.Reported) {
    std::lock_guard<std::mutex> hold(writer.FailedLock);
    writer.Failed.push_back({std::move(job.HostFolder), std::move(job.HostName), error});
  }
}

void Work(Lane* lane) {
  Writer& writer = TheWriter();
  std::unique_lock<std::mutex> hold(lane->Lock);
  for (;;) {
    if (lane->Queue.Empty() && !lane->Stopping) {
      lane->Dozing = true;
      lane->WorkCame.wait_for(hold, DozeTime, [lane] {
        return lane->Queue.Size() >= WakeAt || lane->Waiters > 0 || lane->Stopping;
      });
      lane->Dozing = false;
    }
    while (lane->Queue.Empty() && !lane->Stopping) {
      lane->ThreadWaits = true;
      lane->WorkCame.wait(hold);
      lane->ThreadWaits = false;
    }
    if (lane->Queue.Empty()) {
      return;
    }
    Job job = lane->Queue.Pop();
    // A submitter waits only for a full queue, and is woken once half of it is done: one
    // wake for many jobs.
    bool halfDone = lane->Queue.Size() == lane->Length / 2;
    hold.unlock();
    Perform(writer, job);
    hold.lock();
    lane->Done.push_back(std::move(job));
    ++lane->Finished;
    lane->Unfinished.fetch_sub(1, std::memory_order_release);
    if (lane->Waiters > 0 && (halfDone || lane->Finished == lane->Submitted)) {
      lane->Progress.notify_all();
    }
  }
}

// Every lane of the writer: the file lanes in use, then the renames.
template <typename Action>
void ForEachLane(Writer& writer, Action action) {
  for (unsigned n = 0; n < writer.LaneCount; ++n) {
    action(writer.Lanes[n]);
  }
  action(writer.Renames);
  action(writer.Removals);
}

// Room for the jobs done between two hand-overs that take them: a queue's worth waits to be
// taken, and a queue's worth more may be done meanwhile.
size_t DoneRoom(const Lane& lane) {
  return 3 * lane.Length;
}

// The jobs done so far, to be freed by the caller once it let go of the lane's lock; the
// lane keeps room for those done before the caller comes again.
std::vector<Job> TakeDone(Lane& lane) {
  std::vector<Job> done;
  done.swap(lane.Done);
  lane.Done.reserve(DoneRoom(lane));
  return done;
}

void WaitForLane(Lane& lane) {
  if (lane.Unfinished.load(std::memory_order_acquire) == 0) {
    return;
  }
  std::unique_lock<std::mutex> hold(lane.Lock);
  ++lane.Waiters;
  if (lane.Dozing) {
    lane.WorkCame.notify_one();
  }
  lane.Progress.wait(hold, [&] { return lane.Finished == lane.Submitted; });
  --lane.Waiters;
  std::vector<Job> done = TakeDone(lane);
  hold.unlock();  // before the jobs done are freed
}

void JoinAtExit() {
  ForEachLane(TheWriter(), [](Lane& lane) {
    {
      std::lock_guard<std::mutex> hold(lane.Lock);
      lane.Stopping = true;
      lane.WorkCame.notify_one();
    }
    if (lane.Thread.joinable()) {
      lane.Thread.join();
    }
    std::lock_guard<std::mutex> hold(lane.Lock);
    lane.Stopped = true;
  });
}

void StartThread(Writer& writer, Lane& lane) {
  lane.Queue.Reserve(lane.Length);
  lane.Done.reserve(DoneRoom(lane));
  lane.Thread = signal_actions::StartQuietThread([&lane] { Work(&lane); });
  if (!writer.ExitJoins) {
    writer.ExitJoins = true;
    std::atexit(JoinAtExit);
  }
}

void SubmitTo(Writer& writer, Lane& lane, Job job) {
  std::unique_lock<std::mutex> hold(lane.Lock);
  if (lane.Stopped) {
    hold.unlock();
    Perform(writer, job);
    return;
  }
  if (!lane.Thread.joinable()) {
    StartThread(writer, lane);
  }
  ++lane.Waiters;
  lane.Progress.wait(hold, [&] { return lane.Queue.Size() < lane.Length; });
  --lane.Waiters;
  lane.Queue.Push(std::move(job));
  ++lane.Submitted;
  lane.Unfinished.fetch_add(1, std::memory_order_relaxed);
  // Taken a queue's worth at a time: the room for the next ones is made once for them all.
  std::vector<Job> done = lane.Done.size() >= lane.Length ? TakeDone(lane) : std::vector<Job>();
  if (lane.ThreadWaits || (lane.Dozing && lane.Queue.Size() >= WakeAt)) {
    // One wake is enough: the jobs handed over until the thread runs need none.
    lane.ThreadWaits = false;
    lane.Dozing = false;
    lane.WorkCame.notify_one();
  }
  hold.unlock();  // before the jobs done are freed
}

}  // namespace

unsigned LaneFor(const std::string& hostFolder) {
  Writer& writer = TheWriter();
  const auto next = static_cast<unsigned>(writer.FolderLanes.size()) % writer.LaneCount;
  return writer.FolderLanes.try_emplace(hostFolder, next).first->second;
}

void SetFileThreads(unsigned count) {
  WaitIdle();
  Writer& writer = TheWriter();
  writer.LaneCount = std::clamp(count, 1u, MostLanes);
  writer.FolderLanes.clear();
}

void Submit(Job job) {
  Writer& writer = TheWriter();
  SubmitTo(writer, writer.Lanes[job.Lane % writer.LaneCount], std::move(job));
}

void SubmitRename(Rename rename) {
  Writer& writer = TheWriter();
  Job job;
  job.Renames = std::make_shared<const Rename>(std::move(rename));
  SubmitTo(writer, writer.Renames, std::move(job));
}

void WaitIdle() {
  Writer& writer = TheWriter();
  ForEachLane(writer, WaitForLane);
}

void WaitFilesIdle() {
  Writer& writer = TheWriter();
  for (unsigned n = 0; n < writer.LaneCount; ++n) {
    WaitForLane(writer.Lanes[n]);
  }
}

void WaitRenamesIdle() {
  Writer& writer = TheWriter();
  WaitForLane(writer.Renames);
  WaitForLane(writer.Removals);
}

int TakeRenameFailure(std::vector<std::string>& folders) {
  WaitIdle();
  Writer& writer = TheWriter();
  std::lock_guard<std::mutex> hold(writer.FailedLock);
  int error = 0;
  for (const FailedFile& file : writer.Failed) {
    if (file.HostName.empty()) {
      error = error == 0 ? file.Error : error;
      folders.push_back(file.HostFolder);
    }
  }
  std::erase_if(writer.Failed, [](const FailedFile& file) { return file.HostName.empty(); });
  return error;
}

bool HasFailedFileIn(const std::string& hostFolder) {
  Writer& writer = TheWriter();
  std::lock_guard<std::mutex> hold(writer.FailedLock);
  return std::any_of(writer.Failed.begin(), writer.Failed.end(),
                     [&](const FailedFile& failed) { return failed.HostFolder == hostFolder; });
}

int FailureOfFileIn(const std::string& hostFolder) {
  Writer& writer = TheWriter();
  std::lock_guard<std::mutex> hold(writer.FailedLock);
  for (const FailedFile& failed : writer.Failed) {
    if (failed.HostFolder == hostFolder && !failed.HostName.empty()) {
      return failed.Error;
    }
  }
  return 0;
}

void ForgetFailedFile(const std::string& hostFolder, const std::string& hostName) {
  Writer& writer = TheWriter();
  std::lock_guard<std::mutex> hold(writer.FailedLock);
  std::erase_if(writer.Failed, [&](const FailedFile& failed) {
    return failed.HostFolder == hostFolder && failed.HostName == hostName;
  });
}

void ResetWriteBehind() {
  WaitIdle();
  Writer& writer = TheWriter();
  writer.LaneCount = DefaultLaneCount();
  writer.FolderLanes.clear();
  std::lock_guard<std::mutex> hold(writer.FailedLock);
  writer.Failed.clear();
}

}  // namespace kandrel::platform::write_behind
