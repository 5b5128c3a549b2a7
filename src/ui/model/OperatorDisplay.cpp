/*
 * Supplies the default way for a display to open a target.
 */
#include "ui/model/OperatorDisplay.h"

#include "platform/Shell.h"

namespace digin {

// The leading :: reaches the platform function; without it this method would call itself.
void TOperatorDisplay::OpenWithShell(const std::string& Target) {
  ::digin::OpenWithShell(Target);
}

}  // namespace digin
