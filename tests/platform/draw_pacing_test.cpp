#include "platform/draw_pacing.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kandrel::platform::terminal {
namespace {

// One step of a run: keys noted (a wait for keys, or a key taken) or a look at the keyboard
// at a time, with whether that look draws.
struct Step {
  bool NotesKeys = false;
  int64_t LookAtMs = 0;
  bool Draws = false;
};

struct PacingCase {
  std::string Name;
  std::vector<Step> Steps;
};

Step Keys() {
  return Step{true};
}
Step Look(int64_t atMs, bool draws) {
  return Step{false, atMs, draws};
}

TEST(DrawPacing, WorkDrawsAtMostEveryIntervalAndAtOnceAfterKeys) {
  const std::vector<PacingCase> cases = {
      {"work alone draws once per interval",
       {Look(1000, true), Look(1010, false), Look(1039, false), Look(1040, true), Look(1041, false),
        Look(1100, true)}},
      {"the first look after a wait for keys draws at once, the next waits again",
       {Look(1000, true), Keys(), Look(1005, true), Look(1010, false), Look(1045, true)}},
      // The wait loop's look takes the key after the idle call's wait has ended: the work
      // that answers it opens its box right away and must be drawn at its first look.
      {"a key taken by a look makes the next look draw",
       {Look(1000, true), Keys(), Look(1001, true), Keys(), Look(1002, true), Look(1003, false)}},
      {"keys noted twice still give one early drawing",
       {Look(1000, true), Keys(), Keys(), Look(1001, true), Look(1002, false)}},
  };
  for (const PacingCase& c : cases) {
    SCOPED_TRACE(c.Name);
    DrawPacing pacing;
    for (size_t i = 0; i < c.Steps.size(); ++i) {
      const Step& step = c.Steps[i];
      if (step.NotesKeys) {
        NoteKeys(pacing);
      } else {
        EXPECT_EQ(TakeWorkDraw(pacing, step.LookAtMs), step.Draws) << "step " << i;
      }
    }
  }
}

}  // namespace
}  // namespace kandrel::platform::terminal
