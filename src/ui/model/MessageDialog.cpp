#include "ui/model/MessageDialog.h"

#include "ui/model/OperatorDisplay.h"

namespace digin {

TFrmMessageDialog::TFrmMessageDialog() {
  // This button gives Yes even when OnlyOk labels it "Ok". The handlers capture this, so a copied
  // dialog would still write its result into the original.
  bOk.OnClick = [this] { ModalResult = TModalResult::Yes; };
  bNo.OnClick = [this] { ModalResult = TModalResult::No; };
  bCancel.OnClick = [this] { ModalResult = TModalResult::Cancel; };
}

namespace {

void SetTexts(TFrmMessageDialog& dialog, const std::string& caption, const std::string& title,
              const std::string& info) {
  dialog.Caption = caption;
  dialog.SetTitle(title);
  dialog.SetInfo(info);
}

// One button: "Ok" at x, the others hidden.
void OnlyOk(TFrmMessageDialog& dialog, int x) {
  dialog.bNo.SetVisible(false);
  dialog.bCancel.SetVisible(false);
  dialog.bOk.SetPosition(x, TFrmMessageDialog::kButtonY);
  dialog.bOk.SetText("Ok");
}

}  // namespace

void ShowMessageBox(TOperatorDisplay& display, const std::string& Caption, const std::string& Title,
                    const std::string& Info) {
  TFrmMessageDialog dialog;
  OnlyOk(dialog, TFrmMessageDialog::kRightButtonX);
  SetTexts(dialog, Caption, Title, Info);
  display.ShowModalDialog(dialog);
}

void ShowErrorBox(TOperatorDisplay& display, const std::string& Caption, const std::string& Title,
                  const std::string& Info) {
  TFrmMessageDialog dialog;
  OnlyOk(dialog, TFrmMessageDialog::kRightButtonX);
  SetTexts(dialog, Caption, Title, Info);
  dialog.Kind = TMessageKind::Error;
  dialog.lblTitle.SetColor(kColorError);
  dialog.LblInfo.SetColor(kColorError);
  display.ShowModalDialog(dialog);
}

void ShowInfoBox(TOperatorDisplay& display, const std::string& Caption, const std::string& Title,
                 const std::string& Info) {
  TFrmMessageDialog dialog;
  // (461 - 80) / 2 is 190 in whole pixels, which centres the button.
  OnlyOk(dialog, (TFrmMessageDialog::kClientWidth - TFrmMessageDialog::kButtonWidth) / 2);
  SetTexts(dialog, Caption, Title, Info);
  dialog.InfoAlign = TTextAlign::Leading;
  display.ShowModalDialog(dialog);
}

TModalResult AskOneOfTwo(TOperatorDisplay& display, const std::string& Caption,
                         const std::string& Title, const std::string& Info,
                         const std::string& First, const std::string& Second) {
  TFrmMessageDialog dialog;
  SetTexts(dialog, Caption, Title, Info);
  dialog.bOk.SetText(First);
  dialog.bNo.SetText(Second);
  return display.ShowModalDialog(dialog);
}

TModalResult AskYesNoCancel(TOperatorDisplay& display, const std::string& Caption,
                            const std::string& Title, const std::string& Info) {
  // The buttons stay as designed: Yes at 192, No at 278, Cancel at 368.
  TFrmMessageDialog dialog;
  SetTexts(dialog, Caption, Title, Info);
  return display.ShowModalDialog(dialog);
}

}  // namespace digin
