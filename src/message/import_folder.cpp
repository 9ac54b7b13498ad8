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

}  // namespace

uint32_t SeriesNumber(std::string_view name, std::string_view extension) {
  // One to five digits must remain: this keeps the substr calls and digits[0] in range and the
  // number within 99999.
  if (name.size() < 3 + 1 + extension.size() || name.size() > 3 + 5 + extension.size()) {
    return 0;
  }
  for (size_t i = 0; i < 3; ++i) {
    if (UpperCaseChar(static_cast<unsigned char>(name[i])) != "KND"[i]) {
      return 0;
    }
  }
  std::string_view tail = name.substr(name.size() - extension.size());
  for (size_t i = 0; i < extension.size(); ++i) {
    if (UpperCaseChar(static_cast<unsigned char>(tail[i])) != extension[i]) {
      return 0;
    }
  }
  std::string_view digits = name.substr(3, name.size() - 3 - extension.size());
  if (digits[0] == '0') {
    return 0;
  }
  uint32_t number = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') {
      return 0;
    }
    number = number * 10 + static_cast<uint32_t>(c - '0');
  }
  return number <= 65535 ? number : 0;
}

bool AppendToWaitingSeries = false;

namespace {

/// The numbers n of the files KND<n>.MSG in AutoexecDir.
std::set<int64_t> PresentNumbers() {
  std::set<int64_t> present;
  FindState state;
  FindFirstEntry(AddBackslash(AutoexecDir) + "KND*.MSG", FileEntriesMask, state);
  while (LastDirError == 0) {
    int64_t number = SeriesNumber(state.Name.View(), ".MSG");
    if (number > 0) {
      present.insert(number);
    }
    FindNextEntry(state);
  }
  CloseFind(state);
  return present;
}

}  // namespace

uint32_t WaitingSeriesEnd() {
  const std::set<int64_t> present = PresentNumbers();
  uint32_t end = 0;
  while (present.contains(end + 1)) {
    ++end;
  }
  return end;
}

uint32_t FirstNewNumber() {
  return AppendToWaitingSeries ? WaitingSeriesEnd() + 1 : 1;
}

void ResetImportFolderState() {
  AppendToWaitingSeries = false;
}

int64_t MessagesReplaced(int64_t partCount) {
  const std::set<int64_t> present = PresentNumbers();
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
