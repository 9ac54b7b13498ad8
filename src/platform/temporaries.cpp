#include "platform/temporaries.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <map>

namespace kandrel::platform::temporaries {
namespace {

// A noted file: the number of its folder's handle, whether it was made, and its name there,
// without a zero byte when it fills the slot; a zero first byte marks a free slot, whose next
// bytes hold the number of the next free slot. 16 bytes a file: a run of 65535 parts notes
// 1 MB at most, and 9000 parts 144 KB.
struct Slot {
  uint8_t Folder = 0;
  uint8_t Made = 0;  // 1 a file made, 2 a folder; written by the thread that creates the file
  char Name[LongestName] = {};
};
static_assert(sizeof(Slot) == 16);

constexpr size_t SlotsPerBlock = 1024;
constexpr size_t MostBlocks = 256;  // room for 262144 files, more than a run makes
constexpr size_t MostFolders = 255;
constexpr uint32_t NoSlot = UINT32_MAX;

// Blocks and folder handles are published before the count that reaches into them, and
// never move: a handler that interrupts a note sees either the old count or a complete slot.
Slot* blocks[MostBlocks] = {};
volatile sig_atomic_t slotsInUse = 0;
int folderHandles[MostFolders] = {};

// Creates under way on other threads, and whether a signal is removing the noted files.
std::atomic<int> creating{0};
std::atomic<bool> removing{false};
static_assert(std::atomic<int>::is_always_lock_free && std::atomic<bool>::is_always_lock_free);

constexpr uint8_t MadeFile = 1;
constexpr uint8_t MadeFolder = 2;

uint8_t MadeOf(const Slot& slot) {
  return std::atomic_ref<uint8_t>(const_cast<uint8_t&>(slot.Made)).load();
}

bool IsMade(const Slot& slot) {
  return MadeOf(slot) != 0;
}

// Kept outside the signal's reach: the count of noted files, the first free slot, the slot
// found last, and one handle per folder.
size_t notedCount = 0;
uint32_t firstFree = NoSlot;
uint32_t lastFound = 0;
std::map<std::string, uint8_t> folderNumbers;

Slot& SlotAt(size_t index) {
  return blocks[index / SlotsPerBlock][index % SlotsPerBlock];
}

// The slot's name as the host takes it, with its zero byte.
struct NameCopy {
  char Bytes[LongestName + 1] = {};
};

NameCopy NameOf(const Slot& slot) {
  NameCopy copy;
  std::memcpy(copy.Bytes, slot.Name, LongestName);
  return copy;
}

bool HasName(const Slot& slot, uint8_t folder, const std::string& name) {
  return slot.Folder == folder && name.size() <= LongestName &&
         std::strncmp(slot.Name, name.c_str(), LongestName) == 0;
}

// The slot of a noted file; NoSlot when it is not noted. The slot found last is looked at
// first, as a file is asked about a few times in a row, then the last slot taken, as a create
// that fails forgets the file just noted; then the search starts after the slot found last,
// as a run forgets its files in the order it noted them.
uint32_t Find(uint8_t folder, const std::string& name) {
  const auto count = static_cast<uint32_t>(slotsInUse);
  auto holds = [&](uint32_t index) {
    const Slot& slot = SlotAt(index);
    return slot.Name[0] != 0 && HasName(slot, folder, name);
  };
  if (count == 0) {
    return NoSlot;
  }
  if (lastFound < count && holds(lastFound)) {
    return lastFound;
  }
  if (holds(count - 1)) {
    return lastFound = count - 1;
  }
  // The commit places a run's files from the last one down: the one noted before.
  if (lastFound > 0 && lastFound - 1 < count && holds(lastFound - 1)) {
    return --lastFound;
  }
  uint32_t start = lastFound + 1 < count ? lastFound + 1 : 0;
  for (uint32_t k = 0; k < count; ++k) {
    uint32_t index = (start + k) % count;
    if (holds(index)) {
      return lastFound = index;
    }
  }
  return NoSlot;
}

// The number of the folder's handle; false when the folder is not known (and, with `open`,
// cannot be opened or there are too many folders).
bool FolderNumber(const std::string& hostFolder, bool open, uint8_t& number) {
  auto found = folderNumbers.find(hostFolder);
  if (found != folderNumbers.end()) {
    number = found->second;
    return true;
  }
  if (!open || folderNumbers.size() >= MostFolders) {
    return false;
  }
  int fd = ::open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) {
    return false;
  }
  number = static_cast<uint8_t>(folderNumbers.size());
  folderHandles[number] = fd;
  folderNumbers[hostFolder] = number;
  return true;
}

// A slot to fill: a freed one, or the next one, in a block that exists.
bool TakeSlot(size_t& index) {
  if (firstFree != NoSlot) {
    index = firstFree;
    std::memcpy(&firstFree, SlotAt(index).Name + 1, sizeof firstFree);
    return true;
  }
  index = static_cast<size_t>(slotsInUse);
  if (index >= SlotsPerBlock * MostBlocks) {
    return false;
  }
  if (blocks[index / SlotsPerBlock] == nullptr) {
    blocks[index / SlotsPerBlock] = new Slot[SlotsPerBlock];
  }
  return true;
}

// Gives the blocks back once no file is noted, as at the end of every run.
void ReleaseSlots() {
  slotsInUse = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  for (Slot*& block : blocks) {
    delete[] block;
    block = nullptr;
  }
  notedCount = 0;
  firstFree = NoSlot;
  lastFound = 0;
}

// Fills a slot for the file; false when the list cannot take it.
bool NoteIn(const std::string& hostFolder, const std::string& hostName, uint8_t made,
            Ticket& ticket) {
  uint8_t folder = 0;
  if (hostName.empty() || hostName.size() > LongestName ||
      hostName.find('\0') != std::string::npos || !FolderNumber(hostFolder, true, folder)) {
    return false;
  }
  size_t index = 0;
  if (!TakeSlot(index)) {
    return false;
  }
  Slot& slot = SlotAt(index);
  slot.Folder = folder;
  std::atomic_ref<uint8_t>(slot.Made).store(made);
  // The first byte last: until it is set, a handler takes the slot as free.
  std::memset(slot.Name + 1, 0, LongestName - 1);
  std::memcpy(slot.Name + 1, hostName.data() + 1, hostName.size() - 1);
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot.Name[0] = hostName[0];
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (index == static_cast<size_t>(slotsInUse)) {
    slotsInUse = static_cast<sig_atomic_t>(index + 1);
  }
  ++notedCount;
  ticket = static_cast<Ticket>(index);
  return true;
}

// Takes a noted file off the list: a slot at its end shortens it, another one is freed.
void ForgetSlot(uint32_t index) {
  Slot& slot = SlotAt(index);
  slot.Name[0] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (--notedCount == 0) {
    ReleaseSlots();
  } else if (index + 1 == static_cast<uint32_t>(slotsInUse) && firstFree == NoSlot) {
    // The last slot taken: the list ends before it, and a block left empty goes back. The
    // commit forgets a run's files from the last one down, so a run of 65535 parts gives its
    // list back while the import folder's names grow.
    slotsInUse = static_cast<sig_atomic_t>(index);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (index % SlotsPerBlock == 0) {
      delete[] blocks[index / SlotsPerBlock];
      blocks[index / SlotsPerBlock] = nullptr;
    }
  } else {
    std::memcpy(slot.Name + 1, &firstFree, sizeof firstFree);
    firstFree = index;
  }
}

}  // namespace

