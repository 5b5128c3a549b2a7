/*
 * Shows the form model as a frameless modal dialog of fixed size. The constructor copies texts,
 * colours and places from the model into the widgets once, and presses go back to the model's own
 * handlers. Both the button and Escape end in Close(), which lets the model decide whether the
 * dialog ends. The view keeps a reference to the model, so the model must outlive it.
 */
#include "ui/qt/AboutView.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "ui/qt/ControlViews.h"
#include "ui/qt/Logo.h"
#include "ui/qt/MainThreadBridge.h"
#include "ui/qt/MessageDialogView.h"
#include "ui/qt/Style.h"

namespace digin::qt {

namespace {
constexpr int kCloseWidth = 80;
constexpr int kCloseHeight = 24;
}  // namespace

void TLinkLabel::mouseReleaseEvent(QMouseEvent* event) {
  // The release must fall inside the label, so dragging off it before letting go cancels the
  // click.
  if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) &&
      OnClick) {
    OnClick();
    return;
  }
  QLabel::mouseReleaseEvent(event);
}

void TLinkLabel::keyPressEvent(QKeyEvent* event) {
  const int key = event->key();
  // Returning without the base call keeps the key from the dialog, where Enter would press the
  // default Close button.
  if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Space) && OnClick) {
    OnClick();
    return;
  }
  QLabel::keyPressEvent(event);
}

// The widgets are members and children of the dialog at once. Members are destroyed before the
// QDialog base and leave its child list, so Qt does not delete them a second time.
TAboutView::TAboutView(TAboutForm& model, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::FramelessWindowHint),
      FModel(model),
      FBrand(this),
      FProduct(this),
      FUrl(this),
      FSoftwareVersion(this),
      FNewVersionAvailable(this),
      FClose(this) {
  setObjectName(QStringLiteral("AboutForm"));
  StyleWindow(*this);
  setFixedSize(TAboutForm::kClientWidth, TAboutForm::kClientHeight);
  setWindowTitle(ToQt(model.lblProduct.Text()));

  const struct {
    QLabel& Widget;
    TLabel& Model;
    const char* Name;
  } labels[] = {{FBrand, model.lblBrand, "lblBrand"},
                {FProduct, model.lblProduct, "lblProduct"},
                {FUrl, model.lblUrl, "lblUrl"},
                {FSoftwareVersion, model.lblSoftwareVersion, "lblSoftwareVersion"},
                {FNewVersionAvailable, model.LblNewVersionAvailable, "LblNewVersionAvailable"}};
  for (const auto& l : labels) {
    l.Widget.setObjectName(QString::fromLatin1(l.Name));
    l.Widget.setTextFormat(Qt::PlainText);
    l.Widget.setWordWrap(false);
    RenderLabel(l.Widget, l.Model, true);
  }
  FUrl.setCursor(Qt::PointingHandCursor);
  FUrl.setFocusPolicy(Qt::TabFocus);
  FUrl.setToolTip(ToQt(model.lblUrl.Text()));
  FUrl.OnClick = [this] { FModel.lblUrlClick(); };

  FClose.setObjectName(QStringLiteral("bClose"));
  FClose.resize(kCloseWidth, kCloseHeight);
  RenderButton(FClose, model.bClose);
  FClose.setDefault(true);
  connect(&FClose, &QPushButton::clicked, this, [this] { Close(); });
}

void TAboutView::Close() {
  FModel.bClose.Click();
  // The model's result becomes the dialog's result code; as long as it is None the window stays
  // open.
  if (FModel.ModalResult != TModalResult::None) done(static_cast<int>(FModel.ModalResult));
}

// QDialog brings Escape here. The base is not called, as it would end the dialog without the
// model's button being clicked.
void TAboutView::reject() {
  Close();
}

void TAboutView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  PaintAboutPicture(painter, QRectF(rect()));
}

void ShowAboutWindow(TAboutForm& model, QWidget* parent) {
  TAboutView view(model, parent);
  CentreOnScreen(view);
  TMainThreadBridge::ExecModal(view);
}

}  // namespace digin::qt
