#include "ui/qt/MainWindow.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QResizeEvent>
#include <QScreen>

#include "ui/qt/AboutView.h"
#include "ui/qt/ControlViews.h"
#include "ui/qt/FileDialogs.h"
#include "ui/qt/Logo.h"
#include "ui/qt/MessageDialogView.h"
#include "ui/qt/Style.h"

namespace digin::qt {

namespace {
// Sizes of the window's design; places come from the model, which moves some controls.
constexpr int kAutoSize = 0;  // the label sizes itself to its text
constexpr int kRowHeight = 17;
constexpr int kRowLabelWidth = 65;
// The board's row captions end before the version labels at x 96 (81 wide, they touched them
// in a wider font).
constexpr int kBoardLabelWidth = 78;
// Between a caption and its value when a wider font pushes the value right.
constexpr int kCaptionGap = 4;
constexpr int kCheckBoxWidth = 192;
// Version labels reach to the Install box and to the progress bar: a version with a suffix,
// or in the wider fallback font, needs more than the first design's 89 and 80.
constexpr int kAttachedVersionWidth = 113;
constexpr int kOfferedVersionWidth = 100;
constexpr int kCheckBoxHeight = 19;
constexpr int kStaticRowY[] = {67, 83, 99};
constexpr const char* kRowNames[] = {"Controller", "DSP", "XMOS"};

// The log panel's place and its margins around the button and the log, as designed.
constexpr int kLogPanelX = 424;
constexpr int kLogPanelY = 32;
constexpr int kWindowMargin = 9;
constexpr int kLogInset = 16;
constexpr int kLogTop = 80;

constexpr std::uint16_t kKeyEnter = 13;
constexpr std::uint16_t kKeyBackspace = 8;

// The label's text cut short with "..." so that it ends before `end` (the whole text then in
// its tooltip): a button beside it keeps its room.
void FitBefore(QLabel& label, const std::string& text, int end) {
  const QString full = ToQtLines(text);
  const int room = std::max(0, end - label.x());
  const QString shown = label.fontMetrics().elidedText(full, Qt::ElideRight, room);
  if (label.text() != shown) label.setText(shown);
  label.setToolTip(shown == full ? QString() : full);
  label.resize(std::min(label.sizeHint().width(), room), label.height());
}

}  // namespace

TMainWindow::TMainWindow()
    : FMenuBar(this), FgbAttachedDevice(this), FgbVersionDatabase(this), FgbLog(this) {
  setObjectName(QStringLiteral("frmMain"));
  StyleWindow(*this);
  // A border that resizes, with the system menu, minimise, maximise and close.
  setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                 Qt::WindowSystemMenuHint | Qt::WindowMinMaxButtonsHint |
                 Qt::WindowCloseButtonHint);
  setMinimumSize(kMinimumWidth, kClientHeight);
  resize(kClientWidth, kClientHeight);
  setWindowIcon(AppIcon());
  FMenuBar.setObjectName(QStringLiteral("MainMenu"));
  FMenuBar.setGeometry(0, 0, kClientWidth, kMenuHeight);
  FMenuBar.setNativeMenuBar(false);
  BuildMenus();
  BuildAttachedDevicePanel();
  BuildVersionDatabasePanel();
  BuildLogPanel();
  OrderTabs();
  LayOut();
  // Key presses on the window go to the model, whichever of its controls has the focus.
  qApp->installEventFilter(this);
}

TMainWindow::~TMainWindow() {
  qApp->removeEventFilter(this);
}

void TMainWindow::Attach(TfrmMain* model) {
  FModel = model;
  FShownLogLines = 0;
  FLogView->clear();
  if (FModel) Render();
}

template <class TWidget>
TWidget& TMainWindow::Make(QWidget& parent, const char* name, int width, int height) {
  auto widget = std::make_unique<TWidget>(&parent);
  TWidget& made = *widget;
  made.setObjectName(QString::fromLatin1(name));
  if (width != kAutoSize) made.resize(width, height);
  FWidgets.push_back(std::move(widget));
  return made;
}

