/*
 * Passes the operator's input on to the window's handlers: a hidden or unusable control refuses
 * it, and click and change handlers already see the new state.
 */
#include "ui/model/Controls.h"

namespace digin {

bool TClickable::Click() {
  if (!Visible() || !IsEnabled()) return false;
  if (AutoCheck) SetChecked(!Checked());
  if (OnClick) OnClick();
  return true;
}

void TCheckBox::SetIsChecked(bool checked) {
  if (FChecked == checked) return;
  FChecked = checked;
  Changed();
  if (OnChange) OnChange(*this);
}

bool TCheckBox::Press() {
  if (!Visible() || !IsEnabled()) return false;
  if (OnMouseDown) OnMouseDown(*this);
  SetIsChecked(!FChecked);
  return true;
}

}  // namespace digin
