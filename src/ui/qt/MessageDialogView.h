// The message dialog as a Qt window: caption, heading, text and the visible buttons of its
// model, at the model's places, the dialog taller when its text needs it; no close box. Only
// its buttons close it: Escape (and a window manager's close) presses Cancel, else No, else
// the lone Ok, and the model gets that button's result.
#pragma once

#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>

#include "ui/model/MessageDialog.h"

namespace digin::qt {

class TMessageDialogView : public QDialog {
 public:
  TMessageDialogView(TFrmMessageDialog& model, QWidget* parent);

  // The button of the model that a widget stands for (tests press them by their object name).
  QPushButton& ButtonOf(const TButton& button);

 protected:
  void reject() override;
  void closeEvent(QCloseEvent* event) override;

 private:
  void Press(TButton& button);
  // The height the text needs beyond the design's, up to most of the screen.
  int ExtraInfoHeight(QLabel& info, QWidget* parent);
  TButton* EscapeButton();

  TFrmMessageDialog& FModel;
  QLabel FTitle;
  QLabel FIcon;  // an error's icon, before the heading
  QScrollArea FInfoArea;
  QLabel* FInfo;  // owned by FInfoArea
  QPushButton FOk;
  QPushButton FNo;
  QPushButton FCancel;
};

// Shows the dialog modally, centred on the screen, until one of its buttons is pressed; the
// main thread's queue keeps running meanwhile.
TModalResult ShowMessageDialog(TFrmMessageDialog& model, QWidget* parent);

// Puts a window of fixed size in the middle of the screen its parent is on.
void CentreOnScreen(QWidget& window);

}  // namespace digin::qt