const QLabel* TMainWindow::StaticLabel(QWidget& parent, const char* text, int x, int y, int width,
                                       int height) {
  auto& label = Make<QLabel>(parent, "", width, height);
  label.setTextFormat(Qt::PlainText);
  label.setText(QString::fromLatin1(text));
  label.move(x, y);
  if (width == kAutoSize) label.adjustSize();
  return &label;
}

void TMainWindow::Label(QWidget& parent, TLabel TfrmMain::*control, const char* name, int width,
                        int height, bool bold, const QLabel* after) {
  auto& label = Make<QLabel>(parent, name, width, height);
  label.setTextFormat(Qt::PlainText);
  label.setProperty("bold", bold);
  const bool sizeToText = width == kAutoSize;
  FRenderers.push_back([&label, control, sizeToText, after](TfrmMain& m) {
    // A wider font than the layout's pushes the value right of its caption, not under it.
    const int minX = after ? after->geometry().right() + 1 + kCaptionGap : 0;
    // Measured only when the text changes: renders come with every step of a run.
    if (RenderLabel(label, m.*control, sizeToText, minX) && !sizeToText) FitTextToWidth(label);
  });
}

void TMainWindow::Button(QWidget& parent, TButton TfrmMain::*control, const char* name, int width,
                         int height) {
  auto& button = Make<QPushButton>(parent, name, width, height);
  button.setAutoDefault(false);
  FRenderers.push_back([&button, control](TfrmMain& m) { RenderButton(button, m.*control); });
  connect(&button, &QPushButton::clicked, this,
          [this, control] { Forward([control](TfrmMain& m) { (m.*control).Click(); }); });
}

void TMainWindow::CheckBox(QWidget& parent, TCheckBox TfrmMain::*control, const char* name,
                           const char* row) {
  auto& box = Make<TModelCheckBox>(parent, name, kCheckBoxWidth, kCheckBoxHeight);
  box.OnPress = [this, control] { Forward([control](TfrmMain& m) { (m.*control).Press(); }); };
  const QString rowName = QString::fromLatin1(row);
  FRenderers.push_back(
      [&box, control, rowName](TfrmMain& m) { RenderCheckBox(box, m.*control, rowName); });
}

void TMainWindow::ProgressBar(QWidget& parent, TProgressBar TfrmMain::*control, const char* name,
                              int width, int height, const char* accessibleName) {
  auto& bar = Make<QProgressBar>(parent, name, width, height);
  bar.setAccessibleName(QString::fromLatin1(accessibleName));
  bar.setTextVisible(false);
  bar.setRange(0, kProgressSteps);
  FRenderers.push_back([&bar, control](TfrmMain& m) { RenderProgressBar(bar, m.*control); });
}

void TMainWindow::Panel(QGroupBox& panel, TPanel TfrmMain::*control, const char* name, int width,
                        int height) {
  panel.setObjectName(QString::fromLatin1(name));
  panel.resize(width, height);
  FRenderers.push_back([&panel, control](TfrmMain& m) {
    const TPanel& model = m.*control;
    const QString title = WithoutMnemonic(model.Text());
    if (panel.title() != title) panel.setTitle(title);
    RenderPosition(panel, model);
    RenderState(panel, model);
  });
}

QMenu& TMainWindow::Menu(TMenuItem TfrmMain::*control, const char* name, char mnemonic) {
  QMenu& menu = *FMenuBar.addMenu(QString());
  menu.setObjectName(QString::fromLatin1(name));
  menu.menuAction()->setObjectName(QString::fromLatin1(name));
  FRenderers.push_back([&menu, control, mnemonic](TfrmMain& m) {
    RenderMenuItem(*menu.menuAction(), m.*control, mnemonic);
    menu.setAccessibleName(WithoutMnemonic((m.*control).Text()));
  });
  return menu;
}

