#include "platform/removal_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <map>
#include <vector>

namespace kandrel::platform::removal {
namespace {

// A noted file: the handle of its folder and its name there; an empty name is a free slot.
// 20 bytes a file: a run of 65535 parts notes 1.3 MB at most.
struct Slot {
  int FolderFd = -1;
  char Name[LongestName + 1] = {};
};

constexpr size_t SlotsPerBlock = 1024;
constexpr size_t MostBlocks = 256;  // room for 262144 files, more than a run makes

// Blocks are published before the count that reaches into them, and never move: a handler
// that interrupts a note sees either the old count or a complete slot.
Slot* blocks[MostBlocks] = {};
volatile sig_atomic_t slotsInUse = 0;

// Kept outside the signal's reach: the slots by folder and name (open addressing, slot
// number + 1, 0 for an empty place), the free slots, and one handle per folder.
std::vector<uint32_t> places;
size_t placesTaken = 0;
std::vector<uint32_t> freeSlots;
std::map<std::string, int> folderFds;

Slot& SlotAt(size_t index) {
  return blocks[index / SlotsPerBlock][index % SlotsPerBlock];
}

uint32_t HashOf(int folderFd, const char* name) {
  uint32_t hash = 2166136261u ^ static_cast<uint32_t>(folderFd);
  for (; *name != 0; ++name) {
    hash = (hash ^ static_cast<uint8_t>(*name)) * 16777619u;
  }
  return hash;
}

uint32_t HashOfSlot(uint32_t place) {
  const Slot& slot = SlotAt(place - 1);
  return HashOf(slot.FolderFd, slot.Name);
}

void Place(uint32_t entry) {
  const size_t mask = places.size() - 1;
  size_t at = HashOfSlot(entry) & mask;
  while (places[at] != 0) {
    at = (at + 1) & mask;
  }
  places[at] = entry;
}

void Grow() {
  if ((placesTaken + 1) * 4 <= places.size() * 3) {
    return;
  }
  std::vector<uint32_t> old = std::move(places);
  places.assign(old.empty() ? 64 : old.size() * 2, 0);
  for (uint32_t entry : old) {
    if (entry != 0) {
      Place(entry);
    }
  }
}

// Where the file's slot stands in `places`; SIZE_MAX when it is not noted.
size_t Find(int folderFd, const std::string& name) {
  if (places.empty()) {
    return SIZE_MAX;
  }
  const size_t mask = places.size() - 1;
  for (size_t at = HashOf(folderFd, name.c_str()) & mask; places[at] != 0; at = (at + 1) & mask) {
    const Slot& slot = SlotAt(places[at] - 1);
    if (slot.FolderFd == folderFd && name == slot.Name) {
      return at;
    }
  }
  return SIZE_MAX;
}

// Empties a place, moving up what its probe would otherwise no longer find.
void Vacate(size_t at) {
  const size_t mask = places.size() - 1;
  for (size_t next = (at + 1) & mask; places[next] != 0; next = (next + 1) & mask) {
    size_t home = HashOfSlot(places[next]) & mask;
    bool stays = at <= next ? (at < home && home <= next) : (at < home || home <= next);
    if (!stays) {
      places[at] = places[next];
      at = next;
    }
  }
  places[at] = 0;
  --placesTaken;
}

int FolderFd(const std::string& hostFolder, bool open) {
  auto found = folderFds.find(hostFolder);
  if (found != folderFds.end() || !open) {
    return found == folderFds.end() ? -1 : found->second;
  }
  int fd = ::open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd >= 0) {
    folderFds[hostFolder] = fd;
  }
  return fd;
}

// A slot to fill: a freed one, or the next one, in a block that exists.
bool TakeSlot(size_t& index) {
  if (!freeSlots.empty()) {
    index = freeSlots.back();
    freeSlots.pop_back();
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

}  // namespace

bool Note(const std::string& hostFolder, const std::string& hostName) {
  if (hostName.empty() || hostName.size() > LongestName) {
    return false;
  }
  int folderFd = FolderFd(hostFolder, true);
  size_t index = 0;
  if (folderFd < 0) {
    return false;
  }
  if (Find(folderFd, hostName) != SIZE_MAX) {
    return true;
  }
  if (!TakeSlot(index)) {
    return false;
  }
  Slot& slot = SlotAt(index);
  slot.FolderFd = folderFd;
  // The first byte last: until it is set, a handler takes the slot as free.
  std::memcpy(slot.Name + 1, hostName.data() + 1, hostName.size() - 1);
  slot.Name[hostName.size()] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  slot.Name[0] = hostName[0];
  std::atomic_signal_fence(std::memory_order_seq_cst);
  if (index == static_cast<size_t>(slotsInUse)) {
    slotsInUse = static_cast<sig_atomic_t>(index + 1);
  }
  Grow();
  Place(static_cast<uint32_t>(index + 1));
  ++placesTaken;
  return true;
}

void Forget(const std::string& hostFolder, const std::string& hostName) {
  int folderFd = FolderFd(hostFolder, false);
  size_t at = folderFd < 0 ? SIZE_MAX : Find(folderFd, hostName);
  if (at == SIZE_MAX) {
    return;
  }
  uint32_t index = places[at] - 1;
  Vacate(at);
  SlotAt(index).Name[0] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  freeSlots.push_back(index);
}

bool IsNoted(const std::string& hostFolder, const std::string& hostName) {
  int folderFd = FolderFd(hostFolder, false);
  return folderFd >= 0 && Find(folderFd, hostName) != SIZE_MAX;
}

void RemoveNotedFiles() {
  size_t count = static_cast<size_t>(slotsInUse);
  for (size_t index = 0; index < count; ++index) {
    const Slot& slot = SlotAt(index);
    if (slot.Name[0] != 0) {
      unlinkat(slot.FolderFd, slot.Name, 0);
    }
  }
}

void ResetRemovals() {
  slotsInUse = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  for (Slot*& block : blocks) {
    delete[] block;
    block = nullptr;
  }
  places.clear();
  placesTaken = 0;
  freeSlots.clear();
  for (const auto& [folder, fd] : folderFds) {
    close(fd);
  }
  folderFds.clear();
}

}  // namespace kandrel::platform::removal
