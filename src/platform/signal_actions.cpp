#include "platform/signal_actions.h"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <utility>

namespace kandrel::platform::signal_actions {
namespace {

// A slot is filled before the count that reaches it is published: a handler that interrupts
// a registration sees either the old count or the slot complete.
Action actions[MostActions] = {};
std::atomic<size_t> registered{0};
// The next action to claim; each is claimed before it runs, so that a fault inside one does
// not run it again from the fault's handler.
std::atomic<size_t> nextToRun{0};
static_assert(std::atomic<size_t>::is_always_lock_free);

}  // namespace

bool RegisterSignalAction(Action action) {
  if (action == nullptr) {
    return false;
  }
  size_t count = registered.load();
  for (size_t index = 0; index < count; ++index) {
    if (actions[index] == action) {
      return true;
    }
  }
  if (count == MostActions) {
    return false;
  }
  actions[count] = action;
  registered.store(count + 1);
  return true;
}

void RunSignalActions() {
  size_t count = registered.load();
  for (size_t index = nextToRun.fetch_add(1); index < count; index = nextToRun.fetch_add(1)) {
    actions[index]();
  }
}

std::thread StartQuietThread(std::function<void()> work) {
  sigset_t blocked, previous;
  sigfillset(&blocked);
  for (int fault : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGXFSZ}) {
    sigdelset(&blocked, fault);
  }
  pthread_sigmask(SIG_BLOCK, &blocked, &previous);
  std::thread thread(std::move(work));
  pthread_sigmask(SIG_SETMASK, &previous, nullptr);
  return thread;
}

}  // namespace kandrel::platform::signal_actions