void TMainWindow::MenuItem(QMenu& menu, TMenuItem TfrmMain::*control, const char* name,
                           char mnemonic) {
  QAction& action = *menu.addAction(QString());
  action.setObjectName(QString::fromLatin1(name));
  FRenderers.push_back(
      [&action, control, mnemonic](TfrmMain& m) { RenderMenuItem(action, m.*control, mnemonic); });
  connect(&action, &QAction::triggered, this,
          [this, control] { Forward([control](TfrmMain& m) { (m.*control).Click(); }); });
}

void TMainWindow::BuildMenus() {
  // Alt and a letter opens a menu (no two menus share one), a letter then picks an item.
  FMenuBar.setAccessibleName(QStringLiteral("Menu"));
  QMenu& file = Menu(&TfrmMain::miFile, "miFile", 'F');
  MenuItem(file, &TfrmMain::miImport, "miImport", 'I');
  MenuItem(file, &TfrmMain::miSaveLog, "miSaveLog", 'S');
  file.addSeparator();
  MenuItem(file, &TfrmMain::miExit, "miExit", 'x');

  QMenu& firmware = Menu(&TfrmMain::miFirmware, "miFirmware", 'i');
  MenuItem(firmware, &TfrmMain::miForceLocalDatabase, "miForceLocalDatabase", 'F');
  MenuItem(firmware, &TfrmMain::miSync, "miSync", 'y');
  firmware.addSeparator();
  MenuItem(firmware, &TfrmMain::miExportControllerFirmware, "miExportControllerFirmware", 'c');
  MenuItem(firmware, &TfrmMain::miExportDspFirmware, "miExportDspFirmware", 'D');
  MenuItem(firmware, &TfrmMain::miExportXmosFirmware, "miExportXmosFirmware", 'X');

  QMenu& tools = Menu(&TfrmMain::miTools, "miTools", 'T');
  MenuItem(tools, &TfrmMain::miSwitchToBootloader, "miSwitchToBootloader", 'B');
  MenuItem(tools, &TfrmMain::miSwitchToApplication, "miSwitchToApplication", 'A');
  MenuItem(tools, &TfrmMain::miUseDelay, "miUseDelay", 'D');

  QMenu& help = Menu(&TfrmMain::miHelpAndAbout, "miHelpAndAbout", 'H');
  MenuItem(help, &TfrmMain::miHelp, "miHelp", 'H');
  MenuItem(help, &TfrmMain::miLogLocation, "miLogLocation", 'W');
  help.addSeparator();
  MenuItem(help, &TfrmMain::miAbout, "miAbout", 'A');
}

