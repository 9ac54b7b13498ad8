#include "ui/picker_follow.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>

#include "config/settings.h"
#include "files/directory_search.h"
#include "files/path_helpers.h"
#include "platform/dos.h"
#include "ui/picker_list.h"

namespace kandrel {
namespace {

namespace dos = platform::dos;

// Hundredths of a second between looks at the folder's own time stamp, and the least
// between two full listings where there is no stamp to look at (a drive's root, a drive
// without long names, whose stamps count in two seconds); a big folder is listed at most
// every ten times its listing took.
constexpr int32_t StampLookHundredths = 25;
constexpr int32_t ListingLookHundredths = 50;
constexpr int32_t ListingCostFactor = 10;
constexpr int32_t HundredthsPerDay = 24 * 60 * 60 * 100;

struct FolderFollow {
  int32_t LastLook = 0;     // DOS time of day in hundredths
  int32_t ListingCost = 0;  // hundredths the last listing took
  uint64_t Stamp = 0;       // the folder's write time as its parent lists it; 0: none
};
FolderFollow Follow;

int32_t NowHundredths() {
  dos::TimeReply now = dos::GetTime();
  return ((now.Hours * 60 + now.Minutes) * 60 + now.Seconds) * 100 + now.Hundredths;
}

int32_t HundredthsSince(int32_t then) {
  int32_t elapsed = NowHundredths() - then;
  return elapsed < 0 ? elapsed + HundredthsPerDay : elapsed;
}

// A folder's write time changes with every entry made, removed or renamed in it; its parent
// lists it. 0 where the time cannot tell (a root has no parent, a classic search counts in
// two seconds).
uint64_t FolderStamp() {
  if (IsDriveRoot(SourceDir)) {
    return 0;
  }
  FindState state;
  FindFirstEntry(RemoveBackslash(SourceDir), AllEntriesMask, state);
  uint64_t stamp = LastDirError == 0 && state.LongSearch ? state.WriteTime() : 0;
  CloseFind(state);
  return stamp;
}

}  // namespace

void LoadAndNoteCost() {
  int32_t start = NowHundredths();
  LoadPickerList();
  Follow.ListingCost = HundredthsSince(start);
}

void StartFollowing() {
  Follow.Stamp = FolderStamp();
  Follow.LastLook = NowHundredths();
}

// The page stays where it was as far as the list still fills it.
void ReloadKeepingCursor() {
  PickerEntry current = EntryCount > 0 ? EntryAt(CursorIndex) : PickerEntry{};
  std::set<std::string> marked;
  for (int position = 1; position <= EntryCount; ++position) {
    if (EntryAt(position).Marked) {
      marked.insert(EntryAt(position).Name.ToString());
    }
  }
  LoadAndNoteCost();
  // The marks stay with their files; a file gone takes its mark with it.
  for (int position = 1; position < FirstDirIndex; ++position) {
    PickerEntry& entry = EntryAt(position);
    entry.Marked = marked.contains(entry.Name.ToString());
  }
  int found = current.Name.Empty() ? 0 : PositionOf(current);
  CursorIndex = found > 0 ? found : std::clamp(CursorIndex, 1, std::max(EntryCount, 1));
  // A file gone from under the cursor leaves it among the files, not on a folder that
  // Enter would open.
  if (found == 0 && !current.Name.Empty() && !IsDirectoryEntry(current) &&
      CursorIndex >= FirstDirIndex && FirstDirIndex > 1) {
    CursorIndex = FirstDirIndex - 1;
  }
  TopIndex = std::clamp(TopIndex, 1, std::max(1, EntryCount - VisibleRows + 1));
  ScrollToCursor();
}

bool FollowFolder() {
  bool stamped = Follow.Stamp != 0;
  int32_t wait = stamped ? StampLookHundredths
                         : std::max(ListingLookHundredths, ListingCostFactor * Follow.ListingCost);
  if (HundredthsSince(Follow.LastLook) < wait) {
    return false;
  }
  uint64_t stamp = FolderStamp();
  bool changed = !stamped || stamp != Follow.Stamp;
  Follow.Stamp = stamp;
  Follow.LastLook = NowHundredths();
  if (changed) {
    ReloadKeepingCursor();
  }
  return changed;
}

void ResetFolderFollow() {
  Follow = FolderFollow{};
}

}  // namespace kandrel
