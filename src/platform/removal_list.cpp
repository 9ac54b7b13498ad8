#include "platform/removal_list.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <cstring>
#include <map>
#include <utility>
#include <vector>

namespace kandrel::platform::removal {
namespace {

// A noted file: the handle of its folder and its name there; an empty name is a free slot.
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

// Kept outside the signal's reach: where each noted file stands, the free slots, and one
// handle per folder.
std::map<std::pair<std::string, std::string>, size_t> slotOf;
std::vector<size_t> freeSlots;
std::map<std::string, int> folderFds;

Slot& SlotAt(size_t index) {
  return blocks[index / SlotsPerBlock][index % SlotsPerBlock];
}

int FolderFd(const std::string& hostFolder) {
  auto found = folderFds.find(hostFolder);
  if (found != folderFds.end()) {
    return found->second;
  }
  int fd = open(hostFolder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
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
  if (hostName.empty() || hostName.size() > LongestName || IsNoted(hostFolder, hostName)) {
    return !hostName.empty() && hostName.size() <= LongestName;
  }
  int folderFd = FolderFd(hostFolder);
  size_t index = 0;
  if (folderFd < 0 || !TakeSlot(index)) {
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
  slotOf[{hostFolder, hostName}] = index;
  return true;
}

void Forget(const std::string& hostFolder, const std::string& hostName) {
  auto found = slotOf.find({hostFolder, hostName});
  if (found == slotOf.end()) {
    return;
  }
  SlotAt(found->second).Name[0] = 0;
  std::atomic_signal_fence(std::memory_order_seq_cst);
  freeSlots.push_back(found->second);
  slotOf.erase(found);
}

bool IsNoted(const std::string& hostFolder, const std::string& hostName) {
  return slotOf.count({hostFolder, hostName}) != 0;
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
  slotOf.clear();
  freeSlots.clear();
  for (const auto& [folder, fd] : folderFds) {
    close(fd);
  }
  folderFds.clear();
}

}  // namespace kandrel::platform::removal
