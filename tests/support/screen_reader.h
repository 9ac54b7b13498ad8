// Reading the emulated screen in tests: cells and rows of the colour page, and a headless
// host that takes a picture of the screen and the cursor each time the program waits for a
// key before it hands over the next key of its script.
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

/// The screen and the cursor as they were when the program waited for a key.
struct Picture {
  std::vector<uint16_t> Cells;
  uint8_t CursorColumn = 0;
  uint8_t CursorRow = 0;

  uint16_t Cell(int column, int row) const {
    return Cells[row * platform::pc::ScreenColumns + column];
  }
  /// The 80 characters of a row (code page 437), as they stand.
  std::string Row(int row) const {
    std::string text;
    for (int column = 0; column < platform::pc::ScreenColumns; ++column) {
      text += static_cast<char>(Cell(column, row) & 0xFF);
    }
    return text;
  }
};

/// The screen and the cursor as they stand now.
inline Picture TakePicture(const platform::pc::Machine& machine) {
  return {ScreenCells(), machine.CursorColumn, machine.CursorRow};
}

/// Headless host with a key script: at each wait it takes a picture of the screen and the
/// cursor, then queues the next key; a wait with the script used up fails as the plain
/// headless host does.
class PictureHost : public platform::pc::Host {
 public:
  explicit PictureHost(std::deque<uint16_t> keys, std::vector<Picture>* pictures)
      : keys_(std::move(keys)), pictures_(pictures) {}
  void Idle(platform::pc::Machine& machine) override {
    if (!machine.Keys.empty()) {
      return;
    }
    pictures_->push_back(TakePicture(machine));
    if (keys_.empty()) {
      throw platform::pc::KeyScriptExhausted("the key script is used up");
    }
    machine.Keys.push_back(keys_.front());
    keys_.pop_front();
  }
  void Poll(platform::pc::Machine&) override {}

 private:
  std::deque<uint16_t> keys_;
  std::vector<Picture>* pictures_;
};

/// Row of a picture as text, trailing blanks and zero cells cut.
inline std::string PictureRow(const Picture& picture, int row) {
  std::string text = picture.Row(row);
  size_t end = text.find_last_not_of(std::string(" \0", 2));
  return end == std::string::npos ? std::string() : text.substr(0, end + 1);
}

/// The characters of a screen row as it stands now, trailing blanks and zero cells cut.
inline std::string ScreenRow(int row) {
  return PictureRow(TakePicture(platform::pc::Pc()), row);
}

}  // namespace kandrel::test_support
