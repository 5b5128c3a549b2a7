// A small help document: a one-page PDF.
#pragma once

#include <string>
#include <vector>

namespace digin::sample {

// A valid PDF 1.4 of one A4 page with a title and lines of text in Helvetica. Printable
// ASCII only (anything else becomes '?'); nothing in it depends on the time of making.
std::string MakeHelpDocument(const std::string& title, const std::vector<std::string>& lines);

}  // namespace digin::sample
