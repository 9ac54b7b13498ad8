// ShortText<N>: the program's text type, a length byte and N bytes of code page 437.
// Assigning or appending beyond N keeps the first N bytes; nothing ever allocates.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace kandrel {

template <int N>
struct ShortText {
  static_assert(N >= 1 && N <= 255, "a ShortText holds 1 to 255 bytes");

  uint8_t Length = 0;
  unsigned char Chars[N] = {};

  ShortText() = default;
  ShortText(std::string_view text) { Assign(text); }
  ShortText(const char* text) { Assign(std::string_view(text)); }
  template <int M>
  ShortText(const ShortText<M>& other) {
    Assign(other.View());
  }
  template <int M>
  ShortText& operator=(const ShortText<M>& other) {
    Assign(other.View());
    return *this;
  }
  ShortText& operator=(std::string_view text) {
    Assign(text);
    return *this;
  }
  ShortText& operator=(const char* text) {
    Assign(std::string_view(text));
    return *this;
  }

  static constexpr int Capacity() { return N; }
  int Size() const { return Length; }
  bool Empty() const { return Length == 0; }
  void Clear() { Length = 0; }

  /// Byte at a 0-based position; the caller keeps the position below Size().
  unsigned char& operator[](int index) { return Chars[index]; }
  unsigned char operator[](int index) const { return Chars[index]; }
  unsigned char Last() const { return Length == 0 ? 0 : Chars[Length - 1]; }

  std::string_view View() const {
    // The bound is stated so that the optimiser knows it too.
    return std::string_view(reinterpret_cast<const char*>(Chars), std::min<size_t>(Length, N));
  }
  std::string ToString() const { return std::string(View()); }

  void Assign(std::string_view text) {
    Length = static_cast<uint8_t>(std::min<size_t>(text.size(), N));
    if (Length > 0) {
      std::memcpy(Chars, text.data(), Length);
    }
  }

  ShortText& Append(std::string_view text) {
    size_t room = N - Length;
    size_t count = std::min(room, text.size());
    if (count > 0) {
      std::memcpy(Chars + Length, text.data(), count);
    }
    Length = static_cast<uint8_t>(Length + count);
    return *this;
  }
  ShortText& Append(unsigned char c) {
    if (Length < N) {
      Chars[Length++] = c;
    }
    return *this;
  }
  template <int M>
  ShortText& Append(const ShortText<M>& other) {
    return Append(other.View());
  }
  ShortText& operator+=(std::string_view text) { return Append(text); }
  template <int M>
  ShortText& operator+=(const ShortText<M>& other) {
    return Append(other.View());
  }
  ShortText& operator+=(char c) { return Append(static_cast<unsigned char>(c)); }

  /// Removes count bytes from a 0-based position; past the end removes what is there.
  void Delete(int position, int count) {
    if (position < 0 || position >= Length || count <= 0) {
      return;
    }
    count = std::min(count, Length - position);
    std::memmove(Chars + position, Chars + position + count, Length - position - count);
    Length = static_cast<uint8_t>(Length - count);
  }

  /// Keeps the first count bytes.
  void Truncate(int count) {
    if (count >= 0 && count < Length) {
      Length = static_cast<uint8_t>(count);
    }
  }

  /// Copies at most count bytes from a 0-based position.
  std::string_view Sub(int position, int count) const {
    if (position < 0 || position >= Length || count <= 0) {
      return {};
    }
    return View().substr(position, count);
  }

  /// Writes the bytes followed by a zero byte into a buffer of at least Size() + 1 bytes.
  void CopyZeroTerminated(char* buffer) const {
    std::memcpy(buffer, Chars, Length);
    buffer[Length] = 0;
  }

  friend bool operator==(const ShortText& a, std::string_view b) { return a.View() == b; }
  template <int M>
  friend bool operator==(const ShortText& a, const ShortText<M>& b) {
    return a.View() == b.View();
  }
};

/// Concatenation into a text of 255 bytes, as the program builds its paths and lines.
template <int N, int M>
ShortText<255> operator+(const ShortText<N>& a, const ShortText<M>& b) {
  ShortText<255> result(a.View());
  result.Append(b.View());
  return result;
}
template <int N>
ShortText<255> operator+(const ShortText<N>& a, std::string_view b) {
  ShortText<255> result(a.View());
  result.Append(b);
  return result;
}

using Text255 = ShortText<255>;

}  // namespace kandrel
