// The main window as Qt widgets: the menus and the three panels at the places and sizes of
// the window's design (the log panel takes what a larger window adds), rendered from the model
// (ui/model/MainForm.h) whenever it tells of a change, with the operator's clicks, presses, keys
// and the close box forwarded to it. It is also the model's display: the message dialog, the About
// window and the file dialogs.
#pragma once

#include <QGroupBox>
#include <QMenuBar>
#include <QWidget>
#include <cstddef>
#include <functional>
#include <memory>
#include <vector>

#include "ui/model/MainForm.h"
#include "ui/model/OperatorDisplay.h"

class QLabel;
class QMenu;
class QPlainTextEdit;

namespace digin::qt {

class TMainWindow : public QWidget, public TOperatorDisplay {
 public:
  static constexpr int kClientWidth = 930;
  static constexpr int kClientHeight = 370;
  static constexpr int kMenuHeight = 24;
  // The smallest window: the two version panels whole, a narrower log beside them (so that
  // the window fits a 1600 pixel wide screen at 200 % scale).
  static constexpr int kMinimumWidth = 772;

  // The widgets, without a model yet: build the model with this window as its display, then
  // attach it.
  TMainWindow();
  ~TMainWindow() override;
  TMainWindow(const TMainWindow&) = delete;
  TMainWindow& operator=(const TMainWindow&) = delete;

  // Renders the model from now on and forwards input to it; null before the model goes.
  void Attach(TfrmMain* model);
  // Renders every control now (changes of the model are rendered on their own, coalesced).
  void Render();
  // Shows the window at the design's size in the middle of its screen, or maximised where
  // that size does not fit the screen (a small screen, or a large scale).
  void ShowOnScreen();

  // --- the model's display ---
  TModalResult ShowModalDialog(TFrmMessageDialog& dialog) override;
  std::optional<std::string> OpenFileDialog(const TFileDialog& dialog) override;
  std::optional<std::string> SaveFileDialog(const TFileDialog& dialog) override;
  void ShowAbout(TAboutForm& about) override;
  void ModelChanged() override;
  void CloseWindow() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  using TRenderer = std::function<void(TfrmMain&)>;

  template <class TWidget>
  TWidget& Make(QWidget& parent, const char* name, int width, int height);
  const QLabel* StaticLabel(QWidget& parent, const char* text, int x, int y, int width, int height);
  // `after`: the caption the label stands after on its row, if any.
  void Label(QWidget& parent, TLabel TfrmMain::*control, const char* name, int width, int height,
             bool bold, const QLabel* after = nullptr);
  void Button(QWidget& parent, TButton TfrmMain::*control, const char* name, int width, int height);
  void CheckBox(QWidget& parent, TCheckBox TfrmMain::*control, const char* name, const char* row);
  void ProgressBar(QWidget& parent, TProgressBar TfrmMain::*control, const char* name, int width,
                   int height, const char* accessibleName);
  void Panel(QGroupBox& panel, TPanel TfrmMain::*control, const char* name, int width, int height);
  QMenu& Menu(TMenuItem TfrmMain::*control, const char* name, char mnemonic);
  void MenuItem(QMenu& menu, TMenuItem TfrmMain::*control, const char* name, char mnemonic);

  void BuildMenus();
  void BuildAttachedDevicePanel();
  void BuildVersionDatabasePanel();
  void BuildLogPanel();
  void OrderTabs();
  // The menu bar across the window; the log panel, its button and the log take the room
  // right of the version panels.
  void LayOut();
  // Runs an operator's action on the model (if there is one) and renders what it changed.
  void Forward(const std::function<void(TfrmMain&)>& action);
  void ScheduleRender();
  // The key to the model (the access word); true when it was taken here for good.
  bool KeyPressed(const QKeyEvent& event);

  TfrmMain* FModel = nullptr;
  bool FRenderPending = false;
  bool FCloseRequested = false;
  std::size_t FShownLogLines = 0;
  QPlainTextEdit* FLogView = nullptr;
  QWidget* FUpdateButton = nullptr;
  std::vector<TRenderer> FRenderers;

  QMenuBar FMenuBar;
  QGroupBox FgbAttachedDevice;
  QGroupBox FgbVersionDatabase;
  QGroupBox FgbLog;
  // The controls inside the panels; declared after them, so they go first.
  std::vector<std::unique_ptr<QWidget>> FWidgets;
};

}  // namespace digin::qt
