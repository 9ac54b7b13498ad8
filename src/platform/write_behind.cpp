#include "platform/write_behind.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace kandrel::platform::write_behind {
namespace {

// Enough to cover the encoding of a few parts; each job holds at most one gathered buffer.
constexpr size_t QueueLength = 16;

struct FailedFile {
  std::string HostFolder;
  std::string HostName;
};

struct Writer {
  std::mutex Lock;
  std::condition_variable WorkCame;  // the thread waits here for jobs
  std::condition_variable Progress;  // submitters wait here for room or for the end of all
  std::deque<Job> Queue;
  uint64_t Submitted = 0;
  uint64_t Finished = 0;
  bool ThreadWaits = false;
  int Waiters = 0;
  bool Stopping = false;
  bool Stopped = false;
  std::thread Thread;
  std::vector<FailedFile> Failed;
};

// Never destroyed: handles closed by destructors at the program's end still find it (and then
// do their jobs themselves, once the thread has been joined).
Writer& TheWriter() {
  static Writer* writer = new Writer;
  return *writer;
}

int WriteAll(const Job& job) {
  size_t done = 0;
  while (done < job.Bytes.size()) {
    ssize_t put = pwrite(job.Fd, job.Bytes.data() + done, job.Bytes.size() - done,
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

// Does one job; a failure is kept in the job's outcome, and with the writer when the job
// closes the file and its close did not report it, since no handle can report it then. Called with
// the lock not held.
void Perform(Writer& writer, Job& job) {
  int error = job.Result ? job.Result->load() : 0;
  if (error == 0 && !job.Bytes.empty()) {
    error = WriteAll(job);
  }
  if (job.Closes && close(job.Fd) != 0 && error == 0 && errno != EINTR) {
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
    std::lock_guard<std::mutex> hold(writer.Lock);
    writer.Failed.push_back({std::move(job.HostFolder), std::move(job.HostName)});
  }
}

void Work() {
  Writer& writer = TheWriter();
  std::unique_lock<std::mutex> hold(writer.Lock);
  for (;;) {
    while (writer.Queue.empty() && !writer.Stopping) {
      writer.ThreadWaits = true;
      writer.WorkCame.wait(hold);
      writer.ThreadWaits = false;
    }
    if (writer.Queue.empty()) {
      return;
    }
    Job job = std::move(writer.Queue.front());
    writer.Queue.pop_front();
    bool wasFull = writer.Queue.size() + 1 == QueueLength;
    hold.unlock();
    Perform(writer, job);
    job = Job{};
    hold.lock();
    ++writer.Finished;
    if (writer.Waiters > 0 && (wasFull || writer.Finished == writer.Submitted)) {
      writer.Progress.notify_all();
    }
  }
}

void JoinAtExit() {
  Writer& writer = TheWriter();
  {
    std::lock_guard<std::mutex> hold(writer.Lock);
    writer.Stopping = true;
    writer.WorkCame.notify_one();
  }
  writer.Thread.join();
  std::lock_guard<std::mutex> hold(writer.Lock);
  writer.Stopped = true;
}

// The thread takes no signal that the program handles or that ends it from outside: the
// main thread's handlers restore the terminal and remove the temporary files. Faults of the
// thread's own (a crash) stay deliverable to it.
void StartThread(Writer& writer) {
  sigset_t blocked, previous;
  sigfillset(&blocked);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXFSZ}) {
    sigdelset(&blocked, fault);
  }
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  writer.Thread = std::thread(Work);
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  std::atexit(JoinAtExit);
}

}  // namespace

void Submit(Job job) {
  Writer& writer = TheWriter();
  std::unique_lock<std::mutex> hold(writer.Lock);
  if (writer.Stopped) {
    hold.unlock();
    Perform(writer, job);
    return;
  }
  if (!writer.Thread.joinable()) {
    StartThread(writer);
  }
  ++writer.Waiters;
  writer.Progress.wait(hold, [&] { return writer.Queue.size() < QueueLength; });
  --writer.Waiters;
  writer.Queue.push_back(std::move(job));
  ++writer.Submitted;
  if (writer.ThreadWaits) {
    writer.WorkCame.notify_one();
  }
}

void WaitIdle() {
  Writer& writer = TheWriter();
  std::unique_lock<std::mutex> hold(writer.Lock);
  ++writer.Waiters;
  writer.Progress.wait(hold, [&] { return writer.Finished == writer.Submitted; });
  --writer.Waiters;
}

bool HasFailedFileIn(const std::string& hostFolder) {
  Writer& writer = TheWriter();
  std::lock_guard<std::mutex> hold(writer.Lock);
  return std::any_of(writer.Failed.begin(), writer.Failed.end(),
                     [&](const FailedFile& failed) { return failed.HostFolder == hostFolder; });
}

void ForgetFailedFile(const std::string& hostFolder, const std::string& hostName) {
  Writer& writer = TheWriter();
  std::lock_guard<std::mutex> hold(writer.Lock);
  std::erase_if(writer.Failed, [&](const FailedFile& failed) {
    return failed.HostFolder == hostFolder && failed.HostName == hostName;
  });
}

void ResetWriteBehind() {
  WaitIdle();
  Writer& writer = TheWriter();
  std::lock_guard<std::mutex> hold(writer.Lock);
  writer.Failed.clear();
}

}  // namespace kandrel::platform::write_behind
