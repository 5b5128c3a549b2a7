#include "ui/model/OperatorDisplay.h"

#include "platform/MainThread.h"
#include "platform/Shell.h"

namespace digin {

bool TOperatorDisplay::OpenWithShell(const std::string& Target, std::function<void()> Failed) {
  std::function<void(int)> failed;
  if (Failed) failed = [Failed = std::move(Failed)](int) { PostToMainThread(Failed); };
  return ::digin::OpenWithShell(Target, "xdg-open", std::move(failed));
}

void OpenOrShowWhere(TOperatorDisplay& Display, const std::string& Target,
                     const std::string& Title) {
  const auto showWhere = [&Display, Target, Title] {
    ShowMessageBox(Display, "Error", Title, std::string(kNoOpenerText) + '\r' + Target);
  };
  if (!Display.OpenWithShell(Target, showWhere)) showWhere();
}

}  // namespace digin
