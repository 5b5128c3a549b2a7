#include "ui/qt/MessageDialogView.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <algorithm>
#include <memory>

#include "ui/qt/ControlViews.h"
#include "ui/qt/MainThreadBridge.h"
#include "ui/qt/Style.h"

namespace digin::qt {

namespace {
constexpr int kLabelWidth = 411;
constexpr int kTitleHeight = 25;
constexpr int kInfoHeight = 97;
constexpr int kButtonHeight = 24;
constexpr int kIconSize = 26;
}  // namespace

TMessageDialogView::TMessageDialogView(TFrmMessageDialog& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::MSWindowsFixedSizeDialogHint),
      FModel(model),
      FTitle(this),
      FIcon(this),
      FInfoArea(this),
      FOk(this),
      FNo(this),
      FCancel(this) {
  setObjectName(QStringLiteral("FrmMessageDialog"));
  StyleWindow(*this);
  setFixedSize(TFrmMessageDialog::kClientWidth, TFrmMessageDialog::kClientHeight);
  setWindowTitle(ToQt(model.Caption));

  FTitle.setObjectName(QStringLiteral("lblTitle"));
  FTitle.setTextFormat(Qt::PlainText);
  FTitle.setAlignment(Qt::AlignCenter);
  FTitle.setGeometry(model.lblTitle.X(), model.lblTitle.Y(), kLabelWidth, kTitleHeight);
  RenderLabel(FTitle, model.lblTitle, false);
  // An error is told apart at a glance: the desktop's error icon before its heading.
  FIcon.setObjectName(QStringLiteral("imgIcon"));
  FIcon.setGeometry(model.lblTitle.X(), model.lblTitle.Y() - 2, kIconSize, kIconSize);
  if (model.Kind == TMessageKind::Error) {
    FIcon.setPixmap(style()->standardIcon(QStyle::SP_MessageBoxCritical).pixmap(kIconSize));
    FIcon.setAccessibleName(QStringLiteral("Error"));
  }
  FIcon.setVisible(model.Kind == TMessageKind::Error);

  // The design's size is the smallest: a longer text (a verdict of five processors) makes
  // the dialog taller, up to most of the screen; only beyond that does the text scroll.
  auto info = std::make_unique<QLabel>();
  FInfo = info.get();
  FInfo->setObjectName(QStringLiteral("LblInfo"));
  FInfo->setTextFormat(Qt::PlainText);
  FInfo->setWordWrap(true);
  FInfo->setTextInteractionFlags(Qt::TextSelectableByMouse);
  FInfo->setAlignment(model.InfoAlign == TTextAlign::Center ? Qt::AlignCenter
                                                            : Qt::AlignLeft | Qt::AlignTop);
  RenderLabel(*FInfo, model.LblInfo, false);
  FInfo->move(0, 0);
  FInfoArea.setWidget(info.release());  // the area owns it from here
  FInfoArea.setWidgetResizable(true);
  FInfoArea.setFrameShape(QFrame::NoFrame);
  FInfoArea.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  FInfoArea.setFocusPolicy(Qt::NoFocus);
  const int extra = ExtraInfoHeight(*FInfo, parent);
  setFixedSize(TFrmMessageDialog::kClientWidth, TFrmMessageDialog::kClientHeight + extra);
  FInfoArea.setGeometry(model.LblInfo.X(), model.LblInfo.Y(), kLabelWidth, kInfoHeight + extra);
  FInfo->setAccessibleName(QStringLiteral("Message"));
  FTitle.setAccessibleName(QStringLiteral("Heading"));

  const struct {
    QPushButton& Widget;
    TButton& Model;
    const char* Name;
  } buttons[] = {
      {FOk, model.bOk, "bOk"}, {FNo, model.bNo, "bNo"}, {FCancel, model.bCancel, "bCancel"}};
  for (const auto& b : buttons) {
    b.Widget.setObjectName(QString::fromLatin1(b.Name));
    b.Widget.resize(TFrmMessageDialog::kButtonWidth, kButtonHeight);
    b.Widget.setAutoDefault(false);
    RenderButton(b.Widget, b.Model);
    b.Widget.move(b.Widget.x(), b.Widget.y() + extra);  // below the grown text
    TButton& pressed = b.Model;
    connect(&b.Widget, &QPushButton::clicked, this, [this, &pressed] { Press(pressed); });
  }
  // Enter presses the first visible button, as the dialog's own default.
  for (const auto& b : buttons) {
    if (b.Model.Visible()) {
      b.Widget.setDefault(true);
      b.Widget.setFocus();
      break;
    }
  }
}

int TMessageDialogView::ExtraInfoHeight(QLabel& info, QWidget* parent) {
  info.ensurePolished();  // the style sheet's font, which the height depends on
  // Measured as if the vertical scroll bar took its share of the width, so the estimate errs
  // towards too tall rather than too short.
  const int needed =
      info.heightForWidth(kLabelWidth - FInfoArea.verticalScrollBar()->sizeHint().width());
  const QWidget* anchor = parent ? parent->window() : nullptr;
  const QScreen* screen =
      anchor && anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
  const int most = screen ? screen->availableGeometry().height() * 9 / 10 : 600;
  // Never below 0, because std::clamp needs its upper bound to be at least the lower one.
  const int room = std::max(0, most - TFrmMessageDialog::kClientHeight);
  // A text needing 150 pixels gives 150 - 97 = 53 extra, if the screen has that room; one needing
  // 80 gives 0, so the design's height stays.
  return std::clamp(needed - kInfoHeight, 0, room);
}

QPushButton& TMessageDialogView::ButtonOf(const TButton& button) {
  // Matched by address, so the argument has to be the model's own button, not a copy; anything but
  // bNo and bCancel gives FOk.
  return &button == &FModel.bNo ? FNo : &button == &FModel.bCancel ? FCancel : FOk;
}

void TMessageDialogView::Press(TButton& button) {
  button.Click();
  // A click that leaves the result at None keeps the dialog open.
  if (FModel.ModalResult != TModalResult::None) done(static_cast<int>(FModel.ModalResult));
}

TButton* TMessageDialogView::EscapeButton() {
  // Cancel, else No; a dialog that only informs is acknowledged.
  for (TButton* button : {&FModel.bCancel, &FModel.bNo, &FModel.bOk})
    if (button->Visible() && button->IsEnabled()) return button;
  return nullptr;
}

void TMessageDialogView::reject() {
  // QDialog's own reject is not called: with no button both visible and enabled, Escape does
  // nothing.
  if (TButton* button = EscapeButton()) Press(*button);
}

void TMessageDialogView::closeEvent(QCloseEvent* event) {
  // Once a result is set the event stays accepted and the window may close.
  if (FModel.ModalResult == TModalResult::None) {
    event->ignore();
    reject();  // as Escape: the dialog's own answer, never a result of its own
  }
}

TModalResult ShowMessageDialog(TFrmMessageDialog& model, QWidget* parent) {
  TMessageDialogView view(model, parent);
  CentreOnScreen(view);
  TMainThreadBridge::ExecModal(view);
  // Taken from the model, not from exec's return value.
  return model.ModalResult;
}

void CentreOnScreen(QWidget& window) {
  const QWidget* anchor = window.parentWidget() ? window.parentWidget()->window() : nullptr;
  QScreen* screen =
      anchor && anchor->screen() ? anchor->screen() : QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  // Halves are taken from the window's present size, so it must be final before this call.
  window.move(area.center() - QPoint(window.width() / 2, window.height() / 2));
}

}  // namespace digin::qt