void TMainWindow::BuildAttachedDevicePanel() {
  QGroupBox& p = FgbAttachedDevice;
  Panel(p, &TfrmMain::gbAttachedDevice, "gbAttachedDevice", 412, 161);
  const QLabel* status = StaticLabel(p, "Device status:", 16, 24, kAutoSize, 0);
  Label(p, &TfrmMain::lblDeviceStatus, "lblDeviceStatus", kAutoSize, 0, false, status);
  ProgressBar(p, &TfrmMain::pbCollectData, "pbCollectData", 89, 16, "Collecting data");
  Button(p, &TfrmMain::bSwitchToApplication, "bSwitchToApplication", 88, 22);
  const QLabel* bundle = StaticLabel(p, "Updatebundle version:", 16, 40, kAutoSize, 0);
  Label(p, &TfrmMain::LblAttachedBundleVersion, "LblAttachedBundleVersion", kAutoSize, 0, true,
        bundle);
  for (int row = 0; row < 3; ++row)
    StaticLabel(p, kRowNames[row], 16, kStaticRowY[row], kRowLabelWidth, kRowHeight);
  Label(p, &TfrmMain::LbAttachedPWMDACPIC, "LbAttachedPWMDACPIC", kBoardLabelWidth, kRowHeight,
        false);
  Label(p, &TfrmMain::LbAttachedPWMDACDSP, "LbAttachedPWMDACDSP", kBoardLabelWidth, kRowHeight,
        false);
  Label(p, &TfrmMain::LblAttachedController, "LblAttachedController", kAttachedVersionWidth,
        kRowHeight, true);
  Label(p, &TfrmMain::LblAttachedDSP, "LblAttachedDSP", kAttachedVersionWidth, kRowHeight, true);
  Label(p, &TfrmMain::LblAttachedXMOS, "LblAttachedXMOS", kAttachedVersionWidth, kRowHeight, true);
  Label(p, &TfrmMain::LblAttachedPWMDACPIC, "LblAttachedPWMDACPIC", kAttachedVersionWidth,
        kRowHeight, true);
  Label(p, &TfrmMain::LblAttachedPWMDACDSP, "LblAttachedPWMDACDSP", kAttachedVersionWidth,
        kRowHeight, true);
  CheckBox(p, &TfrmMain::cbPicInstall, "cbPicInstall", "Install controller");
  CheckBox(p, &TfrmMain::cbDspInstall, "cbDspInstall", "Install DSP");
  CheckBox(p, &TfrmMain::cbXmosInstall, "cbXmosInstall", "Install XMOS");
  CheckBox(p, &TfrmMain::cbPWMDACPicInstall, "cbPWMDACPicInstall", "Install PWM DAC controller");
  CheckBox(p, &TfrmMain::cbPWMDACDspInstall, "cbPWMDACDspInstall", "Install PWM DAC DSP");
}

void TMainWindow::BuildVersionDatabasePanel() {
  QGroupBox& p = FgbVersionDatabase;
  Panel(p, &TfrmMain::gbVersionDatabase, "gbVersionDatabase", 412, 165);
  const QLabel* origin = StaticLabel(p, "Origin update firmware:", 16, 24, kAutoSize, 0);
  Label(p, &TfrmMain::LblOriginFirmwareUpdate, "LblOriginFirmwareUpdate", kAutoSize, 0, false,
        origin);
  const QLabel* bundle = StaticLabel(p, "Updatebundle version:", 16, 40, kAutoSize, 0);
  Label(p, &TfrmMain::LblRemoteBundleVersion, "LblRemoteBundleVersion", kAutoSize, 0, false,
        bundle);
  Button(p, &TfrmMain::bInfoUpdate, "bInfoUpdate", 48, 22);
  // A long bundle line ("local database empty, server not reached") stops short of Info.
  auto* offeredBundle = findChild<QLabel*>(QStringLiteral("LblRemoteBundleVersion"));
  auto* info = findChild<QPushButton*>(QStringLiteral("bInfoUpdate"));
  FRenderers.push_back([offeredBundle, info](TfrmMain& m) {
    if (offeredBundle && info)
      FitBefore(*offeredBundle, m.LblRemoteBundleVersion.Text(), info->x() - kCaptionGap);
  });
  for (int row = 0; row < 3; ++row)
    StaticLabel(p, kRowNames[row], 16, kStaticRowY[row], kRowLabelWidth, kRowHeight);
  Label(p, &TfrmMain::LbRemotePWMDACPic, "LbRemotePWMDACPic", kBoardLabelWidth, kRowHeight, false);
  Label(p, &TfrmMain::LbRemotePWMDACdsp, "LbRemotePWMDACdsp", kBoardLabelWidth, kRowHeight, false);
  Label(p, &TfrmMain::LblRemoteDbController, "LblRemoteDbController", kOfferedVersionWidth,
        kRowHeight, true);
  Label(p, &TfrmMain::LblRemoteDbDSP, "LblRemoteDbDSP", kOfferedVersionWidth, kRowHeight, true);
  Label(p, &TfrmMain::LblRemoteDbXMOS, "LblRemoteDbXMOS", kOfferedVersionWidth, kRowHeight, true);
  Label(p, &TfrmMain::LblRemotePWMDACPic, "LblRemotePWMDACPic", kOfferedVersionWidth, kRowHeight,
        true);
  Label(p, &TfrmMain::LblRemotePWMDACdsp, "LblRemotePWMDACdsp", kOfferedVersionWidth, kRowHeight,
        true);
  ProgressBar(p, &TfrmMain::pbUpdate, "pbUpdate", 193, 16, "Progress");
}

