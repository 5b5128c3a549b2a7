// What a display must do for the window: show a modal dialog, pick a file, show the About
// window, open a document or address with the desktop, repaint when the window changed, and
// tell a stop request.
// The Qt view, digin-cli and tests implement it.
#pragma once

#include <optional>
#include <string>

#include "ui/model/About.h"
#include "ui/model/MessageDialog.h"

namespace digin {

struct TFileDialog {
  std::string Filter;      // "Description (*.ext)|*.ext|All files (*.*)|*.*"
  std::string DefaultExt;  // ".ext", added to a name given without one
};

class TOperatorDisplay {
 public:
  virtual ~TOperatorDisplay() = default;
  // Shows the dialog until one of its buttons is clicked (which sets its ModalResult, and
  // runs on the main thread); returns that result.
  virtual TModalResult ShowModalDialog(TFrmMessageDialog& dialog) = 0;
  // The chosen file, or none when the operator cancelled.
  virtual std::optional<std::string> OpenFileDialog(const TFileDialog& dialog) = 0;
  virtual std::optional<std::string> SaveFileDialog(const TFileDialog& dialog) = 0;
  // Shows the About window modally until it is closed.
  virtual void ShowAbout(TAboutForm& about) = 0;
  // Opens a file or web address with the desktop's program for it; the outcome is not
  // checked. By default the platform's opener.
  virtual void OpenWithShell(const std::string& Target);
  // The window's model changed; a view repaints at its own pace.
  virtual void ModelChanged() {}
  // The window asks to be closed (the program ends).
  virtual void CloseWindow() {}
  // True once the operator asked the running operation to stop (digin-cli: Ctrl-C). The
  // engine looks at it between commands.
  virtual bool StopRequested() { return false; }
};

}  // namespace digin
