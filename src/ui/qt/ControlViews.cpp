#include "ui/qt/ControlViews.h"

#include <QAction>
#include <QColor>
#include <QFont>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyleOptionButton>
#include <QTextCursor>
#include <QVariant>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace digin::qt {

namespace {
// The colour a widget shows, kept on it so that its style sheet changes only with it.
constexpr const char* kColorProperty = "diginColor";
// A label's font size in pixels when its text needs a smaller one (0: the style's), and the
// style's size.
constexpr const char* kFontPxProperty = "diginFontPx";
constexpr const char* kBasePxProperty = "diginBasePx";
// Set on a widget whose focus the window keeps while a long operation blocks it.
constexpr const char* kHeldFocusProperty = "diginHeldFocus";
// Below this a version number is no longer read at a glance.
constexpr int kSmallestFitPx = 8;
}  // namespace

QString ToQt(const std::string& text) {
  return QString::fromStdString(text);
}

std::string FromQt(const QString& text) {
  return text.toStdString();
}

QString ToQtLines(const std::string& text) {
  QString out = ToQt(text);
  // The pair goes first: replacing single CRs first would turn each CR LF into two line breaks.
  // "a\r\nb\rc" becomes three lines.
  out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
  out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
  return out;
}

QString WithoutMnemonic(const std::string& text) {
  QString out = ToQt(text);
  // "R&D" becomes "R&&D", which the widget shows as "R&D".
  out.replace(QLatin1Char('&'), QStringLiteral("&&"));
  return out;
}

QString WithMnemonic(const std::string& text, char key) {
  QString out = WithoutMnemonic(text);
  if (key == 0) return out;
  // The letter as written first ("Export &XMOS", not "E&xport"), else in the other case.
  for (const Qt::CaseSensitivity cs : {Qt::CaseSensitive, Qt::CaseInsensitive}) {
    // Each '&' met here is the first of a doubled pair, so the search steps over both. The whole
    // text is tried in the key's own case before the other: for "Open log", 'O' gives "&Open log",
    // but 'o' gives "Open l&og".
    for (qsizetype i = 0; i < out.size(); ++i) {
      if (out[i] == QLatin1Char('&')) {
        ++i;  // an escaped '&'
      } else if (QString::compare(QString(out[i]), QString(QLatin1Char(key)), cs) == 0) {
        out.insert(i, QLatin1Char('&'));
        return out;
      }
    }
  }
  return out;
}

// Qt calls this for a mouse click and for the Space key alike, so both reach OnPress.
void TModelCheckBox::nextCheckState() {
  if (OnPress) OnPress();
}

