// Whether a body the update server sent is what it was asked for: the one place where a
// downloaded index, image or help document is accepted before it may replace a local file.
#pragma once

#include <string>

namespace digin {

enum class TDownloadKind { Index, Image, HelpDocument };

// What arrived for one item: the body in a file of its own, with what the replies said.
struct TDownloadedItem {
  TDownloadKind Kind = TDownloadKind::Image;
  std::string Name;          // the item's file name, for the message
  std::string File;          // where the body is
  long long Announced = -1;  // the HEAD reply's Content-Length, -1 when none
  std::string ContentType;   // the GET reply's, empty when it gave none
};

// Empty when the body stands for the item; otherwise what the server sent instead, as
// "the update server answered with an HTML page (text/html, 2286 bytes) instead of the index".
// An index may have at most `maxIndexBytes`.
std::string DownloadRefusal(const TDownloadedItem& item, long long maxIndexBytes);

// The rules on a file already in the folder, which the offline use of the last index asks
// too. Empty when it passes, else what is wrong with it.
std::string IndexFileProblem(const std::string& file, long long maxIndexBytes);
std::string HexImageProblem(const std::string& file);

}  // namespace digin
