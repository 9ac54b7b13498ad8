/*
 * Memory for growing blocks comes from malloc or from anonymous mappings, and no header records
 * which: the byte count alone decides, at each resize and again at the free. So a size handed back
 * must lead to the same choice the block was made with, and the switch must not change while a
 * block lives. A resize stays with its source where it can.
 */
#include "platform/paged_block.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstdlib>
#include <new>

namespace kandrel::platform {
namespace {

// Blocks this large are pages of their own; smaller ones come from the allocator.
constexpr size_t OwnPagesFrom = 16 * 1024;
bool ownPages = true;

bool IsPaged(size_t bytes) {
  return ownPages && bytes >= OwnPagesFrom;
}

void* NewBlock(size_t bytes) {
  void* block = IsPaged(bytes) ? mmap(nullptr, bytes, PROT_READ | PROT_WRITE,
                                      MAP_PRIVATE | MAP_ANONYMOUS, -1, 0)
                               : std::malloc(bytes);
  if (block == nullptr || block == MAP_FAILED) {
    throw std::bad_alloc();
  }
  return block;
}

}  // namespace

void SetOwnPages(bool wanted) {
  ownPages = wanted;
}

size_t BlockRoomFor(size_t bytes) {
  static const auto page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
  // With 4,096-byte pages, 20,000 bytes give 24,095 / 4,096 = 5 pages, so 20,480.
  return IsPaged(bytes) ? (bytes + page - 1) / page * page : bytes;
}

void* ResizeBlockMemory(void* old, size_t oldBytes, size_t bytes, size_t keep) {
  if (bytes == 0) {
    FreeBlockMemory(old, oldBytes);
    return nullptr;
  }
  if (old != nullptr && IsPaged(oldBytes) && IsPaged(bytes)) {
    void* block = mremap(old, oldBytes, bytes, MREMAP_MAYMOVE);
    if (block == MAP_FAILED) {
      throw std::bad_alloc();
    }
    return block;
  }
  if (old != nullptr && !IsPaged(oldBytes) && !IsPaged(bytes)) {
    void* block = std::realloc(old, bytes);
    if (block == nullptr) {
      throw std::bad_alloc();
    }
    return block;
  }
  void* block = NewBlock(bytes);
  if (keep != 0) {
    // Reached for a first block or when the size crosses the threshold; `keep` must fit both
    // blocks.
    std::memcpy(block, old, keep);
  }
  FreeBlockMemory(old, oldBytes);
  return block;
}

void FreeBlockMemory(void* block, size_t bytes) {
  if (block == nullptr) {
    return;
  }
  if (IsPaged(bytes)) {
    munmap(block, bytes);
  } else {
    std::free(block);
  }
}

}  // namespace kandrel::platform
