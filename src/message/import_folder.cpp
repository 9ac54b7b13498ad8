#include "message/import_folder.h"

#include <set>
#include <string_view>

#include "base/text_helpers.h"
#include "config/settings.h"
#include "files/directory_search.h"
#include "files/path_helpers.h"

namespace kandrel {
namespace {

/// Files of any attribute, no folders and no volume label.
constexpr uint16_t FileEntriesMask = 0x27;

/// The n of "KND<n>.MSG" (any case, no leading zero); 0 for any other name.
int64_t MessageNumber(const ShortText<80>& name) {
  std::string_view text = name.View();
  if (text.size() < 8 || text.size() > 16) {
    return 0;
  }
  ShortText<255> upper = UpperCaseText(ShortText<255>(text));
  std::string_view cased = upper.View();
  if (!cased.starts_with("KND") || !cased.ends_with(".MSG") || cased[3] == '0') {
    return 0;
  }
  int64_t number = 0;
  for (char c : cased.substr(3, cased.size() - 7)) {
    if (c < '0' || c > '9') {
      return 0;
    }
    number = number * 10 + (c - '0');
  }
  return number;
}

}  // namespace

int64_t MessagesReplaced(int64_t partCount) {
  std::set<int64_t> present;
  FindState state;
  FindFirstEntry(AddBackslash(AutoexecDir) + "KND*.MSG", FileEntriesMask, state);
  while (LastDirError == 0) {
    int64_t number = MessageNumber(state.Name);
    if (number > 0) {
      present.insert(number);
    }
    FindNextEntry(state);
  }
  CloseFind(state);
  int64_t count = 0;
  for (int64_t number : present) {
    if (number <= partCount) {
      ++count;
    }
  }
  for (int64_t next = partCount + 1; present.contains(next); ++next) {
    ++count;
  }
  return count;
}

}  // namespace kandrel
