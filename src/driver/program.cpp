/*
 * Drives one run from console setup to exit chain. The stages hand results on through program-wide
 * state, not return values: a non-zero RunState stops the sequence, and SourceDir and EncodingKind
 * tell whether the user went on. The error box and the report then read that same state, so the
 * stage order matters.
 */
#include "driver/program.h"

#include <string>
#include <string_view>

#include "base/run_failure.h"
#include "base/run_state.h"
#include "config/host_colors.h"
#include "config/settings.h"
#include "driver/error_box.h"
#include "driver/run_report.h"
#include "files/data_file.h"
#include "files/directory_search.h"
#include "message/chosen_file.h"
#include "message/encoding_kind.h"
#include "message/import_folder.h"
#include "message/line_encoder.h"
#include "message/part_resend.h"
#include "message/part_series.h"
#include "message/part_writer.h"
#include "message/run_record.h"
#include "message/source_header.h"
#include "platform/pc.h"
#include "screen/cursor_keyboard.h"
#include "screen/dialog_colors.h"
#include "screen/exit_chain.h"
#include "screen/screen_toolkit.h"
#include "ui/file_picker.h"
#include "ui/resend_box.h"
#include "ui/send_dialog.h"

namespace kandrel {
namespace {

namespace pc = platform::pc;

constexpr std::string_view Banner =
    "Kandrel v2.21 - versendet eine Datei kodiert in mehreren Nachrichten\r\n";
// The literal is split after \x81 because the hex escape would otherwise swallow the "be" of the
// next word.
constexpr std::string_view UsageLine1 =
    "Es wurden entweder keine oder mehrere Quellnachrichten \x81"
    "bergeben.\r\n";
constexpr std::string_view UsageLine2 = "Das Programm kann nicht fortgesetzt werden.\r\n";

// BIOS modes 0 to 3 and monochrome 7 are text; 4 to 6 and anything above 7 count as graphics.
bool IsTextMode(uint8_t mode) {
  return mode <= 3 || mode == 7;
}

/// A display left in a graphics mode is switched to 80 x 25 colour text.
void PrepareConsole() {
  if (!IsTextMode(pc::GetVideoMode())) {
    pc::SetVideoMode(3);
  }
}

void ShowUsage() {
  pc::ConsoleWrite("\r\n");
  pc::ConsoleWrite(UsageLine1);
  pc::ConsoleWrite(UsageLine2);
}

/// The stages of one run, each only while no earlier stage has failed.
void RunStages() {
  ReadHostColors();
  ReadSettings();
  if (RunState != 0) {
    return;
  }
  CheckSourceMessage();
  if (RunState != 0) {
    return;
  }
  PickFile();
  // PickFile reuses SourceDir for the chosen path; empty means Escape. RunState stays 0, so the
  // report shows a cancel, not a failure.
  if (SourceDir.Empty()) {
    return;
  }
  ReadSourceHeader();
  if (RunState != 0) {
    return;
  }
  SendDialog();
  if (RunState != 0 || EncodingKind == EncNone) {
    return;
  }
  if (ResendChoice.Active) {
    ResendParts();
  } else {
    EncodeFile();
  }
}

/// Steps of one run up to its end; the exit chain runs after it.
void RunSequence() {
  PrepareConsole();
  InitScreenToolkit();
  pc::ConsoleWrite(Banner);
  // Taken before any box is drawn, so that the report later lands right below the banner.
  CursorPlace afterBanner = CursorPosition();
  DetectVideoAndTrapBreak();
  if (pc::Pc().Arguments.size() != 1) {
    ShowUsage();
    return;
  }
  try {
    RunStages();
    PlaceCursor(afterBanner.Column, afterBanner.Row);
    if (RunState != 0) {
      ShowErrorBox();
    }
    WriteRunReport();
  } catch (const pc::ProgramBreak&) {
    // Ctrl-Break with the original DOS handler ends the run where it stands.
    PlaceCursor(afterBanner.Column, afterBanner.Row);
  }
}

}  // namespace

// Returns 0 even when RunState holds a failure. Exceptions other than ProgramBreak pass through
// before the exit chain runs here, so the caller must run it.
int RunProgram() {
  RunSequence();
  RunExitChain();
  return 0;
}

// Needed before a second run in the same process: a leftover RunState would make ReadSettings skip
// every settings line.
void ResetProgramState() {
  RunState = 0;
  ResetRunFailure();
  ResetPartWriterState();
  ResetPartSeriesState();
  ResetScreenToolkit();
  ResetDialogColors();
  ResetSettings();
  ResetPickerState();
  ResetChosenFile();
  ResetSourceHeader();
  ResetSendDialogState();
  ResetEncodingKind();
  ResetFileState();
  ResetDirectoryState();
  ResetEncoderState();
  ResetEncodeJobState();
  ResetImportFolderState();
  ResetRunRecordState();
  ResetResendState();
  ResetResendBoxState();
}

}  // namespace kandrel
