// DOS service 2Ch: the time of day, taken from the machine's clock (which tests can fix).
#include "platform/dos.h"
#include "platform/pc.h"

namespace kandrel::platform::dos {

TimeReply GetTime() {
  pc::TimeOfDay now = pc::GetTimeOfDay();
  return {now.Hours, now.Minutes, now.Seconds, now.Hundredths};
}

}  // namespace kandrel::platform::dos
