#include "message/source_header.h"

#include <string>
#include <vector>

#include "base/run_failure.h"
#include "base/run_state.h"
#include "base/text_helpers.h"
#include "files/data_file.h"
#include "files/path_helpers.h"
#include "files/text_file.h"
#include "files/text_lines.h"
#include "message/chosen_file.h"
#include "platform/pc.h"

namespace kandrel {

ShortText<255> Recipient;
ShortText<255> Subject;
ShortText<255> Sender;
ShortText<255> ToLine;

namespace {

/// The "TO:" line must stand among this many lines after the header.
constexpr int ToLineSearchLines = 10;

/// Spaces first, then tabs: spaces after a tab stay part of the value.
void RemoveLeadingBlanks(ShortText<255>& value) {
  while (!value.Empty() && value[0] == ' ') {
    value.Delete(0, 1);
  }
  while (!value.Empty() && value[0] == '\t') {
    value.Delete(0, 1);
  }
}

/// Takes a "BET:", "EMP:" or "ABS:" line; leaves the value in the line, so that a key with
/// an empty value ends the header as an empty line does.
void TakeHeaderLine(ShortText<255>& line) {
  ShortText<255> key = UpperCaseText(line.Sub(0, 4));
  bool isSubject = key == "BET:";
  bool isRecipient = key == "EMP:";
  bool isSender = key == "ABS:";
  if (!isSubject && !isRecipient && !isSender) {
    return;
  }
  line.Delete(0, 4);
  RemoveLeadingBlanks(line);
  if (isSubject) {
    // With several files, each series adds its own file's name when it is written.
    if (SeveralFilesChosen()) {
      Subject = line;
      return;
    }
    // A subject too long for the file name gives way to it: the name stays whole, extension
    // and all (a name too long even alone keeps at least its extension).
    ShortText<255> suffix =
        CutKeepingExtension(" - " + SourceFileName.ToString(), Subject.Capacity());
    line.Truncate(Subject.Capacity() - suffix.Size());
    Subject = line + suffix;
  } else if (isRecipient) {
    Recipient = line;
  } else {
    Sender = line;
  }
}

/// The source message's lines in code page 437; past the last one the line read is empty,
/// which ends the header and the search for "TO:" as the end of the file does.
class SourceLines {
 public:
  explicit SourceLines(TextFile& file) : raw_(ReadRawLines(file)), utf8_(HoldsUtf8(raw_)) {}
  ShortText<255> Next() {
    if (next_ >= raw_.size()) {
      return {};
    }
    return LineInCodePageLossy(raw_[next_++], utf8_);
  }

 private:
  std::vector<std::string> raw_;
  bool utf8_;
  size_t next_ = 0;
};

void ReadHeaderLines(SourceLines& lines) {
  ShortText<255> line;
  do {
    line = lines.Next();
    TakeHeaderLine(line);
  } while (!line.Empty());
}

/// Empty lines count among the lines searched.
void FindToLine(SourceLines& lines) {
  ShortText<255> line;
  int counter = 0;
  ToLine.Clear();
  do {
    line = lines.Next();
    if (UpperCaseText(line.Sub(0, 3)) == "TO:") {
      ToLine = line;
    } else {
      ++counter;
    }
  } while (ToLine.Empty() && counter < ToLineSearchLines);
}

/// The source message's path as a full DOS path: DOS takes "/" as a separator too, so a
/// host path on the command line names a file on C:.
ShortText<255> SourceMessagePath(const std::string& argument) {
  ShortText<255> path(argument);
  for (int i = 0; i < path.Size(); ++i) {
    if (path[i] == '/') {
      path[i] = '\\';
    }
  }
  return FullPath(path);
}

/// Opens the source message for reading; false, with RunState 7 noted, when it cannot be.
bool OpenSourceMessage(TextFile& file) {
  const auto& arguments = platform::pc::Pc().Arguments;
  // A path longer than a text can hold would open whatever its first 255 characters name.
  if (arguments.empty() || arguments[0].size() > static_cast<size_t>(ShortText<255>::Capacity())) {
    RunState = RunCannotReadMessage;
    NoteFailure(RunCannotReadMessage, arguments.empty() ? "" : arguments[0], CauseNameTooLong);
    return false;
  }
  OpenTextFile(file, ShortText<255>(arguments[0]));
  StoreIoResult();
  if (LastIoResult != 0) {
    RunState = RunCannotReadMessage;
    NoteFailure(RunCannotReadMessage, SourceMessagePath(arguments[0]).View(), CauseDosError,
                LastIoResult);
    return false;
  }
  return true;
}

}  // namespace

void CheckSourceMessage() {
  TextFile file;
  if (OpenSourceMessage(file)) {
    CloseTextFile(file);
  }
}

void ReadSourceHeader() {
  TextFile file;
  if (!OpenSourceMessage(file)) {
    return;
  }
  SourceLines lines(file);
  CloseTextFile(file);
  Subject.Clear();
  Recipient.Clear();
  ReadHeaderLines(lines);
  FindToLine(lines);
}

void ResetSourceHeader() {
  Recipient.Clear();
  Subject.Clear();
  Sender.Clear();
  ToLine.Clear();
}

}  // namespace kandrel
