/*
 * Gives the tool's windows their dark look with one style sheet text, in two steps. ApplyStyle
 * sets what the whole application shares: the base style, the default font and an empty
 * application sheet. StyleWindow then puts the sheet on a single window, and Qt passes it down to
 * the children. Many rules match an object name (#bUpdate, #LblInfo) or the property bold, so a
 * widget gets that look only while its name or property is spelled exactly as in the sheet.
 */
#include "ui/qt/Style.h"

#include <QApplication>
#include <QColor>
#include <QFont>
#include <QStringList>
#include <QWidget>

namespace digin::qt {

namespace {
// Font sizes follow the window's design, in pixels (12 in the main window, 14 and 16 in the
// message dialog, 14 and 22 in the About window).
constexpr const char* kStyleSheet = R"(
* {
  font-size: 12px;
}
QWidget#frmMain, QDialog#FrmMessageDialog {
  background-color: #202124;
  color: #e8e8e8;
}
QDialog#AboutForm {
  background-color: #000000;
}
QLabel {
  color: #e8e8e8;
  background: transparent;
}
QLabel[bold="true"] {
  font-weight: bold;
}
QMenuBar {
  background-color: #2b2c30;
  color: #e8e8e8;
  border-bottom: 1px solid #3c3d42;
}
QMenuBar::item {
  padding: 4px 10px;
  background: transparent;
}
QMenuBar::item:selected, QMenuBar::item:pressed {
  background-color: #ff8c00;
  color: #000000;
}
QMenu {
  background-color: #2b2c30;
  color: #e8e8e8;
  border: 1px solid #4a4b50;
  padding: 3px 0px;
}
QMenu::item {
  padding: 4px 24px 4px 24px;
}
QMenu::item:selected {
  background-color: #ff8c00;
  color: #000000;
}
QMenu::item:disabled {
  color: #75767b;
}
QMenu::separator {
  height: 1px;
  background: #4a4b50;
  margin: 3px 6px;
}
QMenu::indicator {
  width: 12px;
  height: 12px;
  left: 6px;
}
QMenu::indicator:checked {
  background-color: #ff8c00;
  border: 1px solid #ffb25a;
  border-radius: 2px;
}
QMenu::indicator:unchecked {
  border: 1px solid #75767b;
  border-radius: 2px;
}
QGroupBox {
  color: #ff8c00;
  font-weight: bold;
  border: 1px solid #4a4b50;
  border-radius: 5px;
  margin-top: 8px;
  background-color: #26272b;
}
QGroupBox::title {
  subcontrol-origin: margin;
  subcontrol-position: top left;
  left: 10px;
  padding: 0px 4px;
}
QPushButton {
  background-color: #34353a;
  color: #f0f0f0;
  border: 1px solid #5a5b61;
  border-radius: 4px;
  padding: 0px 6px;
}
QPushButton:hover {
  border-color: #ff8c00;
}
QPushButton:pressed {
  background-color: #ff8c00;
  color: #000000;
}
QPushButton:focus {
  border-color: #ffb25a;
}
QPushButton:disabled {
  background-color: #2a2b2f;
  color: #6d6e73;
  border-color: #3c3d42;
}
QPushButton#bUpdate {
  font-size: 15px;
  font-weight: bold;
}
QPushButton#bUpdate:enabled {
  background-color: #ff8c00;
  color: #000000;
  border-color: #ffb25a;
}
QPushButton#bUpdate:enabled:hover {
  background-color: #ffa031;
}
QCheckBox {
  spacing: 6px;
  background: transparent;
}
QCheckBox:disabled {
  color: #8a8b90;
}
QCheckBox::indicator {
  width: 12px;
  height: 12px;
  border: 1px solid #8a8b90;
  border-radius: 2px;
  background-color: #1a1b1e;
}
QCheckBox::indicator:checked {
  background-color: #ff8c00;
  border-color: #ffb25a;
}
QCheckBox::indicator:disabled {
  border-color: #75767b;
}
QCheckBox::indicator:checked:disabled {
  background-color: #8a5a20;
}
QProgressBar {
  background-color: #1a1b1e;
  border: 1px solid #4a4b50;
  border-radius: 3px;
  color: #ffffff;
  font-size: 11px;
  font-weight: bold;
  text-align: center;
}
QProgressBar::chunk {
  background-color: #b35f00;
  border-radius: 2px;
}
QPlainTextEdit {
  background-color: #141517;
  color: #d8d8d8;
  border: 1px solid #4a4b50;
  border-radius: 3px;
  font-family: monospace;
  font-size: 11px;
  selection-background-color: #ff8c00;
  selection-color: #000000;
}
QScrollBar:vertical {
  background: #1a1b1e;
  width: 10px;
}
QScrollBar::handle:vertical {
  background: #4a4b50;
  min-height: 20px;
  border-radius: 4px;
}
QScrollBar::add-line, QScrollBar::sub-line {
  height: 0px;
}
QDialog#FrmMessageDialog QLabel {
  color: #ff8c00;
}
QDialog#FrmMessageDialog QScrollArea, QDialog#FrmMessageDialog QScrollArea > QWidget > QWidget {
  background: transparent;
  border: none;
}
QDialog#FrmMessageDialog QLabel#lblTitle {
  font-size: 16px;
  font-weight: bold;
}
QDialog#FrmMessageDialog QLabel#LblInfo {
  font-size: 14px;
}
QDialog#AboutForm QLabel {
  font-size: 14px;
  color: #ffffff;
}
QDialog#AboutForm QLabel#lblBrand {
  font-size: 22px;
  color: #ffa500;
  font-weight: bold;
}
QDialog#AboutForm QLabel#lblUrl {
  text-decoration: underline;
}
)";
}  // namespace

// The text is converted on the first call and kept until the program ends, so callers can hold the
// reference and later windows cost no new conversion.
const QString& StyleSheet() {
  static const QString sheet = QString::fromUtf8(kStyleSheet);
  return sheet;
}

void ApplyStyle(QApplication& app) {
  QApplication::setStyle(QStringLiteral("Fusion"));
  // The fixed layout is made for a narrow sans serif (Arial's widths); DejaVu Sans, wider,
  // is the fallback that every Debian desktop has.
  QFont font = QApplication::font();
  // Qt tries the families in this order and takes the first one installed. The other settings of
  // the application's font stay as they were.
  font.setFamilies(
      {QStringLiteral("Liberation Sans"), QStringLiteral("Arial"), QStringLiteral("DejaVu Sans")});
  // Pixels, not points, so the size does not follow the screen's DPI setting. It equals the 12px
  // of the sheet's "*" rule: windows without the sheet take their size from here, the others from
  // the sheet, so the two numbers must change together.
  font.setPixelSize(12);
  QApplication::setFont(font);
  // A sheet set here would reach every window of the application, Qt's own dialogs too; the empty
  // one also clears a sheet set before.
  app.setStyleSheet(QString());
}

// Replaces any sheet the window had of its own. The more specific rule wins: a QLabel named
// LblInfo in FrmMessageDialog gets 14px instead of 12px and #ff8c00 instead of #e8e8e8. Qt reads
// the bold property when it styles the widget, so a later change shows only after the widget is
// polished again.
void StyleWindow(QWidget& window) {
  window.setStyleSheet(StyleSheet());
}

// The same colour as #ff8c00 in the sheet, which holds it as plain text: a new accent has to be
// entered in both places.
QColor AccentColor() {
  return QColor(0xff, 0x8c, 0x00);
}

}  // namespace digin::qt
