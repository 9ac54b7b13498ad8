// Reading the emulated screen in tests: cells and rows of the colour page, and a headless
// host that takes a picture of the screen each time the program waits for a key before it
// hands over the next key of its script.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/pc.h"

namespace kandrel::test_support {

inline uint16_t CellAt(int column, int row) {
  namespace pc = platform::pc;
  return pc::Pc().ReadWord(pc::ColourSegment,
                           static_cast<uint16_t>(row * pc::RowBytes + column * 2));
}

/// Every cell word of the 80 x 25 colour page.
inline std::vector<uint16_t> ScreenCells() {
  std::vector<uint16_t> cells;
  for (int row = 0; row < platform::pc::ScreenRows; ++row) {
    for (int column = 0; column < platform::pc::ScreenColumns; ++column) {
      cells.push_back(CellAt(column, row));
    }
  }
  return cells;
}

/// Headless host with a key script: at each wait it records the screen, then queues the next
/// key; a wait with the script used up fails as the plain headless host does.
class PictureHost : public platform::pc::Host {
 public:
  explicit PictureHost(std::deque<uint16_t> keys, std::vector<std::vector<uint16_t>>* pictures)
      : keys_(std::move(keys)), pictures_(pictures) {}
  void Idle(platform::pc::Machine& machine) override {
    if (!machine.Keys.empty()) {
      return;
    }
    pictures_->push_back(ScreenCells());
    if (keys_.empty()) {
      throw platform::pc::KeyScriptExhausted("the key script is used up");
    }
    machine.Keys.push_back(keys_.front());
    keys_.pop_front();
  }
  void Poll(platform::pc::Machine&) override {}

 private:
  std::deque<uint16_t> keys_;
  std::vector<std::vector<uint16_t>>* pictures_;
};

/// Row of a recorded picture as text (code page 437), trailing blanks and zero cells cut.
inline std::string PictureRow(const std::vector<uint16_t>& picture, int row) {
  std::string text;
  constexpr int columns = platform::pc::ScreenColumns;
  for (int column = 0; column < columns; ++column) {
    text += static_cast<char>(picture[row * columns + column] & 0xFF);
  }
  size_t end = text.find_last_not_of(std::string(" \0", 2));
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

/// The characters of a screen row as it stands now, trailing blanks and zero cells cut.
inline std::string ScreenRow(int row) {
  return PictureRow(ScreenCells(), row);
}

}  // namespace kandrel::test_support
