#pragma once
// A recorder of the dialogs, in force for one test: the dialogs in force
// before (the guard of a test program with windows) come back afterwards.
#include "platform/host_forms.h"

namespace vrtest {

class ScopedDialogRecorder : public platform::DialogRecorder {
 public:
  ScopedDialogRecorder() : previous_(&platform::CurrentDialogs()) { platform::UseDialogs(this); }
  ~ScopedDialogRecorder() override { platform::UseDialogs(previous_); }
  ScopedDialogRecorder(const ScopedDialogRecorder&) = delete;
  ScopedDialogRecorder& operator=(const ScopedDialogRecorder&) = delete;

 private:
  platform::Dialogs* previous_;
};

}  // namespace vrtest
