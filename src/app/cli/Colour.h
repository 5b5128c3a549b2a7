// Colour for the verdict words of the result for people (FAILED, PROBLEM, ok), only where it
// can show: a terminal that is not "dumb", and not when NO_COLOR is set.
#pragma once

#include <string>

namespace digin::cli {

// Standard output takes colour: a terminal, TERM not "dumb", NO_COLOR unset or empty.
bool StdoutTakesColour();
// The text with each verdict word coloured: FAILED and PROBLEM red, a line's leading "ok"
// green.
std::string Coloured(const std::string& text);

}  // namespace digin::cli
