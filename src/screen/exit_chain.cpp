/*
 * Keeps the registered actions in one vector used as a stack.
 */
#include "screen/exit_chain.h"

#include <vector>

namespace kandrel {
namespace {

std::vector<ExitAction>& ExitChainActions() {
  static std::vector<ExitAction> actions;
  return actions;
}

}  // namespace

void AddExitAction(ExitAction action) {
  ExitChainActions().push_back(action);
}

void RunExitChain() {
  std::vector<ExitAction>& actions = ExitChainActions();
  while (!actions.empty()) {
    ExitAction action = actions.back();
    // Removed before the call, so an action that enters RunExitChain again does not run twice.
    actions.pop_back();
    action();
  }
}

void ResetExitChain() {
  ExitChainActions().clear();
}

}  // namespace kandrel
