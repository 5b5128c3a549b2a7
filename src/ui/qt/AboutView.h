// The About window as a Qt window: borderless, black, the tool's mark as its picture, the
// brand, the product, the maker's web address as a link that opens with the desktop, both
// versions and a Close button.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <functional>

#include "ui/model/About.h"

namespace digin::qt {

// A label that runs an action when it is clicked, or when Enter or Space is pressed on it.
class TLinkLabel : public QLabel {
 public:
  using QLabel::QLabel;
  std::function<void()> OnClick;

 protected:
  void mouseReleaseEvent(QMouseEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;
};

class TAboutView : public QDialog {
 public:
  TAboutView(TAboutForm& model, QWidget* parent);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void reject() override;  // Escape is the Close button

 private:
  void Close();

  TAboutForm& FModel;
  QLabel FBrand;
  QLabel FProduct;
  TLinkLabel FUrl;
  QLabel FSoftwareVersion;
  QLabel FNewVersionAvailable;
  QPushButton FClose;
};

// Shows the About window modally, centred on the screen, until it is closed.
void ShowAboutWindow(TAboutForm& model, QWidget* parent);

}  // namespace digin::qt
