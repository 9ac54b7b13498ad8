/*
 * Checks that a break is swallowed while the screen toolkit's handlers are installed, and that it
 * ends the run again once the exit chain has put the original vectors back. The fixture resets
 * machine and toolkit first, so the vectors read at the start are the original ones.
 */
#include "screen/break_handlers.h"

#include <gtest/gtest.h>

#include "platform/pc.h"
#include "screen/cursor_keyboard.h"
#include "screen/exit_chain.h"
#include "screen/screen_toolkit.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;

class BreakHandlersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    pc::ResetMachine();
    ResetScreenToolkit();
  }
  void TearDown() override { ResetScreenToolkit(); }
};

TEST_F(BreakHandlersTest, BreakDoesNothingWhileTheHandlersAreInstalled) {
  pc::InterruptHandler original1B = pc::GetVector(0x1B);
  pc::InterruptHandler original23 = pc::GetVector(0x23);
  InitScreenToolkit();
  DetectVideoAndTrapBreak();
  EXPECT_NO_THROW(pc::DeliverBreak());
  // A noted break signal must not keep WaitKey from returning the scripted key.
  pc::NoteBreakSignal();
  pc::ScriptKeys({0x2E03});
  EXPECT_EQ(WaitKey().Key, 0x2E03);  // Ctrl-C is an ordinary key
  RunExitChain();
  EXPECT_EQ(pc::GetVector(0x1B), original1B);
  EXPECT_EQ(pc::GetVector(0x23), original23);
  EXPECT_THROW(pc::DeliverBreak(), pc::ProgramBreak);  // the original handler ends the run
}

}  // namespace
}  // namespace kandrel
