// The one look of the tool's three windows (the main window, the message dialog and the About
// window): a Qt style sheet on a dark ground with orange accents. Sizes are in logical
// pixels, so the windows keep their layout at any scale factor.
#pragma once

class QApplication;
class QColor;
class QString;
class QWidget;

namespace digin::qt {

// The style sheet of the tool's own windows.
const QString& StyleSheet();
// Fusion underneath (the same on every desktop) and the window's font, for the whole
// application; the style sheet only on the tool's own windows (StyleWindow), so that Qt's own
// dialogs (the file dialogs) keep Fusion's light look with readable labels.
void ApplyStyle(QApplication& app);
// The style sheet on one of the tool's windows; what it opens as its children inherits it.
void StyleWindow(QWidget& window);

// The accent of the style (brand, links, progress).
QColor AccentColor();

}  // namespace digin::qt
