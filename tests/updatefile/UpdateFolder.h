#pragma once
// A temporary update folder for the engine's tests: the base folder "app",
// a folder "outside" beside it that nothing may touch, and the update file.
#include <map>
#include <string>
#include <vector>

#include "builders/UpdateFileBuilder.h"
#include "core/system/uvrUpdControls.h"
#include "support/TempDir.h"

namespace vrtest {

// Everything below `root`: relative path -> kind, permission bits, time and
// content (files), or link target. Equal snapshots mean byte-for-byte equal
// trees.
std::map<std::string, std::string> Snapshot(const std::string& root);

// `size` letters of a fixed pseudo-random sequence: the content of sample
// program files.
std::string SampleText(std::size_t size, unsigned seed);

// Names below `root` of the engine's temporary files.
std::vector<std::string> TemporaryFiles(const std::string& root);

class RecordingLabel : public vr::ILabel {
 public:
  void SetControlVisible(bool) override {}
  std::string LabelCaption() const override { return texts.empty() ? std::string() : texts.back(); }
  void SetLabelCaption(const std::string& text) override { texts.push_back(text); }
  std::vector<std::string> texts;
};

class UpdateFolder {
 public:
  UpdateFolder();
  ~UpdateFolder();
  UpdateFolder(const UpdateFolder&) = delete;
  UpdateFolder& operator=(const UpdateFolder&) = delete;

  const std::string& Root() const { return root_.Path(); }
  const std::string& Base() const { return base_; }
  std::string Outside() const { return root_.Path() + "/outside"; }
  // BaseDir + name: the full name the engine reports.
  std::string FullName(const std::string& name) const { return base_ + "/" + name; }
  const std::string& UpdateFile() const { return updateFile_; }

  void Put(const std::string& name, const std::string& content) const;
  std::string Get(const std::string& name) const;
  bool Has(const std::string& name) const;

  void Write(const UpdateFileBuilder& builder) const { builder.WriteTo(updateFile_); }
  void Write(const std::string& bytes) const;
  // Writes the update file and applies it.
  void Apply(const UpdateFileBuilder& builder) const;

  RecordingLabel label;
  int windowTurns = 0;

 private:
  TempDir root_;
  std::string base_;
  std::string updateFile_;
  std::string savedBaseDir_;
};

}  // namespace vrtest
