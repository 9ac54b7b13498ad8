// DOS services 2Ch and 2Ah: the time of day and the date, taken from the machine's clock (which
// tests can fix).
#include "platform/dos.h"
#include "platform/pc.h"

namespace kandrel::platform::dos {

TimeReply GetTime() {
  pc::TimeOfDay now = pc::GetTimeOfDay();
  return {now.Hours, now.Minutes, now.Seconds, now.Hundredths};
}

DateReply GetDate() {
  pc::CalendarDate today = pc::GetCalendarDate();
  return {today.Year, today.Month, today.Day};
}

}  // namespace kandrel::platform::dos
