// What a display must do for the window: show a modal dialog, pick a file, show the About
// window, open a document or address with the desktop, repaint when the window changed, and
// tell a stop request.
// The Qt view, digin-cli and tests implement it.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "ui/model/About.h"
#include "ui/model/MessageDialog.h"

namespace digin {

struct TFileDialog {
  std::string Filter;      // "Description (*.ext)|*.ext|All files (*.*)|*.*"
  std::string DefaultExt;  // ".ext", added to a name given without one
  std::string Title;       // the dialog's title; empty: the view's own
  std::string FileName;    // the name it suggests; empty: none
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
  // Opens a file or web address with the desktop's program for it; false when no opener is
  // there. An opener that fails later runs Failed on the main thread. By default the
  // platform's opener.
  virtual bool OpenWithShell(const std::string& Target, std::function<void()> Failed = {});
  // The window's model changed; a view repaints at its own pace.
  virtual void ModelChanged() {}
  // The window asks to be closed (the program ends).
  virtual void CloseWindow() {}
  // True once the operator asked the running operation to stop (digin-cli: Ctrl-C). The
  // engine looks at it between commands.
  virtual bool StopRequested() { return false; }
};

// The message's start when the desktop cannot open a document or an address; a line break
// and the target follow.
inline constexpr const char* kNoOpenerText =
    "The desktop could not open it (xdg-open, of the package xdg-utils, is missing or has no "
    "program for it). It is here:";

// Opens the target with the desktop; when there is no opener, or it fails, an error dialog
// with this title names the target, so that the operator can open it by hand. The display
// must outlive a failure that comes later (the window's does: it lives as long as the loop).
void OpenOrShowWhere(TOperatorDisplay& Display, const std::string& Target,
                     const std::string& Title);

}  // namespace digin