void TMainWindow::BuildLogPanel() {
  QGroupBox& p = FgbLog;
  Panel(p, &TfrmMain::gbLog, "gbLog", 497, 329);
  Button(p, &TfrmMain::bUpdate, "bUpdate", 465, 33);
  FUpdateButton = findChild<QWidget*>(QStringLiteral("bUpdate"));
  const QLabel* log = StaticLabel(p, "Log:", 16, 64, kAutoSize, 0);
  Label(p, &TfrmMain::lblNotice, "lblNotice", kAutoSize, 0, true, log);
  Button(p, &TfrmMain::bStopAndClose, "bStopAndClose", 88, 22);
  // The notice and its button share the row above the log: the button keeps its whole text at
  // the panel's right edge, the notice is cut short before it (whole in its tooltip).
  auto* notice = findChild<QLabel*>(QStringLiteral("lblNotice"));
  auto* stop = findChild<QPushButton*>(QStringLiteral("bStopAndClose"));
  FRenderers.push_back([this, notice, stop](TfrmMain& m) {
    if (!notice || !stop || !FUpdateButton) return;
    const int right = FUpdateButton->geometry().right();
    int end = right;
    if (m.bStopAndClose.Visible()) {
      const int width = std::max(stop->sizeHint().width(), 88);
      // Above the log's top edge, not over it.
      stop->setGeometry(right + 1 - width, kLogTop - 2 - stop->height(), width, stop->height());
      end = stop->x() - kCaptionGap;
    }
    FitBefore(*notice, m.lblNotice.Text(), end);
  });
  auto& memo = Make<QPlainTextEdit>(p, "mmLog", 465, 233);
  FLogView = &memo;
  memo.setReadOnly(true);
  memo.setAccessibleName(QStringLiteral("Log"));
  // A click (or Tab) gives it the focus, so that the keyboard selects and Ctrl+C copies.
  memo.setFocusPolicy(Qt::StrongFocus);
  memo.setTabChangesFocus(true);
  memo.setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
  // Long lines (a path, an advice) wrap at the log's width: nothing hides to the right.
  memo.setLineWrapMode(QPlainTextEdit::WidgetWidth);
  memo.setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
  memo.setUndoRedoEnabled(false);
  FRenderers.push_back([this, &memo](TfrmMain& m) { RenderMemo(memo, m.mmLog, FShownLogLines); });
}

void TMainWindow::OrderTabs() {
  // The main action first, then the panels as they read, left to right and top down.
  QWidget* previous = nullptr;
  for (const char* name :
       {"bUpdate", "bSwitchToApplication", "cbPicInstall", "cbDspInstall", "cbXmosInstall",
        "cbPWMDACPicInstall", "cbPWMDACDspInstall", "bInfoUpdate", "mmLog"}) {
    QWidget* next = findChild<QWidget*>(QString::fromLatin1(name));
    if (previous && next) setTabOrder(previous, next);
    if (next) previous = next;
  }
}

void TMainWindow::LayOut() {
  FMenuBar.setGeometry(0, 0, width(), kMenuHeight);
  const int panelWidth = width() - kLogPanelX - kWindowMargin;
  const int panelHeight = height() - kLogPanelY - kWindowMargin;
  FgbLog.resize(panelWidth, panelHeight);
  const int inner = panelWidth - 2 * kLogInset;
  if (FUpdateButton) FUpdateButton->resize(inner, FUpdateButton->height());
  if (FLogView) FLogView->resize(inner, panelHeight - kLogTop - kLogInset);
}

