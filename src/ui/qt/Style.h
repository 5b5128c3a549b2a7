// The one look of the tool's three windows (the main window, the message dialog and the About
// window): a Qt style sheet on a dark ground with orange accents. Sizes are in logical
// pixels, so the windows keep their layout at any scale factor.
#pragma once

class QApplication;
class QColor;
class QString;

namespace digin::qt {

// The style sheet, for the whole application.
const QString& StyleSheet();
// Fusion underneath (the same on every desktop), then the style sheet.
void ApplyStyle(QApplication& app);

// The accent of the style (brand, links, progress).
QColor AccentColor();

}  // namespace digin::qt