bool Note(const std::string& hostFolder, const std::string& hostName) {
  Ticket ticket = 0;
  return NoteIn(hostFolder, hostName, MadeFile, ticket);
}

bool NoteFolder(const std::string& hostFolder, const std::string& name) {
  Ticket ticket = 0;
  return NoteIn(hostFolder, name, MadeFolder, ticket);
}

bool NoteUnmade(const std::string& hostFolder, const std::string& hostName, Ticket& ticket) {
  return NoteIn(hostFolder, hostName, 0, ticket);
}

bool CreateBegins() {
  creating.fetch_add(1);
  if (removing.load()) {
    creating.fetch_sub(1);
    return false;
  }
  return true;
}

// The slot stays until its file's owner forgets it, which waits for the create first.
void MarkMade(Ticket ticket) {
  if (ticket == NoTicket) {
    return;
  }
  std::atomic_ref<uint8_t>(SlotAt(ticket).Made).store(MadeFile);
}

void CreateEnded() {
  creating.fetch_sub(1);
}

bool IsUnmade(const std::string& hostFolder, const std::string& hostName) {
  uint8_t folder = 0;
  uint32_t index = FolderNumber(hostFolder, false, folder) ? Find(folder, hostName) : NoSlot;
  return index != NoSlot && !IsMade(SlotAt(index));
}

void Forget(const std::string& hostFolder, const std::string& hostName) {
  uint8_t folder = 0;
  uint32_t index = FolderNumber(hostFolder, false, folder) ? Find(folder, hostName) : NoSlot;
  if (index != NoSlot) {
    ForgetSlot(index);
  }
}

void KeepFilesIn(const std::string& hostFolder) {
  uint8_t folder = 0;
  if (!FolderNumber(hostFolder, false, folder)) {
    return;
  }
  // From the last slot down, so that the list ends sooner with each one forgotten.
  for (auto index = static_cast<uint32_t>(slotsInUse); index-- > 0 && notedCount > 0;) {
    const Slot& slot = SlotAt(index);
    if (slot.Name[0] != 0 && slot.Folder == folder && MadeOf(slot) != MadeFolder) {
      ForgetSlot(index);
    }
  }
}

bool IsNoted(const std::string& hostFolder, const std::string& hostName) {
  uint8_t folder = 0;
  return FolderNumber(hostFolder, false, folder) && Find(folder, hostName) != NoSlot;
}

void RemoveNotedFiles() {
  // No create begins from now on; one under way is waited for (a second at most: the
  // process is ending), so that the file it makes is marked before the walk.
  removing.store(true);
  for (int waited = 0; creating.load() > 0 && waited < 1000; ++waited) {
    timespec pause{0, 1000000};
    nanosleep(&pause, nullptr);
  }
  size_t count = static_cast<size_t>(slotsInUse);
  for (size_t index = 0; index < count; ++index) {
    const Slot& slot = SlotAt(index);
    if (slot.Name[0] != 0 && MadeOf(slot) == MadeFile) {
      NameCopy name = NameOf(slot);
      unlinkat(folderHandles[slot.Folder], name.Bytes, 0);
    }
  }
  // Then the folders, emptied now; a folder still holding one of them goes in a later pass.
  for (int pass = 0; pass < 4; ++pass) {
    for (size_t index = 0; index < count; ++index) {
      const Slot& slot = SlotAt(index);
      if (slot.Name[0] != 0 && MadeOf(slot) == MadeFolder) {
        NameCopy name = NameOf(slot);
        unlinkat(folderHandles[slot.Folder], name.Bytes, AT_REMOVEDIR);
      }
    }
  }
}

void ResetRemovals() {
  removing.store(false);
  ReleaseSlots();
  for (const auto& [folder, number] : folderNumbers) {
    close(folderHandles[number]);
  }
  folderNumbers.clear();
}

}  // namespace kandrel::platform::temporaries
