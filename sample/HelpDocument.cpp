/*
 * Builds a one-page PDF as a string, with a title and lines of text in Helvetica. The page's
 * drawing commands are put together first, because their length goes into the stream object; the
 * objects are then appended one by one while their byte offsets are collected for the
 * cross-reference table that follows them.
 */
#include "HelpDocument.h"

#include <cstdio>

namespace digin::sample {
namespace {

// A PDF string literal: '(', ')' and '\' escaped, other bytes outside printable ASCII as '?'.
std::string PdfString(const std::string& text) {
  std::string out = "(";
  for (const char c : text) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c >= ' ' && c <= '~' ? c : '?';
  }
  return out + ")";
}

}  // namespace

std::string MakeHelpDocument(const std::string& title, const std::vector<std::string>& lines) {
  std::string content = "BT /F1 18 Tf 72 770 Td " + PdfString(title) + " Tj ET\n";
  content += "BT /F1 11 Tf 72 740 Td 15 TL\n";
  for (const std::string& line : lines) content += PdfString(line) + " Tj T*\n";
  content += "ET\n";

  // An object's number is its place in this array plus one, and references such as "5 0 R" rely on
  // that order.
  const std::string objects[] = {
      "<< /Type /Catalog /Pages 2 0 R >>",
      "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
      "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] "
      "/Resources << /Font << /F1 4 0 R >> >> /Contents 5 0 R >>",
      "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
      "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "endstream",
  };
  std::string pdf = "%PDF-1.4\n";
  std::string xref = "xref\n0 " + std::to_string(std::size(objects) + 1) + "\n";
  xref += "0000000000 65535 f \n";
  int number = 1;
  for (const std::string& object : objects) {
    char entry[32];
    // The size before appending is the object's offset: 9 for the first, right after the header
    // line. Each entry must be exactly 20 bytes, hence the space before the newline.
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", pdf.size());
    xref += entry;
    pdf += std::to_string(number++) + " 0 obj\n" + object + "\nendobj\n";
  }
  const std::size_t xrefAt = pdf.size();
  pdf += xref;
  pdf += "trailer\n<< /Size " + std::to_string(std::size(objects) + 1) + " /Root 1 0 R >>\n";
  pdf += "startxref\n" + std::to_string(xrefAt) + "\n%%EOF\n";
  return pdf;
}

}  // namespace digin::sample
