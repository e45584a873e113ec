#pragma once
// Applying update files: the container and its checks, the groups and
// entries, backups and the all-or-nothing undo.
#include <string>

#include "core/system/Exception.h"

namespace vr {

// The update file as a whole is unusable, or an all-or-nothing update was undone.
class EUpdateFileError : public Exception {
 public:
  using Exception::Exception;
};

// An entry cannot be applied.
class EDifferenceError : public Exception {
 public:
  using Exception::Exception;
};

// The file to delete does not exist: the entry is skipped, never undone.
class EHarmlessDifferenceError : public EDifferenceError {
 public:
  using EDifferenceError::EDifferenceError;
};

// The file to patch already has the new version: skipped, never undone.
class EDifferenceErrorButCanContinue : public EDifferenceError {
 public:
  using EDifferenceError::EDifferenceError;
};

// The file to patch does not exist.
class EFileNotFound : public EDifferenceError {
 public:
  using EDifferenceError::EDifferenceError;
};

// Verifies the update file FileName and applies its entries below BaseDir.
// Returns normally when it was applied, skipped entries included; raises
// EUpdateFileError when it was unusable or undone, and lets every other
// exception through (EFileNotFound and system errors among them). Afterwards
// UpdateMessages (never empty), ChangedFiles and ProgressDlg's current file
// tell what happened.
void ApplyUpdateFile(const std::string& FileName);

}  // namespace vr
