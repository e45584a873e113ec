#pragma once
// The permission bits of the files the programs write, decided by what each
// file is, and the read-only attribute as the system sees it (the owner's
// write bit clear).
#include <string>
#include <string_view>

struct stat;

namespace platform {

// What a file the programs write is, which alone decides its permission
// bits (ModeFor). No role ever gives set-user-id, set-group-id or sticky
// bits, and no file rewritten in place of another user's takes bits from it
// beyond what a new file of the running user would get.
enum class FileRole {
  // Any other new file: 0666 less the umask.
  NewFile,
  // A file of the log folder that every user writes in turn (run logs,
  // RESULTUPDATE.TXT, the history): 0666 less the umask, whatever stood at
  // its name before.
  SharedLogFile,
  // A list one program hands to the other for the same user
  // (vrVerify.lcm, vrExec.req): 0600.
  PrivateList,
  // A copy of the configuration (basis: the configuration): its read and
  // write bits, never wider (0600 when they are not known).
  ConfigurationCopy,
  // A file rewritten in place of the one at its name (the configuration, a
  // file the user chose; basis: the file replaced): the read and write bits
  // of the file replaced when the running user owns it; when another user
  // does, those bits limited further by 0666 less the umask; for a new name
  // 0666 less the umask.
  RewrittenFile,
  // A local or network copy installed from its source (basis: the source):
  // the read, write and run bits of the source.
  InstalledCopy,
  // A file fetched (or unpacked) in place of an installed one (basis: the
  // version replaced): the read, write and run bits of that version; with
  // no version replaced, 0777 less the umask when its content is a program
  // of this host (`program`), else 0666 less the umask.
  NewVersion,
  // A program the executor writes out (vrAplicaPatch.exe): 0755.
  ProgramFile,
};
// The file a role's bits are made from.
struct ModeBasis {
  bool exists = false;       // there is such a file (a link counts as none)
  unsigned mode = 0;         // its permission bits
  bool ownedByUser = false;  // it belongs to the running (effective) user
  bool program = false;      // NewVersion with no version replaced: the content is a program
  long long group = -1;      // its group, -1 when not known
};
// The basis a file is, from what lstat or fstat said of it (a link, or
// anything else that is not a regular file, counts as no file).
ModeBasis BasisOfStatus(const struct ::stat& status);
// The permission bits of a file of `role` (see FileRole). `newGroup` is the
// group the new file has (-1: not known): where a role keeps read and write
// bits of its basis (ConfigurationCopy, RewrittenFile) and the new file's
// group is not the basis's, the group gets no more than everyone else had,
// so that no one reads the new file who could not read its basis.
unsigned ModeFor(FileRole role, const ModeBasis& basis = {}, long long newGroup = -1);

// The umask of the process, read once, at the first call, without changing
// it: the programs never change their umask.
unsigned ProcessUmask();
// Reads the umask again and answers it: the one way for a test that
// changes the umask to have ProcessUmask and ModeFor see the change.
unsigned RefreshProcessUmask();

// True when `head`, the first bytes of a file, are those of a program of
// this host: an ELF header, or a script's "#!" line.
bool IsHostProgram(std::string_view head);

// Sets or clears the read-only attribute of the file `path`, never of what a
// link there points to: clearing it on a link changes nothing and succeeds
// (a link has no attribute of its own), setting it on a link fails with
// ELOOP. Returns 0 or the error number.
[[nodiscard]] int SetReadOnly(const std::string& path, bool readOnly);

}  // namespace platform
