// Qt's file dialogs for the window's "open" and "save" questions.
#pragma once

#include <QString>
#include <optional>
#include <string>

#include "ui/model/OperatorDisplay.h"

class QWidget;

namespace digin::qt {

// The model's filter ("Text (*.txt)|*.txt|All files (*.*)|*.*") as Qt writes it
// ("Text (*.txt);;All files (*)"): "*.*" is every file, as on the desktop it comes from.
QString QtFileFilter(const std::string& filter);

// The chosen file, or none when the operator cancelled. A name given without an extension
// gets the dialog's default one. Saving does not ask about an existing file: the window
// asks itself where it matters.
std::optional<std::string> RunFileDialog(QWidget* parent, const TFileDialog& dialog, bool save);

}  // namespace digin::qt
