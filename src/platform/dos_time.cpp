// Service 2Ch lives apart from the other DOS services: it is the one that needs the machine.
#include "platform/dos.h"
#include "platform/pc.h"

namespace kandrel::platform::dos {

TimeReply GetTime() {
  pc::TimeOfDay now = pc::GetTimeOfDay();
  return {now.Hours, now.Minutes, now.Seconds, now.Hundredths};
}

}  // namespace kandrel::platform::dos
