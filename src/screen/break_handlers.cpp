/*
 * Both vectors lead to one entry that returns without acting. InstallBreakHandlers stores the old
 * pair, and RunExitChain later calls RemoveBreakHandlers to write it back.
 */
#include "screen/break_handlers.h"

#include "platform/pc.h"
#include "screen/exit_chain.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;

pc::InterruptHandler RememberedVector23 = nullptr;
pc::InterruptHandler RememberedVector1B = nullptr;

void BreakVectorEntry() {
  BreakHandler();
}

}  // namespace

void InstallBreakHandlers() {
  // Read before either vector is replaced; a second install would remember BreakVectorEntry as the
  // original.
  RememberedVector23 = pc::GetVector(0x23);
  RememberedVector1B = pc::GetVector(0x1B);
  pc::SetVector(0x23, BreakVectorEntry);
  pc::SetVector(0x1B, BreakVectorEntry);
  AddExitAction(RemoveBreakHandlers);
}

void BreakHandler() {}

void RemoveBreakHandlers() {
  pc::SetVector(0x23, RememberedVector23);
  pc::SetVector(0x1B, RememberedVector1B);
}

void ResetBreakHandlers() {
  RememberedVector23 = nullptr;
  RememberedVector1B = nullptr;
}

}  // namespace kandrel
