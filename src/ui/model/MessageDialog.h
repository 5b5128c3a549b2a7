// The tool's own modal message window: a title, a text and up to three buttons, built for
// each message and shown by the view; the three ways the tool asks or tells the operator.
#pragma once

#include <string>

#include "ui/model/Controls.h"

namespace digin {

enum class TModalResult { None, Ok, Yes, No, Cancel, Close };
enum class TTextAlign { Center, Leading };
// An error shows its own icon and colour; everything else informs.
enum class TMessageKind { Information, Error };
// The colour of an error's heading and text.
inline constexpr TAlphaColor kColorError = 0xFFFF5A4A;

class TOperatorDisplay;

// The dialog as designed: client area 461 x 161, no close box; the buttons close it.
class TFrmMessageDialog {
 public:
  static constexpr int kClientWidth = 461;
  static constexpr int kClientHeight = 161;
  static constexpr int kButtonWidth = 80;
  static constexpr int kButtonY = 134;
  static constexpr int kRightButtonX = 368;

  TFrmMessageDialog();

  std::string Caption = "Information";
  TLabel lblTitle{"Title", 24, 8};
  TLabel LblInfo{"Info", 24, 32};
  TTextAlign InfoAlign = TTextAlign::Center;
  TMessageKind Kind = TMessageKind::Information;
  TButton bOk{"Yes", 192, kButtonY};
  TButton bNo{"No", 278, kButtonY};
  TButton bCancel{"Cancel", kRightButtonX, kButtonY};
  TModalResult ModalResult = TModalResult::None;

  void SetTitle(const std::string& title) { lblTitle.SetText(title); }
  void SetInfo(const std::string& info) { LblInfo.SetText(info); }
};

// One "Ok" at the right-hand button place; the result is not used.
void ShowMessageBox(TOperatorDisplay& display, const std::string& Caption, const std::string& Title,
                    const std::string& Info);
// ShowMessageBox as an error: the error's icon, its heading and text in kColorError.
void ShowErrorBox(TOperatorDisplay& display, const std::string& Caption, const std::string& Title,
                  const std::string& Info);
// A longer, left-aligned text with one centred "Ok".
void ShowInfoBox(TOperatorDisplay& display, const std::string& Caption, const std::string& Title,
                 const std::string& Info);
// Two answers and "Cancel": Yes when the first was pressed, No for the second.
TModalResult AskOneOfTwo(TOperatorDisplay& display, const std::string& Caption,
                         const std::string& Title, const std::string& Info,
                         const std::string& First, const std::string& Second);
// "Yes", "No" and "Cancel"; which one was pressed.
TModalResult AskYesNoCancel(TOperatorDisplay& display, const std::string& Caption,
                            const std::string& Title, const std::string& Info);

}  // namespace digin
