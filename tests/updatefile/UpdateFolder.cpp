/*
 * Test scaffolding around the update engine. Free helpers snapshot a folder tree, generate sample
 * content and list leftover .tmp files. UpdateFolder builds a temporary root holding a base
 * folder, an outside folder with one file, and an update file path. Its constructor points the
 * engine's globals BaseDir, ProgressLabel and ProcessWindowMessages at this fixture, and its
 * destructor restores BaseDir and clears the two hooks, so a second live instance would take over
 * the first one's hooks.
 */
#include "UpdateFolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <random>

#include "updatefile/DoUpdate.h"
#include "updatefile/Progress.h"
#include "updatefile/UpdateGlobals.h"

namespace vrtest {

namespace fs = std::filesystem;

std::map<std::string, std::string> Snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string path = entry.path().string();
    // Keys are paths with `root` cut off as a prefix, so they keep whatever separator follows
    // root.
    const std::string name = path.substr(root.size());
    struct stat st {};
    ::lstat(path.c_str(), &st);
    if (S_ISLNK(st.st_mode)) {
      out[name] = "link " + fs::read_symlink(entry.path()).string();
    } else if (S_ISDIR(st.st_mode)) {
      // Only the permission and special bits (07777) are recorded, not the file type bits.
      out[name] = "folder " + std::to_string(st.st_mode & 07777);
    } else {
      // The modification time is kept down to nanoseconds, so rewriting a file with identical
      // content still changes its snapshot entry.
      out[name] = "file " + std::to_string(st.st_mode & 07777) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                  std::to_string(st.st_mtim.tv_nsec) + " " + ReadFile(path);
    }
  }
  return out;
}

std::string SampleText(std::size_t size, unsigned seed) {
  std::mt19937 rng(seed);
  std::string out(size, '\0');
  // Twenty letters starting at 'a', drawn from a seeded mt19937, so one seed always gives the same
  // text.
  for (char& c : out) c = static_cast<char>('a' + rng() % 20);
  return out;
}

std::vector<std::string> TemporaryFiles(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string name = entry.path().filename().string();
    if (name.ends_with(".tmp")) out.push_back(entry.path().string());
  }
  return out;
}

UpdateFolder::UpdateFolder()
    : base_(root_.Path() + "/app"), updateFile_(root_.Path() + "/changes.upd"), savedBaseDir_(vr::BaseDir) {
  fs::create_directories(base_);
  fs::create_directories(Outside());
  WriteFile(Outside() + "/secret.txt", "outside the base folder");
  vr::BaseDir = base_ + "/";
  vr::ProgressLabel = &label;
  // Counts each call from the engine into the message loop, so tests can check that the engine
  // kept yielding during long work.
  vr::ProcessWindowMessages = [this] { ++windowTurns; };
}

UpdateFolder::~UpdateFolder() {
  // BaseDir goes back to the value saved at construction; the hooks are cleared rather than
  // restored.
  vr::BaseDir = savedBaseDir_;
  vr::ProgressLabel = nullptr;
  vr::ProcessWindowMessages = nullptr;
}

void UpdateFolder::Put(const std::string& name, const std::string& content) const { WriteFile(FullName(name), content); }
std::string UpdateFolder::Get(const std::string& name) const { return ReadFile(FullName(name)); }
// symlink_status, so a dangling link still counts as present.
bool UpdateFolder::Has(const std::string& name) const { return fs::exists(fs::symlink_status(FullName(name))); }

void UpdateFolder::Write(const std::string& bytes) const { WriteFile(updateFile_, bytes); }

void UpdateFolder::Apply(const UpdateFileBuilder& builder) const {
  Write(builder);
  vr::ApplyUpdateFile(updateFile_);
}

}  // namespace vrtest
