#include "ui/qt/FileDialogs.h"

#include <QFile>
#include <QFileDialog>
#include <QStringList>
#include <QWindow>

#include "ui/qt/ControlViews.h"
#include "ui/qt/MainThreadBridge.h"

namespace digin::qt {

QString QtFileFilter(const std::string& filter) {
  const QStringList parts = ToQt(filter).split(QLatin1Char('|'));
  QStringList filters;
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString name = parts[i];
    // Qt reads the patterns from the brackets of the name: give it ours.
    if (const qsizetype open = name.lastIndexOf(QLatin1Char('(')); open > 0)
      name = name.left(open).trimmed();
    QStringList patterns = parts[i + 1].split(QLatin1Char(';'), Qt::SkipEmptyParts);
    for (QString& pattern : patterns) {
      pattern = pattern.trimmed();
      if (pattern == QLatin1String("*.*")) pattern = QStringLiteral("*");
    }
    filters << QStringLiteral("%1 (%2)").arg(name, patterns.join(QLatin1Char(' ')));
  }
  return filters.join(QStringLiteral(";;"));
}

std::optional<std::string> RunFileDialog(QWidget* parent, const TFileDialog& dialog, bool save) {
  // No parent: a child would inherit the tool's dark style sheet, which Qt's dialog is not
  // made for (light labels on its light ground). Modal for the whole application instead,
  // kept above the window and centred on it.
  QFileDialog files(nullptr);
  files.setWindowModality(Qt::ApplicationModal);
  files.setNameFilter(QtFileFilter(dialog.Filter));
  QString suffix = ToQt(dialog.DefaultExt);
  if (suffix.startsWith(QLatin1Char('.'))) suffix.remove(0, 1);
  files.setDefaultSuffix(suffix);
  if (!dialog.Title.empty()) files.setWindowTitle(ToQt(dialog.Title));
  if (!dialog.FileName.empty()) files.selectFile(ToQt(dialog.FileName));
  if (save) {
    files.setAcceptMode(QFileDialog::AcceptSave);
    files.setFileMode(QFileDialog::AnyFile);
    files.setOption(QFileDialog::DontConfirmOverwrite);
  } else {
    files.setAcceptMode(QFileDialog::AcceptOpen);
    files.setFileMode(QFileDialog::ExistingFile);
  }
  if (parent) {
    QWidget& over = *parent->window();
    files.resize(files.sizeHint());
    files.move(over.geometry().center() - files.rect().center());
    files.winId();  // the native window, so that it can name its transient parent
    if (files.windowHandle() && over.windowHandle())
      files.windowHandle()->setTransientParent(over.windowHandle());
  }
  if (TMainThreadBridge::ExecModal(files) != QDialog::Accepted) return std::nullopt;
  const QStringList chosen = files.selectedFiles();
  if (chosen.isEmpty()) return std::nullopt;
  return QFile::encodeName(chosen.front()).toStdString();
}

}  // namespace digin::qt