void TModelCheckBox::paintEvent(QPaintEvent* event) {
  QCheckBox::paintEvent(event);
  if (!isChecked()) return;
  QStyleOptionButton option;
  initStyleOption(&option);
  // The style is asked for the indicator's place, so the tick follows the box wherever the style
  // puts it and whatever its size.
  const QRectF box = style()->subElementRect(QStyle::SE_CheckBoxIndicator, &option, this);
  // In logical pixels: sharp at every scale factor.
  QPainterPath tick;
  tick.moveTo(box.left() + box.width() * 0.20, box.top() + box.height() * 0.52);
  tick.lineTo(box.left() + box.width() * 0.42, box.top() + box.height() * 0.74);
  tick.lineTo(box.left() + box.width() * 0.80, box.top() + box.height() * 0.28);
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ink = isEnabled() ? QColor(0x00, 0x00, 0x00) : QColor(0xf0, 0xf0, 0xf0);
  // The stroke is a sixth of the box, but at least 1.5: a box 12 wide gets 2, one 6 wide gets 1.5
  // instead of 1.
  painter.setPen(
      QPen(ink, std::max(1.5, box.width() / 6.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
  painter.drawPath(tick);
}

void RenderState(QWidget& widget, const TControl& control) {
  if (widget.isHidden() == control.Visible()) widget.setHidden(!control.Visible());
  const bool enabled = control.IsEnabled();
  if (widget.isEnabled() != enabled) {
    if (!enabled && control.Blocked() && widget.window()->focusWidget() == &widget) {
      // Qt would hand the focus on to the next control, so that the next Enter presses that
      // one ("Info" after "Update!"): nothing has the focus until the block has ended.
      widget.clearFocus();
      widget.setProperty(kHeldFocusProperty, true);
    }
    widget.setEnabled(enabled);
  }
  // The block has ended: the focus comes back, unless the control's own state disables it.
  if (!control.Blocked() && widget.property(kHeldFocusProperty).toBool()) {
    widget.setProperty(kHeldFocusProperty, false);
    if (enabled && widget.isVisible()) widget.setFocus(Qt::OtherFocusReason);
  }
}

namespace {
// A widget's own style sheet: its colour and a smaller font where its text needs one.
void RenderOwnSheet(QWidget& widget) {
  // setStyleSheet replaces the whole sheet, so it is rebuilt from both properties; writing the
  // colour alone would lose a fitted font. name() gives "#rrggbb", so the alpha of the colour has
  // no effect.
  QString sheet;
  if (const QVariant color = widget.property(kColorProperty);
      color.isValid() && color.toUInt() != kColorDefault)
    sheet += QStringLiteral("color: %1;").arg(QColor::fromRgba(color.toUInt()).name());
  if (const int px = widget.property(kFontPxProperty).toInt(); px > 0)
    sheet += QStringLiteral("font-size: %1px;").arg(px);
  if (widget.styleSheet() != sheet) widget.setStyleSheet(sheet);
}
}  // namespace

void RenderColor(QWidget& widget, TAlphaColor color) {
  const QVariant shown = widget.property(kColorProperty);
  // A widget without the property was never coloured and counts as default. Going back to the
  // default later does store it, and the rebuilt sheet then has no colour rule.
  if (shown.isValid() ? shown.toUInt() == color : color == kColorDefault) return;
  widget.setProperty(kColorProperty, static_cast<unsigned>(color));
  RenderOwnSheet(widget);
}

void FitTextToWidth(QLabel& label) {
  // A font from the style sheet reaches label.font() only when the label is polished; without this
  // the wrong base size could be stored for good.
  label.ensurePolished();
  QVariant base = label.property(kBasePxProperty);
  if (!base.isValid()) {  // the style's size, before any of ours
    base = label.font().pixelSize();
    label.setProperty(kBasePxProperty, base);
  }
  const int basePx = base.toInt();
  // pixelSize() is -1 for a font set in points; such a label is left as it is.
  if (basePx <= 0) return;
  QFont font = label.font();
  int px = basePx;
  // With a base of 13 and a text that first fits at 11, the loop tries 13 and 12 and stops at 11.
  // It ends at kSmallestFitPx without measuring, so a very long text can still be cut there.
  for (; px > kSmallestFitPx; --px) {
    font.setPixelSize(px);
    if (QFontMetrics(font).horizontalAdvance(label.text()) <= label.contentsRect().width()) break;
  }
  // 0 stands for the style's size, so RenderOwnSheet leaves the font rule out once the text fits
  // again.
  const int wanted = px == basePx ? 0 : px;
  if (label.property(kFontPxProperty).toInt() == wanted) return;
  label.setProperty(kFontPxProperty, wanted);
  RenderOwnSheet(label);
}

void RenderPosition(QWidget& widget, const TControl& control, int minX) {
  // With X 40 and minX 52 the widget stands at 52; with minX 30 it stays at 40.
  const int x = std::max(control.X(), minX);
  if (widget.x() != x || widget.y() != control.Y()) widget.move(x, control.Y());
}

bool RenderLabel(QLabel& label, const TControl& control, bool sizeToText, int minX) {
  const QString text = ToQtLines(control.Text());
  const bool changed = label.text() != text;
  if (changed) {
    label.setText(text);
    // The size follows a new text only; a change of font alone leaves it as it was.
    if (sizeToText) label.adjustSize();
  }
  RenderColor(label, control.Color());
  RenderPosition(label, control, minX);
  RenderState(label, control);
  return changed;
}

void RenderButton(QPushButton& button, const TClickable& control) {
  const QString text = WithoutMnemonic(control.Text());
  if (button.text() != text) button.setText(text);
  RenderColor(button, control.Color());
  RenderPosition(button, control);
  RenderState(button, control);
}

void RenderCheckBox(TModelCheckBox& box, const TCheckBox& control, const QString& row) {
  const QString text = WithoutMnemonic(control.Text());
  if (box.text() != text) {
    box.setText(text);
    // The name is set together with a new text, so another `row` with the same text is not taken
    // up. It uses the plain text, as a doubled '&' is meant for the widget's caption only.
    if (!row.isEmpty()) box.setAccessibleName(row + QStringLiteral(": ") + ToQt(control.Text()));
  }
  // setChecked() does not go through nextCheckState(), so showing the model's state does not come
  // back to it as a press.
  if (box.isChecked() != control.IsChecked()) box.setChecked(control.IsChecked());
  RenderColor(box, control.Color());
  RenderPosition(box, control);
  RenderState(box, control);
}

void RenderProgressBar(QProgressBar& bar, const TProgressBar& control) {
  // What the bar stands for, then its percent ("controller 42 %"); none without a name.
  const bool named = !control.Text().empty();
  if (bar.isTextVisible() != named) bar.setTextVisible(named);
  if (named) {
    const QString format = ToQt(control.Text()) + QStringLiteral(" %p %");
    if (bar.format() != format) bar.setFormat(format);
  }
  const double span = control.Max() - control.Min();
  // An empty or reversed range shows as 0, and so does a share that is not finite, since clamp
  // cannot bring NaN into range. From 0 to 200, a value of 50 gives 0.25, thus step 2500 and "25
  // %".
  double share = span > 0 ? (control.Value() - control.Min()) / span : 0;
  share = std::isfinite(share) ? std::clamp(share, 0.0, 1.0) : 0;
  const int value = static_cast<int>(std::lround(share * kProgressSteps));
  // The range comes before the value: a new bar ends at 100, and QProgressBar ignores a value
  // outside its range.
  if (bar.maximum() != kProgressSteps) bar.setRange(0, kProgressSteps);
  if (bar.value() != value) bar.setValue(value);
  RenderPosition(bar, control);
  RenderState(bar, control);
}

void RenderMenuItem(QAction& action, const TClickable& control, char mnemonic) {
  const QString text = WithMnemonic(control.Text(), mnemonic);
  if (action.text() != text) action.setText(text);
  // Settled before the mark, which is compared only on a checkable action.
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
    if (memo.textCursor().hasSelection()) {
      // The operator's selection stays, to be copied; the newest line still comes into view.
      memo.verticalScrollBar()->setValue(memo.verticalScrollBar()->maximum());
    } else {
      // The caret to the start of the last line, so that the newest line is in view.
      QTextCursor cursor = memo.textCursor();
      cursor.movePosition(QTextCursor::End);
      // From the end of a long unwrapped line, ensureCursorVisible() would scroll the view
      // sideways.
      cursor.movePosition(QTextCursor::StartOfBlock);
      memo.setTextCursor(cursor);
      memo.ensureCursorVisible();
    }
  }
  RenderPosition(memo, control);
  RenderState(memo, control);
}

}  // namespace digin::qt
