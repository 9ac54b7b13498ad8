// The services of drives, directories, time and IOCTL.
#include <gtest/gtest.h>

#include "platform/dos_fixture.h"

namespace kandrel::platform::dos {
namespace {

// Checks the services for drives, current directories, clock and drive IOCTLs by setting state
// directly and reading it back through the DOS calls. Drive numbers are the main trap:
// GetCurrentDrive counts A as 0, while the other calls count it as 1 and take 0 for the current
// drive. The clock tests need no drive and so stand outside the fixture.
class DosDrivesTest : public DosTest {};
INSTANTIATE_TEST_SUITE_P(HostFiles, DosDrivesTest, BothHostFiles, HostFilesParamName);

TEST_P(DosDrivesTest, CurrentDriveAndDirectory) {
  drives::SetCurrentDrive('T');
  drives::SetCurrentDirectory('T', "SOME\\DIR");
  EXPECT_EQ(GetCurrentDrive(), 'T' - 'A');
  DirectoryReply current = GetCurrentDirectory(0);
  EXPECT_EQ(current.Error, 0);
  EXPECT_EQ(current.Directory, "SOME\\DIR");
  // T is 19 counted from 0 and 20 counted from 1, hence the added one.
  EXPECT_EQ(GetCurrentDirectory('T' - 'A' + 1).Directory, "SOME\\DIR");
  EXPECT_EQ(GetCurrentDirectory(3).Error, 0);  // C:
  EXPECT_EQ(GetCurrentDirectory('Q' - 'A' + 1).Error, ErrInvalidDrive);
  // One past Z, which is 26.
  EXPECT_EQ(GetCurrentDirectory(27).Error, ErrInvalidDrive);
}

TEST(DosTime, TimeOfDayComesFromTheMachineClock) {
  pc::ResetMachine();
  pc::Pc().FixedTime = pc::TimeOfDay{13, 45, 30, 99};
  TimeReply now = GetTime();
  EXPECT_EQ(now.Hours, 13);
  EXPECT_EQ(now.Minutes, 45);
  EXPECT_EQ(now.Seconds, 30);
  EXPECT_EQ(now.Hundredths, 99);
  // Drops the fixed time, so that later tests do not inherit it.
  pc::ResetMachine();
}

TEST(DosTime, DateComesFromTheMachineClock) {
  pc::ResetMachine();
  pc::Pc().FixedDate = pc::CalendarDate{2026, 12, 31};
  DateReply fixed = GetDate();
  EXPECT_EQ(fixed.Year, 2026);
  EXPECT_EQ(fixed.Month, 12);
  EXPECT_EQ(fixed.Day, 31);
  pc::ResetMachine();
  const time_t now = time(nullptr);
  tm local{};
  localtime_r(&now, &local);
  DateReply today = GetDate();
  // Around midnight the two reads may fall on two days.
  if (today.Day == local.tm_mday) {
    // The C library counts years from 1900 and months from 0.
    EXPECT_EQ(today.Year, local.tm_year + 1900);
    EXPECT_EQ(today.Month, local.tm_mon + 1);
  }
}

TEST_P(DosDrivesTest, DriveIoctls) {
  struct Case {
    uint8_t Drive;
    uint16_t Error;
    uint16_t Value;
  } cases[] = {
      {0, 0, 1}, {3, 0, 1}, {20, 0, 1}, {17, ErrInvalidDrive, 0}, {27, ErrInvalidDrive, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Drive);
    IoctlReply reply = IoctlIsRemovable(c.Drive);
    EXPECT_EQ(reply.Error, c.Error);
    EXPECT_EQ(reply.Value, c.Value);
  }
  EXPECT_EQ(IoctlLogicalDrive(20).Error, 0);
  EXPECT_EQ(IoctlLogicalDrive(20).Value, 0);
  EXPECT_EQ(IoctlLogicalDrive(17).Error, ErrInvalidDrive);

  TempFolder floppy;
  drives::DriveProperties shared;
  shared.HostFolder = floppy.Path();
  shared.SharedWith = 'B';
  drives::MountDrive('A', shared);
  // The same folder goes to both letters; only the partner differs.
  shared.SharedWith = 'A';
  drives::MountDrive('B', shared);
  EXPECT_EQ(IoctlLogicalDrive(1).Value, 1);
  EXPECT_EQ(IoctlLogicalDrive(2).Value, 1);
  // Using a path on B makes it the active letter of the pair, so both numbers now answer 2.
  GetAttributes("B:\\");
  EXPECT_EQ(IoctlLogicalDrive(1).Value, 2);
  EXPECT_EQ(IoctlLogicalDrive(2).Value, 2);
}

}  // namespace
}  // namespace kandrel::platform::dos
