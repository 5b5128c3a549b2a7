// How one control of the model shows as one Qt widget: text, visible, usable, checked,
// colour, place, range and value, and the log view's lines. Each function sets only what
// differs, so a render of the whole window costs little when little changed.
#pragma once

#include <QCheckBox>
#include <QString>
#include <cstddef>
#include <functional>
#include <string>

#include "ui/model/Controls.h"

class QAction;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QWidget;

namespace digin::qt {

// Text of the model (UTF-8) for Qt, and back.
QString ToQt(const std::string& text);
std::string FromQt(const QString& text);
// A text with its line breaks as Qt shows them (the model ends lines with CR).
QString ToQtLines(const std::string& text);
// A text for a widget that reads '&' as a mnemonic (buttons, menus, panel captions): '&'
// shows as itself.
QString WithoutMnemonic(const std::string& text);
// The same with Alt+key marked: '&' before the first letter `key`, in its case when the text
// has it so, else in the other; no mark when the text has none, or key is 0.
QString WithMnemonic(const std::string& text, char key);

// A check box whose operator's press goes to the model (mouse-down event, then the flip)
// instead of flipping on its own; the model's state shows at the next render. A ticked box
// shows a tick, not only a fill: the boxes are disabled outside super-user mode, and a
// dimmed fill alone does not tell ticked from unticked.
class TModelCheckBox : public QCheckBox {
 public:
  using QCheckBox::QCheckBox;
  std::function<void()> OnPress;

 protected:
  void nextCheckState() override;
  void paintEvent(QPaintEvent* event) override;
};

// Visible and usable, as every control has them. A control blocked while it has the focus
// keeps it: the window's focus is nowhere until the block ends, then back on the control.
void RenderState(QWidget& widget, const TControl& control);
// The text colour; kColorDefault leaves the style's.
void RenderColor(QWidget& widget, TAlphaColor color);
// A label of fixed width whose text would be cut: a smaller font, down to a readable least,
// until it fits (a version number with a suffix, or a wider fallback font); the style's size
// again once it fits.
void FitTextToWidth(QLabel& label);
// Place (model units are the window's logical pixels); never left of minX, where the text
// before it ends in a wider font.
void RenderPosition(QWidget& widget, const TControl& control, int minX = 0);

// A label: text, and its size when it sizes itself to its text.
// True when its text changed.
bool RenderLabel(QLabel& label, const TControl& control, bool sizeToText, int minX = 0);
void RenderButton(QPushButton& button, const TClickable& control);
// A screen reader hears `row` before the box's text ("Controller: Update with: ...").
void RenderCheckBox(TModelCheckBox& box, const TCheckBox& control, const QString& row = {});
void RenderProgressBar(QProgressBar& bar, const TProgressBar& control);
void RenderMenuItem(QAction& action, const TClickable& control, char mnemonic = 0);
// Appends the lines the view does not show yet (shownLines counts them) and keeps the newest
// in view.
void RenderMemo(QPlainTextEdit& memo, const TMemo& control, std::size_t& shownLines);

// The steps of a progress bar: the model's range maps onto these, whatever its size.
inline constexpr int kProgressSteps = 10000;

}  // namespace digin::qt
