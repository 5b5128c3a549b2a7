// The data folder is the operator's own, as ~/.ssh is: the tool keeps its log, history, index
// files, images and backups there, and takes what it finds there on trust. So the folder and
// every folder in it must be the user's and writable by no one else.
#pragma once

#include <string>

namespace digin {

// What stands against a data folder: the problem and how to mend it; both empty when the
// folder is fit.
struct TDataFolderVerdict {
  std::string Problem;
  std::string Remedy;

  bool Fit() const { return Problem.empty(); }
  // "PROBLEM: REMEDY", the text of a refusal.
  std::string Text() const;
};

// Judges `folder` and every folder in it (links are not followed, they are never opened):
// refused when one is not the user's or group or others may write it. A missing folder is
// fit (it will be made). Changes nothing: for doctor.
TDataFolderVerdict JudgeDataFolder(const std::string& folder);

// Makes `folder` (mode 0700) when missing, judges it, and narrows the folders of the user's
// own that others may read (as earlier versions made them) to 0700. Fit: from now on every
// file in it is opened without following a link (TrustFolder). Refused: nothing below it is
// opened or made any more (RefuseFolder), and the verdict says why.
TDataFolderVerdict PrepareDataFolder(const std::string& folder);

}  // namespace digin
