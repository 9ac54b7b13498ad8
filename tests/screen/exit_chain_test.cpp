/*
 * Checks that exit actions run in reverse order of their adding and that a second run finds none
 * left.
 */
#include "screen/exit_chain.h"

#include <gtest/gtest.h>

#include <vector>

namespace kandrel {
namespace {

class ExitChainTest : public ::testing::Test {
 protected:
  void SetUp() override { ResetExitChain(); }
  void TearDown() override { ResetExitChain(); }
};

TEST_F(ExitChainTest, RunsNewestFirstAndOnlyOnce) {
  // Static so that the lambdas can reach it without a capture.
  static std::vector<int> order;
  order.clear();
  AddExitAction([] { order.push_back(1); });
  AddExitAction([] { order.push_back(2); });
  AddExitAction([] { order.push_back(3); });
  RunExitChain();
  RunExitChain();
  EXPECT_EQ(order, (std::vector<int>{3, 2, 1}));
}

}  // namespace
}  // namespace kandrel
