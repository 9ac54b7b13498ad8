// A growing block of plain values (names, folder items) that holds no more memory than it
// uses: a large block is pages of its own, which the host grows and shrinks in place (no copy
// and no second block meanwhile), and gives back as soon as they are not needed. Room it has
// taken but not written yet costs nothing.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>
#include <type_traits>
#include <utility>

namespace kandrel::platform {

/// Memory for `bytes` (at least 1) holding the first `keep` bytes of `old` (`oldBytes` long,
/// nullptr for none): from the allocator for small blocks, pages of their own for large ones.
/// Throws std::bad_alloc when the host has no memory left.
void* ResizeBlockMemory(void* old, size_t oldBytes, size_t bytes, size_t keep);
void FreeBlockMemory(void* block, size_t bytes);
/// The bytes a block of at least `bytes` takes: whole pages for a large block.
size_t BlockRoomFor(size_t bytes);
/// Whether large blocks are pages of their own (on at start); off, every block comes from the
/// allocator, for the measurements that show what the pages give. Set before the first block.
void SetOwnPages(bool wanted);

template <typename T>
class PagedBlock {
  static_assert(std::is_trivially_copyable_v<T>);

 public:
  PagedBlock() = default;
  PagedBlock(const PagedBlock& other) { Append(other.data(), other.size()); }
  PagedBlock(PagedBlock&& other) noexcept { swap(other); }
  PagedBlock& operator=(PagedBlock other) noexcept {
    swap(other);
    return *this;
  }
  ~PagedBlock() { FreeBlockMemory(data_, capacity_ * sizeof(T)); }

  T* data() { return data_; }
  const T* data() const { return data_; }
  size_t size() const { return size_; }
  size_t capacity() const { return capacity_; }
  bool empty() const { return size_ == 0; }
  T& operator[](size_t index) { return data_[index]; }
  const T& operator[](size_t index) const { return data_[index]; }
  T* begin() { return data_; }
  T* end() { return data_ + size_; }
  const T* begin() const { return data_; }
  const T* end() const { return data_ + size_; }
  T& back() { return data_[size_ - 1]; }

  void push_back(const T& value) {
    MakeRoom(1);
    data_[size_++] = value;
  }
  void pop_back() { --size_; }
  void Append(const T* values, size_t count) {
    MakeRoom(count);
    if (count != 0) {
      std::memcpy(data_ + size_, values, count * sizeof(T));
    }
    size_ += count;
  }

  /// Room for `more` values after the ones held: a quarter more than that at a time.
  void MakeRoom(size_t more) {
    if (size_ + more > capacity_) {
      SetCapacity(size_ + more + size_ / 4 + 16);
    }
  }
  void reserve(size_t count) {
    if (count > capacity_) {
      SetCapacity(count);
    }
  }
  void shrink_to_fit() { SetCapacity(size_); }

  void swap(PagedBlock& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

 private:
  void SetCapacity(size_t count) {
    size_t bytes = BlockRoomFor(count * sizeof(T));
    data_ =
        static_cast<T*>(ResizeBlockMemory(data_, capacity_ * sizeof(T), bytes, size_ * sizeof(T)));
    capacity_ = bytes / sizeof(T);
  }

  T* data_ = nullptr;
  size_t size_ = 0;
  size_t capacity_ = 0;
};

/// The characters of a block as text.
inline std::string_view TextOf(const PagedBlock<char>& block) {
  return {block.data(), block.size()};
}

inline void AppendText(PagedBlock<char>& block, std::string_view text) {
  block.Append(text.data(), text.size());
}

}  // namespace kandrel::platform