void TMainWindow::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  LayOut();
  // What is fitted to the panel's width (the notice's row) follows it.
  ScheduleRender();
}

void TMainWindow::ShowOnScreen() {
  QScreen* screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
  const QRect area = screen ? screen->availableGeometry() : QRect();
  // The frame's size is known only once shown; leave room for a title bar and borders.
  constexpr int kFrameAllowance = 48;
  if (screen && (area.width() < kClientWidth + kFrameAllowance ||
                 area.height() < kClientHeight + kFrameAllowance)) {
    showMaximized();
    return;
  }
  CentreOnScreen(*this);
  show();
}

void TMainWindow::Render() {
  if (!FModel) return;
  const QString caption = ToQt(FModel->Caption);
  if (windowTitle() != caption) setWindowTitle(caption);
  for (const TRenderer& render : FRenderers) render(*FModel);
}

void TMainWindow::ScheduleRender() {
  if (FRenderPending) return;
  FRenderPending = true;
  QMetaObject::invokeMethod(
      this,
      [this] {
        FRenderPending = false;
        Render();
      },
      Qt::QueuedConnection);
}

void TMainWindow::Forward(const std::function<void(TfrmMain&)>& action) {
  if (!FModel) return;
  action(*FModel);
  // Also when the model refused: Qt may have changed a check mark on its own.
  ScheduleRender();
}

TModalResult TMainWindow::ShowModalDialog(TFrmMessageDialog& dialog) {
  return ShowMessageDialog(dialog, this);
}

std::optional<std::string> TMainWindow::OpenFileDialog(const TFileDialog& dialog) {
  return RunFileDialog(this, dialog, false);
}

std::optional<std::string> TMainWindow::SaveFileDialog(const TFileDialog& dialog) {
  return RunFileDialog(this, dialog, true);
}

void TMainWindow::ShowAbout(TAboutForm& about) {
  ShowAboutWindow(about, this);
}

void TMainWindow::ModelChanged() {
  ScheduleRender();
}

void TMainWindow::CloseWindow() {
  FCloseRequested = true;
  close();
}

void TMainWindow::closeEvent(QCloseEvent* event) {
  // The close box asks the model: it refuses during an update and the like, and stops a check
  // or a sync of the update server, closing the window through CloseWindow once it has ended.
  if (FCloseRequested || !FModel || FModel->CloseQuery()) {
    event->accept();
  } else {
    event->ignore();
    ScheduleRender();
  }
}

bool TMainWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
  auto* widget = static_cast<QWidget*>(watched);
  // A key event travels up from the focused widget; it counts once, where it starts.
  QWidget* first = QApplication::focusWidget() ? QApplication::focusWidget() : this;
  if (widget != first || widget->window() != this) return false;
  return KeyPressed(static_cast<const QKeyEvent&>(*event));
}

bool TMainWindow::KeyPressed(const QKeyEvent& event) {
  if (!FModel) return false;
  auto* button = qobject_cast<QAbstractButton*>(QApplication::focusWidget());
  switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      // Enter presses the focused button, unless it ends a typed word (the access word must
      // never start an update by the button that happens to have the focus).
      if (button && button->isEnabled() && !FModel->KeysTyped()) {
        button->click();
        return true;  // taken: the button has it
      }
      FModel->FormKeyDown(kKeyEnter, 0);
      break;
    case Qt::Key_Backspace:
      FModel->FormKeyDown(kKeyBackspace, 0);
      break;
    case Qt::Key_Space:
      if (button) return false;  // the button's own key: it presses it
      [[fallthrough]];
    default: {
      if (event.modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
        return false;
      for (const char32_t c : event.text().toUcs4()) {
        if (c >= 0x20 && c != 0x7F) FModel->FormKeyDown(0, c);
      }
      break;
    }
  }
  ScheduleRender();
  return false;  // the focused control sees the key too
}

}  // namespace digin::qt
