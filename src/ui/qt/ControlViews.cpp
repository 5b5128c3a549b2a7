#include "ui/qt/ControlViews.h"

#include <QAction>
#include <QColor>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTextCursor>
#include <QVariant>
#include <QWidget>
#include <cmath>

namespace digin::qt {

namespace {
// The colour a widget shows, kept on it so that its style sheet changes only with it.
constexpr const char* kColorProperty = "diginColor";
}  // namespace

QString ToQt(const std::string& text) {
  return QString::fromStdString(text);
}

std::string FromQt(const QString& text) {
  return text.toStdString();
}

QString ToQtLines(const std::string& text) {
  QString out = ToQt(text);
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return out;
}

QString WithoutMnemonic(const std::string& text) {
  QString out = ToQt(text);
  out.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return out;
}

void TModelCheckBox::nextCheckState() {
  if (OnPress) OnPress();
}

void RenderState(QWidget& widget, const TControl& control) {
  if (widget.isHidden() == control.Visible()) widget.setHidden(!control.Visible());
  if (widget.isEnabled() != control.IsEnabled()) widget.setEnabled(control.IsEnabled());
}

void RenderColor(QWidget& widget, TAlphaColor color) {
  const QVariant shown = widget.property(kColorProperty);
  if (shown.isValid() ? shown.toUInt() == color : color == kColorDefault) return;
  widget.setProperty(kColorProperty, static_cast<unsigned>(color));
  widget.setStyleSheet(color == kColorDefault
                           ? QString()
                           : QStringLiteral("color: %1;").arg(QColor::fromRgba(color).name()));
}

void RenderPosition(QWidget& widget, const TControl& control) {
  if (widget.x() != control.X() || widget.y() != control.Y()) widget.move(control.X(), control.Y());
}

void RenderLabel(QLabel& label, const TControl& control, bool sizeToText) {
  const QString text = ToQtLines(control.Text());
  if (label.text() != text) {
    label.setText(text);
    if (sizeToText) label.adjustSize();
  }
  RenderColor(label, control.Color());
  RenderPosition(label, control);
  RenderState(label, control);
}

void RenderButton(QPushButton& button, const TClickable& control) {
  const QString text = WithoutMnemonic(control.Text());
  if (button.text() != text) button.setText(text);
  RenderColor(button, control.Color());
  RenderPosition(button, control);
  RenderState(button, control);
}

void RenderCheckBox(TModelCheckBox& box, const TCheckBox& control) {
  const QString text = WithoutMnemonic(control.Text());
  if (box.text() != text) box.setText(text);
  if (box.isChecked() != control.IsChecked()) box.setChecked(control.IsChecked());
  RenderColor(box, control.Color());
  RenderPosition(box, control);
  RenderState(box, control);
}

void RenderProgressBar(QProgressBar& bar, const TProgressBar& control) {
  const double span = control.Max() - control.Min();
  double share = span > 0 ? (control.Value() - control.Min()) / span : 0;
  share = std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0;
  const int value = static_cast<int>(std::lround(share * kProgressSteps));
  if (bar.maximum() != kProgressSteps) bar.setRange(0, kProgressSteps);
  if (bar.value() != value) bar.setValue(value);
  RenderPosition(bar, control);
  RenderState(bar, control);
}

void RenderMenuItem(QAction& action, const TClickable& control) {
  const QString text = WithoutMnemonic(control.Text());
  if (action.text() != text) action.setText(text);
  if (action.isCheckable() != control.AutoCheck) action.setCheckable(control.AutoCheck);
  if (action.isCheckable() && action.isChecked() != control.Checked())
    action.setChecked(control.Checked());
  if (action.isVisible() != control.Visible()) action.setVisible(control.Visible());
  if (action.isEnabled() != control.IsEnabled()) action.setEnabled(control.IsEnabled());
}

void RenderMemo(QPlainTextEdit& memo, const TMemo& control, std::size_t& shownLines) {
  const auto& lines = control.Lines();
  if (shownLines > lines.size()) {  // a model that starts anew
    memo.clear();
    shownLines = 0;
  }
  if (shownLines < lines.size()) {
    for (; shownLines < lines.size(); ++shownLines)
      memo.appendPlainText(ToQtLines(lines[shownLines]));
    // The caret to the start of the last line, so that the newest line is in view.
    QTextCursor cursor = memo.textCursor();
    cursor.movePosition(QTextCursor::End);
    cursor.movePosition(QTextCursor::StartOfBlock);
    memo.setTextCursor(cursor);
    memo.ensureCursorVisible();
  }
  RenderPosition(memo, control);
  RenderState(memo, control);
}

}  // namespace digin::qt
