// The models of the window's controls: what a view shows (text, visible, enabled, checked,
// colour, position where the window moves a control) and the events an operator's input
// fires. Setters tell the window's change signal only when a value really changes, so a view
// repaints only what moved.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace digin {

using TAlphaColor = std::uint32_t;  // ARGB
inline constexpr TAlphaColor kColorLimeGreen = 0xFF32CD32;
inline constexpr TAlphaColor kColorOrange = 0xFFFFA500;
inline constexpr TAlphaColor kColorWhite = 0xFFFFFFFF;
inline constexpr TAlphaColor kColorDarkOrange = 0xFFFF8C00;
inline constexpr TAlphaColor kColorGray = 0xFF808080;  // a row that no database offers
inline constexpr TAlphaColor kColorDefault = 0;        // the style's own text colour

// Told of every change of any control of one window; the window hands it on to its view.
using TChangeSignal = std::function<void()>;

class TControl {
 public:
  TControl(std::string text, int x, int y) : FText(std::move(text)), FX(x), FY(y) {}
  virtual ~TControl() = default;
  TControl(const TControl&) = delete;
  TControl& operator=(const TControl&) = delete;

  void Bind(const TChangeSignal* signal) { FSignal = signal; }

  const std::string& Text() const { return FText; }
  void SetText(const std::string& text) { Set(FText, text); }
  bool Visible() const { return FVisible; }
  void SetVisible(bool visible) { Set(FVisible, visible); }
  // What the window's own operations decided.
  bool Enabled() const { return FEnabled; }
  void SetEnabled(bool enabled) { Set(FEnabled, enabled); }
  // Set while a long operation must not be disturbed from this control; the state that the
  // window's operations give it stays underneath and shows again afterwards.
  bool Blocked() const { return FBlocked; }
  void SetBlocked(bool blocked) { Set(FBlocked, blocked); }
  // What the operator can use.
  bool IsEnabled() const { return FEnabled && !FBlocked; }
  TAlphaColor Color() const { return FColor; }
  void SetColor(TAlphaColor color) { Set(FColor, color); }
  int X() const { return FX; }
  int Y() const { return FY; }
  void SetPosition(int x, int y) {
    Set(FX, x);
    Set(FY, y);
  }

 protected:
  template <class T>
  void Set(T& field, const T& value) {
    if (field == value) return;
    field = value;
    Changed();
  }
  void Changed() const {
    if (FSignal && *FSignal) (*FSignal)();
  }

 private:
  const TChangeSignal* FSignal = nullptr;
  std::string FText;
  bool FVisible = true;
  bool FEnabled = true;
  bool FBlocked = false;
  TAlphaColor FColor = kColorDefault;
  int FX = 0;
  int FY = 0;
};

using TLabel = TControl;
using TPanel = TControl;  // its text is the caption

// A button or a menu item: a click runs the handler only while it can be used, so a disabled
// control starts nothing by any route. A check item toggles its own mark first.
class TClickable : public TControl {
 public:
  using TControl::TControl;
  std::function<void()> OnClick;
  bool AutoCheck = false;

  bool Checked() const { return FChecked; }
  void SetChecked(bool checked) { Set(FChecked, checked); }
  // True when the click was taken.
  bool Click();

 private:
  bool FChecked = false;
};

using TButton = TClickable;
using TMenuItem = TClickable;

// A check box fires its change event only when its state really changes, as a GUI framework
// does; Tag is the general-purpose value the window keeps on it.
class TCheckBox : public TControl {
 public:
  using TControl::TControl;
  std::function<void(TCheckBox&)> OnChange;
  std::function<void(TCheckBox&)> OnMouseDown;
  int Tag = 0;

  bool IsChecked() const { return FChecked; }
  void SetIsChecked(bool checked);
  // The operator's press: the mouse-down event, then the state flips. Nothing while it
  // cannot be used.
  bool Press();

 private:
  bool FChecked = false;
};

class TProgressBar : public TControl {
 public:
  TProgressBar(int x, int y, double max = 100) : TControl("", x, y), FMax(max) {}
  double Min() const { return FMin; }
  double Max() const { return FMax; }
  double Value() const { return FValue; }
  void SetRange(double min, double max) {
    Set(FMin, min);
    Set(FMax, max);
  }
  void SetValue(double value) { Set(FValue, value); }

 private:
  double FMin = 0;
  double FMax = 100;
  double FValue = 0;
};

// The read-only log view: its lines, newest last, kept in view.
class TMemo : public TControl {
 public:
  using TControl::TControl;
  const std::vector<std::string>& Lines() const { return FLines; }
  void Append(const std::string& line) {
    FLines.push_back(line);
    Changed();
  }

 private:
  std::vector<std::string> FLines;
};

}  // namespace digin
