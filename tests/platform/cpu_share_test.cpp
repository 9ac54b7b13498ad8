// The CPUs a process may use and the writer lanes that pay on them: pure functions of the
// mask and the quota, and what this process reads of its own.
#include "platform/cpu_share.h"

#include <gtest/gtest.h>
#include <sched.h>

#include <thread>

namespace kandrel::platform::cpu_share {
namespace {

TEST(CpuShare, TheQuotaCutsTheMaskAndAPartCpuCountsWhole) {
  const struct {
    unsigned mask;
    int64_t quota;
    int64_t period;
    unsigned cpus;
  } cases[] = {
      {15, -1, 100000, 15},                         // no quota (version 1 writes -1)
      {15, 100000, 0, 15},                          // no period: no quota
      {15, 200000, 100000, 2},                      // two CPUs' worth
      {15, 150000, 100000, 2},                      // one and a half
      {15, 50000, 100000, 1},                       // half a CPU
      {15, 1, 100000, 1},                           // a sliver still runs
      {2, 800000, 100000, 2},                       // a quota beyond the mask
      {1, -1, 100000, 1},      {0, -1, 100000, 1},  // a mask that tells nothing
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.mask) + " " + std::to_string(c.quota) + "/" +
                 std::to_string(c.period));
    EXPECT_EQ(UsableCpus(c.mask, c.quota, c.period), c.cpus);
  }
}

TEST(CpuShare, NoLaneOnOneCpuThenOneBesideTheEncodingUpToTheMost) {
  const struct {
    unsigned cpus;
    unsigned lanes;
  } cases[] = {{0, 0}, {1, 0}, {2, 1}, {3, 2}, {4, 3}, {5, 4}, {15, 4}, {64, 4}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cpus);
    EXPECT_EQ(LanesFor(c.cpus, 4), c.lanes);
  }
}

// The lanes a run starts, from the mask and the control group's quota together, as the
// machines the program meets give them.
TEST(CpuShare, LanesFromTheMaskAndTheQuota) {
  const struct {
    const char* machine;
    unsigned mask;
    int64_t quota;
    int64_t period;
    unsigned lanes;
  } cases[] = {
      {"1 CPU", 1, -1, 100000, 0},
      {"2 CPUs", 2, -1, 100000, 1},
      {"15 CPUs", 15, -1, 100000, 4},
      {"quota 1.5 of 15", 15, 150000, 100000, 1},
      {"quota 1 of 15", 15, 100000, 100000, 0},
      {"no control group", 15, -1, 0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.machine);
    EXPECT_EQ(LanesFor(UsableCpus(c.mask, c.quota, c.period), 4), c.lanes);
  }
}

TEST(CpuShare, TheProcessUsesNoMoreCpusThanItsMaskHolds) {
  cpu_set_t mask;
  CPU_ZERO(&mask);
  ASSERT_EQ(sched_getaffinity(0, sizeof mask, &mask), 0);
  unsigned cpus = ProcessCpus();
  EXPECT_GE(cpus, 1u);
  EXPECT_LE(cpus, static_cast<unsigned>(CPU_COUNT(&mask)));
}

}  // namespace
}  // namespace kandrel::platform::cpu_share
