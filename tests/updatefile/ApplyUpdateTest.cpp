/*
 * Tests how vr::ApplyUpdateFile applies an update file to a folder. Each test builds a container
 * with UpdateFileBuilder, lays out files with UpdateFolder, runs the engine, and then checks the
 * folder, the global message list vr::UpdateMessages and the list of patched files
 * vr::ChangedFiles. File-system failures are injected through a FaultyFiles object made before the
 * run. A folder Snapshot taken before the run is compared with one taken after it to prove that
 * nothing changed. Two options steer most cases: all or nothing, which undoes every change once an
 * entry fails, and rename if in use, which lets a refused replacement be stored under a "New_"
 * name.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <ctime>
#include <filesystem>
#include <functional>
#include <iterator>
#include <random>
#include <thread>

#include "FaultyFiles.h"
#include "UpdateFolder.h"
#include "builders/DiffBuilder.h"
#include "core/files/Common.h"
#include "core/system/uvrUpdUtil.h"
#include "support/TimeZone.h"
#include "updatefile/DoUpdate.h"
#include "updatefile/Progress.h"
#include "updatefile/UpdateGlobals.h"

using namespace vrtest;
namespace fs = std::filesystem;
using Messages = std::vector<std::string>;

namespace {

// The installed library that patches start from; every patch test uses it as the old content.
const std::string kOldDll = SampleText(60000, 1);
std::string NewDll() {
  // The first 30000 bytes are kept, the next 1000 give way to a 14-byte text, and byte 100 is
  // overwritten. The difference therefore has a change near the start and a shortened middle.
  std::string next = kOldDll.substr(0, 30000) + "a new function" + kOldDll.substr(31000);
  next[100] = '#';
  return next;
}

// The builder's entry date, 17/05/2023 10:20:30 local time, in a zone three
// hours behind UTC (the test sets it): 13:20:30 UTC.
std::time_t EntryTime() {
  // timegm reads the fields as UTC, so the three-hour offset is already added (10:20 local becomes
  // 13:20). tm_mon 4 is May, because months count from 0.
  std::tm tm{};
  tm.tm_year = 2023 - 1900;
  tm.tm_mon = 4;
  tm.tm_mday = 17;
  tm.tm_hour = 13;
  tm.tm_min = 20;
  tm.tm_sec = 30;
  return ::timegm(&tm);
}

// A failed stat leaves the zeroed struct, so a missing file gives time 0, which no expected date
// equals.
std::time_t ModifiedAt(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mtim.tv_sec;
}

// Keeps the permission bits (plus setuid, setgid and sticky) and drops the file-type bits, so 0750
// compares directly.
unsigned Mode(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777u;
}

std::vector<std::string> Names(const std::string& root) {
  std::vector<std::string> out;
  for (const auto& [name, what] : Snapshot(root)) out.push_back(name);
  return out;
}

// These helpers rebuild the engine's message texts byte for byte: CRLF line breaks, and names
// indented by three spaces.
std::string Updated(const std::string& version, const std::string& name) {
  return "Updated file to version \"" + version + "\":\r\n   " + name + "\r\n";
}
std::string Added(const std::string& name) { return "Added new file:\r\n   " + name + "\r\n"; }
std::string Deleted(const std::string& name) { return "Deleted obsolete file:\r\n   " + name + "\r\n"; }
std::string Skipping(const std::string& name, const std::string& reason) {
  return "Skipping file: " + name + "\r\n   " + reason + "\r\n";
}
const std::string kUndoing = "Undoing changes because this update must be \"all or nothing.\"";
const std::string kUndone = "Updates not applied.\r\n";
const std::string kFileNotFound = "File not found.";
const std::string kInvalidChanges = "Invalid changes. The Update File may be corrupt.";
const std::string kCannotDeleteOld =
    "Cannot delete old file. The file may be read-only. If so, change the attribute and try again.";
const std::string kCannotReplace =
    "Cannot replace file. The file may be read-only. If so, change the attribute and try again.";
// The reason comes first, then the fixed hint. InUse("") therefore yields just the hint with its
// leading line break.
std::string InUse(const std::string& reason) {
  return reason + "\r\nFile may be in use by another process or may be marked read-only.";
}
std::string NameNotAllowed(const std::string& name) {
  return "File name leaves the update folder or is not valid:\r\n   " + name;
}

// The usual installation: a program library to patch, a file to delete, a
// configuration to replace and a file no entry names.
void Install(const UpdateFolder& folder) {
  // After Install, a.dll, b.txt and c.cfg are the targets of patch, delete and replace, and
  // keep.txt shows that files no entry names stay as they were.
  folder.Put("a.dll", kOldDll);
  folder.Put("b.txt", "obsolete");
  folder.Put("c.cfg", "old configuration");
  folder.Put("keep.txt", "untouched");
  // Rights other than the default, so a test can see whether the patched file keeps them.
  fs::permissions(folder.FullName("a.dll"), fs::perms(0750));
}

TEST(ApplyUpdateTest, AppliesEveryOperation) {
  const vrtest::ScopedTimeZone zone(vrtest::kZoneBehindUtc);
  // Both modes must give the same result when nothing fails.
  for (const bool allOrNothing : {false, true}) {
    SCOPED_TRACE(allOrNothing ? "all or nothing" : "entry by entry");
    UpdateFolder folder;
    Install(folder);
    UpdateFileBuilder update;
    update.Options().allOrNothing = allOrNothing;
    update.Group("4.0.1", "4.0.2")
        .Patch("a.dll", kOldDll, NewDll())
        .Add("new\\deep\\d.txt", "new file")
        .Delete("b.txt")
        .DeleteThenAdd("c.cfg", "new configuration")
        .Other(9, "passed over")
        .Add("e.txt", "");
    // The Other entry with code 9 leaves no message and no file: it is passed over.
    folder.Apply(update);

    // A delete-then-add entry reports two messages, the deletion and then the addition.
    EXPECT_EQ(vr::UpdateMessages,
              (Messages{Updated("4.0.2", folder.FullName("a.dll")), Added(folder.FullName("new\\deep\\d.txt")),
                        Deleted(folder.FullName("b.txt")), Deleted(folder.FullName("c.cfg")),
                        Added(folder.FullName("c.cfg")), Added(folder.FullName("e.txt"))}));
    // Only the patched file is listed; added, deleted and replaced files are not.
    EXPECT_EQ(vr::ChangedFiles, Messages{folder.FullName("a.dll")});
    EXPECT_EQ(folder.Get("a.dll"), NewDll());
    EXPECT_EQ(Mode(folder.FullName("a.dll")), 0750u) << "a patched program keeps its access rights";
    EXPECT_EQ(folder.Get("new/deep/d.txt"), "new file");
    EXPECT_EQ(folder.Get("c.cfg"), "new configuration");
    EXPECT_EQ(folder.Get("e.txt"), "");
    EXPECT_EQ(folder.Get("keep.txt"), "untouched");
    for (const char* name : {"a.dll", "new/deep/d.txt", "c.cfg", "e.txt"}) {
      // Every written file, patched or added, gets the entry date that EntryTime works out.
      EXPECT_EQ(ModifiedAt(folder.FullName(name)), EntryTime()) << name;
    }
    // Nothing else: no backup, payload or temporary file is left.
    EXPECT_EQ(Names(folder.Root()),
              (Messages{"/app", "/app/a.dll", "/app/c.cfg", "/app/e.txt", "/app/keep.txt", "/app/new",
                        "/app/new/deep", "/app/new/deep/d.txt", "/changes.upd", "/outside", "/outside/secret.txt"}));
    // The option read from the container is kept in a global after the run.
    EXPECT_EQ(vr::AllOrNothing, allOrNothing);

    // The task text named the update file and each entry, and ends with the
    // end-of-update text; the window was let run.
    const auto& texts = folder.label.texts;
    // The task text names the file being worked on by its last path part, so the deep entry
    // appears as "d.txt".
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Aplicando patch \"changes.upd\"\r\nArquivo atual: \"d.txt\""),
              texts.end());
    ASSERT_FALSE(texts.empty());
    EXPECT_EQ(texts.back(), "Fim da aplicação do patch\r\n\"changes.upd\"");
    EXPECT_GT(folder.windowTurns, 0);
    // The last entry, e.txt, is still the current file after the run.
    EXPECT_EQ(vr::ProgressDlg.GetCurrentFile(), folder.FullName("e.txt"));
  }
}

// An entry's date becomes the new file's last-write time only when it is a
// real moment. A field past its edge (hour 24, minute 60, seconds 60 or 62 as
// the two-second field gives them, day 0 or past the month's end, month 0 or
// 13) would otherwise be carried over into the next hour, day, month or year;
// such a file keeps the time it was written.
TEST(ApplyUpdateTest, AnEntryDateIsSetOnlyWhenItIsARealMoment) {
  const vrtest::ScopedTimeZone zone(vrtest::kZoneBehindUtc);
  struct Row {
    const char* name;
    int year, month, day, hour, minute, second;
    bool real;
  };
  // With a DOS date, hour 31, minute 63, second 62 and month 15 are the largest values those
  // fields can store, so the rows test the field limits as well as the first invalid value. 2000
  // is a leap year because it divides by 400; 2100 divides by 100 but not by 400, so it is not.
  const Row rows[] = {
      {"last moment of a year", 2023, 12, 31, 23, 59, 58, true},
      {"first moment of a year", 2024, 1, 1, 0, 0, 0, true},
      {"last day of a 30-day month", 2023, 4, 30, 10, 20, 30, true},
      {"29 February of a leap year", 2024, 2, 29, 10, 20, 30, true},
      {"29 February 2000, a century that is a leap year", 2000, 2, 29, 10, 20, 30, true},
      {"hour 24", 2023, 5, 17, 24, 0, 0, false},
      {"hour 31", 2023, 5, 17, 31, 0, 0, false},
      {"minute 60", 2023, 5, 17, 10, 60, 0, false},
      {"minute 63", 2023, 5, 17, 10, 63, 0, false},
      {"second 60", 2023, 5, 17, 10, 20, 60, false},
      {"second 62", 2023, 5, 17, 10, 20, 62, false},
      {"day 0", 2023, 5, 0, 10, 20, 30, false},
      {"31 April", 2023, 4, 31, 10, 20, 30, false},
      {"29 February of a common year", 2023, 2, 29, 10, 20, 30, false},
      {"29 February 2100, a century that is not", 2100, 2, 29, 10, 20, 30, false},
      {"30 February of a leap year", 2024, 2, 30, 10, 20, 30, false},
      {"month 0", 2023, 0, 17, 10, 20, 30, false},
      {"month 13", 2023, 13, 17, 10, 20, 30, false},
      {"month 15", 2023, 15, 17, 10, 20, 30, false},
  };
  UpdateFolder folder;
  UpdateFileBuilder update;
  update.Group("1.0", "1.1");
  // Each row gets its own file, row0.txt, row1.txt and so on, whose content is the row's name.
  // That ties every file back to its row.
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    update.Date(DosDate(row.year, row.month, row.day, row.hour, row.minute, row.second))
        .Add("row" + std::to_string(i) + ".txt", row.name);
  }
  // The file system's clock may lag the wall clock by a tick.
  const std::time_t written = std::time(nullptr) - 1;
  folder.Apply(update);
  // Together with written, this marks a window of one second on each side around the run. A file
  // without a valid date must have been written inside it.
  const std::time_t applied = std::time(nullptr) + 1;
  for (size_t i = 0; i < std::size(rows); ++i) {
    const Row& row = rows[i];
    SCOPED_TRACE(row.name);
    const std::string name = "row" + std::to_string(i) + ".txt";
    ASSERT_EQ(folder.Get(name), row.name);
    if (row.real) {
      std::tm tm{};
      tm.tm_year = row.year - 1900;
      tm.tm_mon = row.month - 1;
      tm.tm_mday = row.day;
      // For example, 23:59:58 on 31 December 2023 local becomes 02:59:58 on 1 January 2024 UTC.
      // timegm carries the hour over on its own.
      tm.tm_hour = row.hour + 3;  // the zone is three hours behind UTC
      tm.tm_min = row.minute;
      tm.tm_sec = row.second;
      EXPECT_EQ(ModifiedAt(folder.FullName(name)), ::timegm(&tm));
    } else {
      EXPECT_GE(ModifiedAt(folder.FullName(name)), written);
      EXPECT_LE(ModifiedAt(folder.FullName(name)), applied);  // not a date to come either
    }
  }
}

// Update files are made on the original platform: names and version labels
// are Windows-1252 bytes. The files get UTF-8 names on disk, and messages and
// the list of changed files name them in UTF-8, as requirements do.
TEST(ApplyUpdateTest, NamesAndLabelsAreWindows1252Text) {
  UpdateFolder folder;
  // The names on disk are UTF-8, while the entries below spell the same names as Windows-1252
  // bytes. A match can only happen if the engine converts them.
  folder.Put("Relatórios/Índice ção.txt", kOldDll);
  folder.Put("Relatórios/Ação.dll", "obsolete");
  UpdateFileBuilder update;
  update.Group("4.0 \x96 beta", "4.1 \x80 final")  // an en dash and the euro sign
      .Patch("Relat\xF3rios\\\xCDndice \xE7\xE3o.txt", kOldDll, NewDll())
      .Add("Novo \x93X\x94\\Cora\xE7\xE3o.txt", "novo")
      .Delete("Relat\xF3rios\\A\xE7\xE3o.dll")
      .Patch("Relat\xF3rios\\\xCDndice \xE7\xE3o.txt", "not the installed file", "x");
  // By the time the last entry runs, the first entry has already patched the file. The fourth
  // entry's expected content no longer matches, so it is skipped.
  folder.Apply(update);

  const std::string patched = folder.FullName("Relatórios\\Índice ção.txt");
  EXPECT_EQ(folder.Get("Relatórios/Índice ção.txt"), NewDll());
  EXPECT_EQ(folder.Get("Novo “X”/Coração.txt"), "novo");
  EXPECT_FALSE(folder.Has("Relatórios/Ação.dll"));
  EXPECT_EQ(vr::UpdateMessages,
            (Messages{Updated("4.1 € final", patched), Added(folder.FullName("Novo “X”\\Coração.txt")),
                      Deleted(folder.FullName("Relatórios\\Ação.dll")),
                      Skipping(patched, "File is not expected version \"4.0 – beta\"")}));
  EXPECT_EQ(vr::ChangedFiles, Messages{patched});
  // The listing of the base folder shows that the deleted file is gone and that no Windows-1252
  // name was created.
  EXPECT_EQ(Names(folder.Base()), (Messages{"/Novo “X”", "/Novo “X”/Coração.txt", "/Relatórios",
                                            "/Relatórios/Índice ção.txt"}));
}

TEST(ApplyUpdateTest, GroupsApplyVersionAfterVersion) {
  UpdateFolder folder;
  folder.Put("a.dll", kOldDll);
  const std::string v3 = NewDll() + "and more";
  UpdateFileBuilder update;
  // The second group's old content is exactly what the first group produced, so it applies only if
  // the groups run in order.
  update.Group("1", "2").Patch("a.dll", kOldDll, NewDll()).Group("2", "3").Patch("a.dll", NewDll(), v3);
  folder.Apply(update);
  EXPECT_EQ(folder.Get("a.dll"), v3);
  EXPECT_EQ(vr::UpdateMessages, (Messages{Updated("2", folder.FullName("a.dll")), Updated("3", folder.FullName("a.dll"))}));
  // A file patched twice is listed twice.
  EXPECT_EQ(vr::ChangedFiles, (Messages{folder.FullName("a.dll"), folder.FullName("a.dll")}));
}

TEST(ApplyUpdateTest, EmptyPayloadAppliesNothing) {
  UpdateFolder folder;
  UpdateFileBuilder update;
  // A container with no entries still carries its options into the globals: rename if in use is
  // set, and all or nothing keeps its default, off.
  update.Options().renameIfInUse = true;
  folder.Apply(update);
  EXPECT_EQ(vr::UpdateMessages, Messages{"There are no messages to report."});
  EXPECT_TRUE(vr::RenameIfInUse);
  EXPECT_FALSE(vr::AllOrNothing);
}

// A container that is not usable changes nothing.
TEST(ApplyUpdateTest, UnusableUpdateFilesAreRefused) {
  UpdateFolder folder;
  Install(folder);
  UpdateFileBuilder update;
  update.Add("x.txt", "x");
  // The valid container that most cases below start from.
  const std::string good = update.Build();
  const std::string readError = "Error reading the changes in file\r\n   " + folder.UpdateFile();
  const auto flipped = [&](std::size_t at) {
    std::string bytes = good;
    // The XOR flips one bit of the byte at the given offset, leaving the length unchanged.
    bytes[at] = static_cast<char>(bytes[at] ^ 0x40);
    return bytes;
  };
  const auto container = [&](auto change) {
    UpdateFileBuilder b;
    b.Add("x.txt", "x");
    change(b.Options());
    return b.Build();
  };
  // A version label whose length byte says 32: one more than its field of
  // 32 bytes (length byte included) holds.
  const auto labelOf32 = [&] {
    std::string payload = update.Payload();
    // The fault is written into the payload, and then the container is rebuilt around it. The CRC
    // still matches, so only the length check can refuse it.
    payload[4] = 32;
    return MakeContainer(payload, update.Options());
  };
  struct Case {
    const char* what;
    std::string bytes;
    std::string reason;
  };
  // The expected label "Vevava-32  1.04" is 15 bytes with two blanks. Each replacement label is
  // also 15 bytes, so good.substr(15) keeps the rest of the container in place. substr(0, 10) cuts
  // inside the label and substr(0, 17) cuts two bytes past it. The flipped bytes all lie past the
  // label and are expected to be refused as invalid changes, not as read errors.
  const Case cases[] = {
      {"version label longer than its field", labelOf32(), readError},
      {"label with one blank", "Vevava-32 1.04 " + good.substr(15),
       "The file\r\n   " + folder.UpdateFile() +
           "\r\nis not an Update File supported by this version of Update.\r\nExpecting ID label \"Vevava-32  "
           "1.04\" but found \"Vevava-32 1.04 \" instead."},
      {"label in 8-bit text", "Vevava-32\xA0 1.04" + good.substr(15),
       "The file\r\n   " + folder.UpdateFile() +
           "\r\nis not an Update File supported by this version of Update.\r\nExpecting ID label \"Vevava-32  "
           "1.04\" but found \"Vevava-32\xC2\xA0 1.04\" instead."},
      {"wrong CRC", container([](ContainerOptions& o) { o.wrongCrc = true; }), kInvalidChanges},
      {"changed flag", flipped(19), kInvalidChanges},
      {"changed length", flipped(22), kInvalidChanges},
      {"changed last byte", flipped(good.size() - 1), kInvalidChanges},
      {"cut in the label", good.substr(0, 10), readError},
      {"cut in the CRC", good.substr(0, 17), readError},
      {"no flags", std::string(kUpdateLabel) + Le32(0), readError},
      {"bad code table", container([](ContainerOptions& o) { o.lh5.damage = Lh5Damage::OversubscribedLiteralCode; }),
       kInvalidChanges},
      {"payload shorter than declared", container([](ContainerOptions& o) { o.declaredLength = 100000; }),
       kInvalidChanges},
  };
  // The same folder serves every case, so each refusal must leave it exactly as it was for the
  // next comparison to hold.
  const auto before = Snapshot(folder.Base());
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    folder.Write(c.bytes);
    EXPECT_THROW(vr::ApplyUpdateFile(folder.UpdateFile()), vr::EUpdateFileError);
    EXPECT_EQ(vr::UpdateMessages, Messages{"Updates not applied.\r\n" + c.reason});
    EXPECT_EQ(Snapshot(folder.Base()), before);
  }

  // With no file at all, the error names the missing update file.
  fs::remove(folder.UpdateFile());
  EXPECT_THROW(vr::ApplyUpdateFile(folder.UpdateFile()), vr::EUpdateFileError);
  EXPECT_EQ(vr::UpdateMessages,
            Messages{"Updates not applied.\r\nCan't find file containing changes\r\n   " + folder.UpdateFile()});
}

// Entries that cannot be applied are skipped; the ones after them are read
// at the right place and applied.
TEST(ApplyUpdateTest, EntriesThatCannotBeAppliedAreSkipped) {
  UpdateFolder folder;
  Install(folder);
  folder.Put("current.dll", NewDll());
  folder.Put("other.dll", "another version");
  folder.Put("blocker", "a file where a folder should be");
  folder.Put("fails.dll", kOldDll);
  folder.Put("badblock.dll", kOldDll);
  folder.Put("badstream.dll", kOldDll);
  // A diff that is valid on its own, used below with headers or block CRCs that do not match it.
  const std::string diff = DiffBuilder::Make(kOldDll, NewDll());
  UpdateFileBuilder update;
  // current.dll already holds the new version, and other.dll holds neither version. blocker is a
  // file where the entry needs a folder. The signature of "contenX" has the same length as
  // "content" but a different CRC, so the bytes are read correctly and then fail the check.
  update.Group("7.1", "7.2")
      .Patch("current.dll", kOldDll, NewDll())
      .Patch("other.dll", kOldDll, NewDll())
      .Delete("missing.txt")
      .DeleteThenAdd("missing.cfg", "never written")
      .Add("blocker\\x.txt", "x")
      .AddWith("wrong.txt", SignatureOf("contenX"), "content")  // the size gives the content's length
      .PatchWith("fails.dll", SignatureOf(kOldDll), SignatureOf(NewDll() + "?"), diff)
      .PatchWith("badblock.dll", SignatureOf(kOldDll), SignatureOf(NewDll()), diff, {}, Crc32(diff) + 1)
      .PatchWith("badstream.dll", SignatureOf(kOldDll), SignatureOf(NewDll()), DiffBuilder().Literal("x", 5).Unfinished())
      .Add("after.txt", "still applied");
  folder.Apply(update);

  // All but the last entry are skipped, each with its own reason. after.txt is still added, which
  // shows that reading resumed at the right offset after every skipped entry.
  EXPECT_EQ(vr::UpdateMessages,
            (Messages{
                Skipping(folder.FullName("current.dll"), "File already updated to version \"7.2\""),
                Skipping(folder.FullName("other.dll"), "File is not expected version \"7.1\""),
                Skipping(folder.FullName("missing.txt"), kFileNotFound),
                Skipping(folder.FullName("missing.cfg"), kFileNotFound),
                Skipping(folder.FullName("blocker\\x.txt"),
                         InUse("Cannot create Directory:\r\n   " + folder.FullName("blocker"))),
                Skipping(folder.FullName("wrong.txt"), "Added file fails CRC check."),
                Skipping(folder.FullName("fails.dll"), "Updated file fails CRC check."),
                Skipping(folder.FullName("badblock.dll"), kInvalidChanges),
                Skipping(folder.FullName("badstream.dll"), "Error applying changes."),
                Added(folder.FullName("after.txt")),
            }));
  // No patch succeeded, so no file is listed as changed.
  EXPECT_TRUE(vr::ChangedFiles.empty());
  EXPECT_EQ(folder.Get("other.dll"), "another version");
  EXPECT_EQ(folder.Get("fails.dll"), kOldDll);
  EXPECT_EQ(folder.Get("after.txt"), "still applied");
  EXPECT_FALSE(folder.Has("missing.cfg"));
  EXPECT_FALSE(folder.Has("wrong.txt"));
  // The skipped entries leave no temporary files behind.
  EXPECT_EQ(TemporaryFiles(folder.Root()), Messages{});
}

TEST(ApplyUpdateTest, AlreadyUpdatedAndMissingDeletesNeverUndo) {
  UpdateFolder folder;
  folder.Put("a.dll", NewDll());
  UpdateFileBuilder update;
  update.Options().allOrNothing = true;
  // A file that is already updated and a delete whose file is missing are skipped, but neither
  // counts as a failure that triggers the undo, so x.txt is still added.
  update.Patch("a.dll", kOldDll, NewDll()).Delete("gone.txt").Add("x.txt", "x");
  folder.Apply(update);
  EXPECT_EQ(folder.Get("x.txt"), "x");
  EXPECT_EQ(vr::UpdateMessages.back(), Added(folder.FullName("x.txt")));
}

TEST(ApplyUpdateTest, MissingFileToPatchEndsTheRun) {
  UpdateFolder folder;
  UpdateFileBuilder update;
  update.Add("first.txt", "1").Patch("missing.dll", kOldDll, NewDll()).Add("never.txt", "2");
  folder.Write(update);
  // Without all or nothing, a missing file to patch does not skip the entry: it throws and ends
  // the run. Earlier changes stay, and later entries never run.
  EXPECT_THROW(vr::ApplyUpdateFile(folder.UpdateFile()), vr::EFileNotFound);
  EXPECT_EQ(folder.Get("first.txt"), "1");
  EXPECT_FALSE(folder.Has("never.txt"));
  EXPECT_EQ(vr::UpdateMessages,
            (Messages{Added(folder.FullName("first.txt")), Skipping(folder.FullName("missing.dll"), kFileNotFound)}));
}

// All or nothing: whatever stops the run in the middle, the folder is
// afterwards byte for byte what it was.
TEST(ApplyUpdateTest, AllOrNothingUndoesEveryChange) {
  const auto changes = [](UpdateFileBuilder& update) {
    update.Options().allOrNothing = true;
    // The shared entries add a file in a new two-level folder, patch, delete, replace, and
    // overwrite keep.txt. The undo therefore has folders, backups and new files to take back.
    update.Group("1", "2")
        .Add("sub\\deeper\\n.txt", "new")
        .Patch("a.dll", kOldDll, NewDll())
        .Delete("b.txt")
        .DeleteThenAdd("c.cfg", "new configuration")
        .Add("keep.txt", "replaced");
  };
  struct Case {
    const char* what;
    std::function<void(UpdateFileBuilder&)> failure;
  };
  // Each case appends one entry that fails after all the shared changes have been made.
  const Case cases[] = {
      {"unexpected version", [](UpdateFileBuilder& u) { u.Patch("keep.txt", "other", "x"); }},
      {"missing file to patch", [](UpdateFileBuilder& u) { u.Patch("missing.dll", "a", "b"); }},
      {"added file fails its check", [](UpdateFileBuilder& u) { u.AddWith("z.txt", SignatureOf("y"), "z"); }},
      {"a name leaving the folder", [](UpdateFileBuilder& u) { u.Add("..\\z.txt", "z"); }},
      {"a length pointing outside the group", [](UpdateFileBuilder& u) { u.Other(7, "data").GroupLengthDelta(-2); }},
      {"a damaged group header", [](UpdateFileBuilder& u) { u.Group("2", "3").GroupLengthDelta(100000); }},
      {"a file where a folder should be", [](UpdateFileBuilder& u) { u.Add("blocker\\x.txt", "x"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateFolder folder;
    Install(folder);
    fs::create_directories(folder.FullName("sub"));
    folder.Put("blocker", "a file where a folder should be");
    UpdateFileBuilder update;
    changes(update);
    c.failure(update);
    folder.Write(update);
    // The snapshot covers the whole root, including the update file, so the undo must also remove
    // every backup and payload it wrote.
    const auto beforeWithUpdate = Snapshot(folder.Root());
    EXPECT_THROW(vr::ApplyUpdateFile(folder.UpdateFile()), vr::EUpdateFileError);
    EXPECT_EQ(Snapshot(folder.Root()), beforeWithUpdate);
    const Messages& m = vr::UpdateMessages;
    ASSERT_GE(m.size(), 3u);
    EXPECT_EQ(m[m.size() - 2], kUndoing);
    // A damaged group header is found while reading, not while applying. The run then ends with
    // the read error instead of the undo message, and there is no skipped entry before it.
    if (std::string(c.what) == "a damaged group header") {
      EXPECT_EQ(m.back(), "Updates not applied.\r\nError reading the changes in file\r\n   " + folder.UpdateFile());
    } else {
      EXPECT_EQ(m.back(), kUndone);
      EXPECT_TRUE(m[m.size() - 3].starts_with("Skipping file: ")) << m[m.size() - 3];
    }
  }
}

// Failures the file system shows on a workstation, injected through the
// file-operations seam.
TEST(ApplyUpdateTest, AnOldFileInUseIsSkipped) {
  UpdateFolder folder;
  Install(folder);
  FaultyFiles files;
  // The open of a.dll fails as it would for a running program.
  files.Fail("open", "/a.dll", ETXTBSY);
  UpdateFileBuilder update;
  folder.Apply(update.Patch("a.dll", kOldDll, NewDll()));
  ASSERT_EQ(vr::UpdateMessages.size(), 1u);
  EXPECT_TRUE(vr::UpdateMessages[0].starts_with("Skipping file: " + folder.FullName("a.dll") + "\r\n   "));
  // Only the fixed tail of the reason is checked, because the text of the system error comes
  // first.
  EXPECT_TRUE(vr::UpdateMessages[0].ends_with(InUse("") + "\r\n")) << vr::UpdateMessages[0];
  EXPECT_EQ(folder.Get("a.dll"), kOldDll);
  EXPECT_EQ(TemporaryFiles(folder.Root()), Messages{});
}

TEST(ApplyUpdateTest, ARefusedSwapLeavesTheOldFileOrGivesTheNewAnotherName) {
  for (const bool renameIfInUse : {false, true}) {
    SCOPED_TRACE(renameIfInUse ? "refused swap, other name allowed" : "refused swap");
    UpdateFolder folder;
    Install(folder);
    FaultyFiles files;
    // Every rename whose name contains "/a.dll" is refused, so the new version cannot be moved
    // over the old one.
    files.Fail("rename", "/a.dll", EACCES);
    UpdateFileBuilder update;
    update.Options().renameIfInUse = renameIfInUse;
    folder.Apply(update.Patch("a.dll", kOldDll, NewDll()));
    EXPECT_EQ(folder.Get("a.dll"), kOldDll) << "a failed swap leaves the old file";
    if (renameIfInUse) {
      // The refused swap is reported first, then the update itself. Without a group, the builder's
      // version label is "1.1".
      EXPECT_EQ(folder.Get("New_a.dll"), NewDll());
      EXPECT_EQ(vr::UpdateMessages, (Messages{"Gave updated file\r\n   " + folder.FullName("a.dll") +
                                                  "\r\na new, temporary name because it appears to be in use:\r\n   " +
                                                  folder.FullName("New_a.dll") + "\r\n",
                                              Updated("1.1", folder.FullName("a.dll"))}));
    } else {
      EXPECT_FALSE(folder.Has("New_a.dll"));
      EXPECT_EQ(vr::UpdateMessages,
                Messages{Skipping(folder.FullName("a.dll"), kCannotReplace)});
    }
    EXPECT_EQ(TemporaryFiles(folder.Root()), Messages{});
  }
}

TEST(ApplyUpdateTest, ATakenOtherNameIsNeitherReplacedNorDeleted) {
  for (const bool allOrNothing : {false, true}) {
    // A "New_" file left by an earlier run is neither replaced nor, by the
    // undo, deleted.
    SCOPED_TRACE(allOrNothing ? "other name taken, all or nothing" : "other name taken");
    UpdateFolder folder;
    Install(folder);
    // A "New_a.dll" from an earlier run blocks the other name, so the entry is skipped, and with
    // all or nothing it starts the undo. In both modes the earlier file must survive.
    folder.Put("New_a.dll", "left by an earlier run");
    UpdateFileBuilder update;
    update.Options().renameIfInUse = true;
    update.Options().allOrNothing = allOrNothing;
    folder.Write(update.Patch("a.dll", kOldDll, NewDll()));
    const auto before = Snapshot(folder.Root());
    FaultyFiles files;
    files.Fail("rename", "/a.dll", EACCES);
    if (allOrNothing) {
      EXPECT_THROW(vr::ApplyUpdateFile(folder.UpdateFile()), vr::EUpdateFileError);
    } else {
      vr::ApplyUpdateFile(folder.UpdateFile());
    }
    EXPECT_EQ(Snapshot(folder.Root()), before);
    ASSERT_FALSE(vr::UpdateMessages.empty());
    EXPECT_EQ(vr::UpdateMessages[0], Skipping(folder.FullName("a.dll"), kCannotReplace));
  }
}

TEST(ApplyUpdateTest, ARefusedDeleteAndNoTemporaryNameAreSkipped) {
  UpdateFolder folder;
  Install(folder);
  FaultyFiles files;
  files.Fail("unlink", "/b.txt", EACCES);
  // Every attempt to create a temporary "Upd…tmp" name meets an existing file, so no unique name
  // can be found for the added file.
  files.Fail("open", "/Upd*.tmp", EEXIST);
  UpdateFileBuilder update;
  folder.Apply(update.Delete("b.txt").Add("x.txt", "x"));
  EXPECT_EQ(vr::UpdateMessages,
            (Messages{Skipping(folder.FullName("b.txt"), kCannotDeleteOld),
                      Skipping(folder.FullName("x.txt"), InUse("Cannot create a unique name for a temporary file."))}));
  EXPECT_EQ(folder.Get("b.txt"), "obsolete");
}

TEST(ApplyUpdateTest, AllOrNothingUndoesAfterRefusedRenames) {
  struct Case {
    const char* what;
    std::function<void(FaultyFiles&)> faults;
    bool renameIfInUse;
  };
  const Case cases[] = {
      {"swap refused", [](FaultyFiles& f) { f.Fail("rename", "/a.dll", EACCES, 0, 1); }, false},
      {"no second name, swap refused",
       [](FaultyFiles& f) {
         // A failed hard link of the temporary file removes the second name the engine could fall
         // back on.
         f.Fail("link", ".tmp", EXDEV);
         f.Fail("rename", "/a.dll", EACCES, 0, 1);
       },
       false},
      {"no second name, swap and putting back refused",
       [](FaultyFiles& f) {
         f.Fail("link", ".tmp", EXDEV);
         // Two refused renames fail the swap and then the putting back of the old file.
         f.Fail("rename", "/a.dll", EACCES, 0, 2);
       },
       false},
      {"swap refused, stored under the other name",
       [](FaultyFiles& f) { f.Fail("rename", "/a.dll", EACCES, 0, 1); }, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateFolder folder;
    Install(folder);
    UpdateFileBuilder update;
    update.Options().allOrNothing = true;
    update.Options().renameIfInUse = c.renameIfInUse;
    update.Add("first.txt", "1").Delete("b.txt").Patch("a.dll", kOldDll, NewDll()).Patch("keep.txt", "x", "y");
    folder.Write(update);
    const auto before = Snapshot(folder.Root());
    FaultyFiles files;
    c.faults(files);
    EXPECT_THROW(vr::ApplyUpdateFile(folder.UpdateFile()), vr::EUpdateFileError);
    EXPECT_EQ(Snapshot(folder.Root()), before);
    EXPECT_EQ(vr::UpdateMessages.back(), kUndone);
  }
}

TEST(ApplyUpdateTest, UndoReportsWhatItCannotPutBack) {
  UpdateFolder folder;
  Install(folder);
  UpdateFileBuilder update;
  update.Options().allOrNothing = true;
  update.Add("sub\\new.txt", "n").Delete("b.txt").Patch("keep.txt", "x", "y");
  folder.Write(update);
  FaultyFiles files;
  // One fault for each kind of undo step: deleting the added file, removing the created folder,
  // and renaming the backup of b.txt back.
  files.Fail("unlink", "/new.txt", EACCES);
  files.Fail("rmdir", "/sub", EBUSY);
  files.Fail("rename", "/b.txt", EACCES);
  EXPECT_THROW(vr::ApplyUpdateFile(folder.UpdateFile()), vr::EUpdateFileError);
  const Messages& m = vr::UpdateMessages;
  // The first three messages belong to the run: the addition, the deletion and the skipped patch.
  // The undo reports in reverse order of the changes, and it goes on past each failure, so all
  // three problems appear before the final message.
  ASSERT_EQ(m.size(), 8u);
  EXPECT_EQ(m[3], kUndoing);
  EXPECT_TRUE(m[4].starts_with("Cannot restore original file\r\n   " + folder.FullName("b.txt") +
                               "\r\nwhich had been temporarily renamed\r\n   " + folder.Base() + "/Upd"))
      << m[4];
  EXPECT_EQ(m[5], "Cannot delete changed version of file\r\n   " + folder.FullName("sub\\new.txt"));
  EXPECT_EQ(m[6], "Cannot remove created directory\r\n   " + folder.FullName("sub"));
  EXPECT_EQ(m[7], kUndone);
}

// On a workstation a file marked read-only cannot be deleted, so neither
// deleted nor replaced in place; with all or nothing it is moved aside as
// the backup, which the mark allows. Here the mark is the owner's write bit.
TEST(ApplyUpdateTest, ReadOnlyFilesAreNotDeleted) {
  const auto markReadOnly = [](const UpdateFolder& folder, const std::string& name) {
    // Only the owner's write bit is removed, so 0750 becomes 0550 and 0644 becomes 0444.
    fs::permissions(folder.FullName(name), fs::perms::owner_write, fs::perm_options::remove);
  };
  struct Case {
    const char* what;
    std::string name;
    std::function<void(UpdateFileBuilder&)> entry;
    bool renameIfInUse;
  };
  const Case cases[] = {
      {"delete", "b.txt", [](UpdateFileBuilder& u) { u.Delete("b.txt"); }, false},
      {"patch", "a.dll", [](UpdateFileBuilder& u) { u.Patch("a.dll", kOldDll, NewDll()); }, false},
      {"patch, other name allowed", "a.dll", [](UpdateFileBuilder& u) { u.Patch("a.dll", kOldDll, NewDll()); },
       true},
      {"delete then add", "c.cfg", [](UpdateFileBuilder& u) { u.DeleteThenAdd("c.cfg", "new"); }, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateFolder folder;
    Install(folder);
    markReadOnly(folder, c.name);
    UpdateFileBuilder update;
    update.Options().renameIfInUse = c.renameIfInUse;
    update.Add("first.txt", "1");
    c.entry(update);
    folder.Write(update);
    const auto before = Snapshot(folder.Root());
    vr::ApplyUpdateFile(folder.UpdateFile());
    auto after = Snapshot(folder.Root());
    // first.txt shows the run went on past the skipped entry. Everything else must be unchanged,
    // including the read-only file.
    after.erase("/app/first.txt");
    EXPECT_EQ(after, before);
    EXPECT_EQ(vr::UpdateMessages,
              (Messages{Added(folder.FullName("first.txt")), Skipping(folder.FullName(c.name), kCannotDeleteOld)}));
  }
  // With all or nothing, each read-only file is moved aside as a backup instead of being deleted,
  // so the entries succeed.
  for (const bool laterFailure : {false, true}) {
    SCOPED_TRACE(laterFailure ? "all or nothing, undone" : "all or nothing");
    UpdateFolder folder;
    Install(folder);
    for (const char* name : {"a.dll", "b.txt", "c.cfg"}) markReadOnly(folder, name);
    UpdateFileBuilder update;
    update.Options().allOrNothing = true;
    update.Patch("a.dll", kOldDll, NewDll()).Delete("b.txt").DeleteThenAdd("c.cfg", "new");
    if (laterFailure) update.Patch("keep.txt", "other", "x");
    folder.Write(update);
    const auto before = Snapshot(folder.Root());
    if (laterFailure) {
      EXPECT_THROW(vr::ApplyUpdateFile(folder.UpdateFile()), vr::EUpdateFileError);
      EXPECT_EQ(Snapshot(folder.Root()), before);
      EXPECT_EQ(vr::UpdateMessages.back(), kUndone);
    } else {
      vr::ApplyUpdateFile(folder.UpdateFile());
      EXPECT_EQ(folder.Get("a.dll"), NewDll());
      // The mode taken over from the marked old file is 0550, that is 0750 without owner write.
      EXPECT_EQ(Mode(folder.FullName("a.dll")), 0550u) << "the new version keeps the mark";
      EXPECT_FALSE(folder.Has("b.txt"));
      EXPECT_EQ(folder.Get("c.cfg"), "new");
      // The four messages are the update, the deletion, and the deletion and addition of the
      // replacement.
      EXPECT_EQ(vr::UpdateMessages.size(), 4u);
    }
    EXPECT_EQ(TemporaryFiles(folder.Root()), Messages{});
  }
}

// The payload is written whole before any entry is read: a disk that fills
// while its last bytes are written stops the run instead of cutting it short.
TEST(ApplyUpdateTest, PayloadThatCannotBeWrittenWholeStopsTheRun) {
  UpdateFolder folder;
  // The first group ends where the file-size limit below stops the payload,
  // after one whole chunk of the decoder; the second group's few bytes are
  // the last ones written, which wait in the stream's buffer.
  constexpr std::size_t kLimit = 65536;
  UpdateFileBuilder update;
  // The second group's file is a single byte, so its data is among the last bytes written.
  update.Group("1", "2").Add("big.bin", std::string(kLimit - 68 - 285, 'b')).Group("2", "3").Add("d.txt", "d");
  // The size is pinned so that a change in the builder's format fails here, before the limit stops
  // anything.
  ASSERT_EQ(update.Payload().size(), kLimit + 68 + 285 + 1);
  folder.Write(update);
  const auto before = Snapshot(folder.Root());

  struct rlimit saved {};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  // The current limit must be at least 1 MiB so the payload fits once it is restored. Lowering and
  // then restoring the soft limit needs no privilege.
  ASSERT_GE(saved.rlim_cur, 1u << 20);
  struct rlimit limited = saved;
  limited.rlim_cur = kLimit;
  // A write past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
  // ignored, the write fails with EFBIG instead.
  const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  bool stopped = false;
  try {
    vr::ApplyUpdateFile(folder.UpdateFile());
  } catch (const vr::Exception&) {
    stopped = true;
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedSignal);

  EXPECT_TRUE(stopped) << "applied as: " << ::testing::PrintToString(vr::UpdateMessages);
  EXPECT_EQ(Snapshot(folder.Root()), before);
}

// Hostile update files: each gives its error, and nothing outside the base
// folder is touched.
TEST(ApplyUpdateTest, HostileInputsStayInsideTheFolder) {
  struct Case {
    const char* what;
    std::function<void(UpdateFileBuilder&, const UpdateFolder&)> entries;
    std::string reason;  // the skipped entry's reason, or the error of the whole file
    bool wholeFileRefused;
  };
  // add builds the entry case for a file name the update must reject.
  const auto add = [](std::string name) {
    return [name](UpdateFileBuilder& u, const UpdateFolder&) { u.Add(name, "evil"); };
  };
  // Builds a raw entry header with an empty old signature and the default entry date, for entries
  // the builder's checks would not allow.
  const auto header = [](std::string_view name, std::uint8_t op, const Signature& newSignature) {
    return EntryHeader(name, Signature{}, newSignature, DefaultEntryDate(), op);
  };
  const std::string evil = "evil";
  // Cases marked false skip only their own entry, and a following add of after.txt must still
  // succeed. Cases marked true refuse the whole file before anything is applied. "read" stands for
  // the read error of the whole file. "name" checks only the start of the message, because that
  // text holds the absolute outside path.
  const Case cases[] = {
      {"parent folder", add("..\\outside\\evil.txt"), NameNotAllowed("..\\outside\\evil.txt"), false},
      {"parent through a sub-folder", add("sub\\..\\..\\outside\\evil.txt"),
       NameNotAllowed("sub\\..\\..\\outside\\evil.txt"), false},
      {"slashes", add("../outside/evil.txt"), NameNotAllowed("../outside/evil.txt"), false},
      {"absolute path",
       [](UpdateFileBuilder& u, const UpdateFolder& f) { u.Add(f.Outside() + "/evil.txt", "evil"); }, "name", false},
      {"root of the drive", add("\\outside\\evil.txt"), NameNotAllowed("\\outside\\evil.txt"), false},
      {"drive letter", add("C:\\evil.txt"), NameNotAllowed("C:\\evil.txt"), false},
      {"network root", add("\\\\server\\share\\evil.txt"), NameNotAllowed("\\\\server\\share\\evil.txt"), false},
      {"control character", add("ev\x01il.txt"), NameNotAllowed("ev\x01il.txt"), false},
      {"empty name", add(""), NameNotAllowed(""), false},
      {"folder name", add("sub\\"), NameNotAllowed("sub\\"), false},
      {"link to an outside folder", add("link\\evil.txt"), NameNotAllowed("link\\evil.txt"), false},
      {"link to an outside file, patched",
       [](UpdateFileBuilder& u, const UpdateFolder&) { u.Patch("secret.txt", "outside the base folder", "evil"); },
       NameNotAllowed("secret.txt"), false},
      {"link to an outside file, deleted", [](UpdateFileBuilder& u, const UpdateFolder&) { u.Delete("secret.txt"); },
       NameNotAllowed("secret.txt"), false},
      {"link to an outside file, replaced", [](UpdateFileBuilder& u, const UpdateFolder&) { u.DeleteThenAdd("secret.txt", "evil"); },
       NameNotAllowed("secret.txt"), false},
      {"group length past the payload",
       [](UpdateFileBuilder& u, const UpdateFolder&) { u.Add("x.txt", "x").GroupLengthDelta(1); }, "read", true},
      {"group length below its header",
       [](UpdateFileBuilder& u, const UpdateFolder&) { u.Add("x.txt", "x").GroupLengthDelta(-1000); }, "read", true},
      {"group header cut", [](UpdateFileBuilder& u, const UpdateFolder&) { u.Trailing("\x05\x00"); }, "read", true},
      {"entry cut by the group end",
       [&](UpdateFileBuilder& u, const UpdateFolder&) { u.Raw(header("x.txt", 2, SignatureOf(evil)).substr(0, 200)); },
       "read", true},
      {"block length past the group",
       [](UpdateFileBuilder& u, const UpdateFolder&) {
         u.PatchWith("a.dll", SignatureOf("a"), SignatureOf("b"), DiffBuilder().End(), 1000);
       },
       kInvalidChanges, true},
      {"block length below its CRC",
       [](UpdateFileBuilder& u, const UpdateFolder&) {
         u.PatchWith("a.dll", SignatureOf("a"), SignatureOf("b"), DiffBuilder().End(), 3);
       },
       kInvalidChanges, true},
      {"negative content length",
       [&](UpdateFileBuilder& u, const UpdateFolder&) { u.Raw(header("x.txt", 2, Signature{0, 0, 0xFFFFFFF0u})); },
       kInvalidChanges, true},
      {"content past the group",
       [&](UpdateFileBuilder& u, const UpdateFolder&) { u.Raw(header("x.txt", 4, Signature{0, 0, 5000}) + "abc"); },
       kInvalidChanges, true},
      {"passed-over data past the group",
       [](UpdateFileBuilder& u, const UpdateFolder&) { u.Other(200, "1234").GroupLengthDelta(-3); }, kInvalidChanges,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateFolder folder;
    Install(folder);
    fs::create_directories(folder.FullName("sub"));
    // The links are made inside the base folder but point outside it. A name can stay inside the
    // folder while its target does not, and the engine must refuse it anyway.
    fs::create_directory_symlink(folder.Outside(), folder.FullName("link"));
    fs::create_symlink(folder.Outside() + "/secret.txt", folder.FullName("secret.txt"));
    UpdateFileBuilder update;
    c.entries(update, folder);
    if (!c.wholeFileRefused) update.Add("after.txt", "after");
    folder.Write(update);
    const auto before = Snapshot(folder.Root());
    if (c.wholeFileRefused) {
      EXPECT_THROW(vr::ApplyUpdateFile(folder.UpdateFile()), vr::EUpdateFileError);
      ASSERT_FALSE(vr::UpdateMessages.empty());
      const std::string last = vr::UpdateMessages.back();
      if (c.reason == "read") {
        EXPECT_EQ(last, "Updates not applied.\r\nError reading the changes in file\r\n   " + folder.UpdateFile());
      } else {
        EXPECT_EQ(last, "Updates not applied.\r\n" + c.reason);
      }
      EXPECT_EQ(Snapshot(folder.Root()), before);
    } else {
      vr::ApplyUpdateFile(folder.UpdateFile());
      ASSERT_EQ(vr::UpdateMessages.size(), 2u);
      EXPECT_TRUE(vr::UpdateMessages[0].starts_with("Skipping file: ")) << vr::UpdateMessages[0];
      if (c.reason != "name") {
        EXPECT_TRUE(vr::UpdateMessages[0].ends_with("\r\n   " + c.reason + "\r\n")) << vr::UpdateMessages[0];
      }
      EXPECT_EQ(vr::UpdateMessages[1], Added(folder.FullName("after.txt")));
      auto after = Snapshot(folder.Root());
      // Removing after.txt from the listing leaves only what existed before, so no hostile entry
      // left anything behind.
      after.erase("/app/after.txt");
      EXPECT_EQ(after, before);
    }
    // Whatever the case, the file outside is checked through its real path, not through the link.
    EXPECT_EQ(ReadFile(folder.Outside() + "/secret.txt"), "outside the base folder");
  }
}

// Only "no such file" means that a name is free. Any other failure to look
// at a file (an input/output error, a folder that cannot be searched) fails
// its entry; it never lets a file be replaced without a backup, and never
// reports a file that is there as missing.
TEST(ApplyUpdateTest, FailedLookupsAreNotMissingFiles) {
  struct Case {
    const char* what;
    std::function<void(UpdateFileBuilder&)> entry;
    std::string name;
    int error;
    bool allOrNothing;
  };
  const Case cases[] = {
      {"replaced, then undone", [](UpdateFileBuilder& u) { u.Add("keep.txt", "replaced"); }, "keep.txt", EIO, true},
      {"patched", [](UpdateFileBuilder& u) { u.Patch("a.dll", kOldDll, NewDll()); }, "a.dll", EIO, false},
      {"patched, all or nothing", [](UpdateFileBuilder& u) { u.Patch("a.dll", kOldDll, NewDll()); }, "a.dll", EIO,
       true},
      {"deleted", [](UpdateFileBuilder& u) { u.Delete("b.txt"); }, "b.txt", EACCES, false},
      {"deleted, all or nothing", [](UpdateFileBuilder& u) { u.Delete("b.txt"); }, "b.txt", EACCES, true},
      {"deleted then added", [](UpdateFileBuilder& u) { u.DeleteThenAdd("c.cfg", "new"); }, "c.cfg", EACCES, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    UpdateFolder folder;
    Install(folder);
    UpdateFileBuilder update;
    update.Options().allOrNothing = c.allOrNothing;
    update.Add("first.txt", "1");
    c.entry(update);
    // With all or nothing a later entry fails, so that the undo runs.
    if (c.allOrNothing) update.Patch("missing.dll", "a", "b");
    folder.Write(update);
    const auto before = Snapshot(folder.Root());
    FaultyFiles files;
    // The stat of the named file fails with an error other than "no such file".
    files.Fail("stat", "/" + c.name, c.error);
    if (c.allOrNothing) {
      EXPECT_THROW(vr::ApplyUpdateFile(folder.UpdateFile()), vr::EUpdateFileError);
      EXPECT_EQ(Snapshot(folder.Root()), before);
    } else {
      vr::ApplyUpdateFile(folder.UpdateFile());
      auto after = Snapshot(folder.Root());
      after.erase("/app/first.txt");
      EXPECT_EQ(after, before);
    }
    ASSERT_GE(vr::UpdateMessages.size(), 2u);
    // Message 0 is the addition of first.txt, and message 1 is the entry whose lookup failed. The
    // reason is the system's text for the injected error.
    EXPECT_EQ(vr::UpdateMessages[1], Skipping(folder.FullName(c.name), InUse(vr::MensagemErroSistema(c.error))));
  }
}

// A pipe, a device or a socket under the name of a file to patch is not
// read: reading a pipe would wait for a writer forever.
TEST(ApplyUpdateTest, OnlyRegularFilesArePatched) {
  UpdateFolder folder;
  const std::string pipe = folder.FullName("pipe.dll");
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0644), 0);
  // Should the engine open the pipe to read it, it would wait there for a
  // writer: a writer that comes whenever a reader holds the pipe notices it
  // and ends that wait, so that the test fails instead of hanging.
  std::atomic<bool> done{false};
  std::atomic<bool> opened{false};
  std::thread writer([&] {
    while (!done) {
      // Opening a FIFO for writing with O_NONBLOCK fails (ENXIO) while no reader has it open. The
      // open succeeds only if the engine opened the pipe to read it.
      const int fd = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);  // fails while no reader holds it
      if (fd >= 0) {
        opened = true;
        ::close(fd);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  });
  UpdateFileBuilder update;
  update.Patch("pipe.dll", kOldDll, NewDll()).Add("after.txt", "after");
  folder.Write(update);
  try {
    vr::ApplyUpdateFile(folder.UpdateFile());
  } catch (const std::exception& error) {
    ADD_FAILURE() << error.what();
  }
  // The writer stops only after the run, so a blocked reader would still have been released.
  done = true;
  writer.join();
  EXPECT_FALSE(opened) << "the engine opened the pipe to read it";
  EXPECT_EQ(vr::UpdateMessages,
            (Messages{Skipping(folder.FullName("pipe.dll"), "Not a regular file."), Added(folder.FullName("after.txt"))}));
  // The pipe itself is left in place.
  EXPECT_TRUE(fs::is_fifo(pipe));
}

// Whatever temporary file fails to be deleted once (the placeholder of a
// unique name, a backup, the payload, a difference), none is left when the
// run ends.
TEST(ApplyUpdateTest, OneFailedDeletionLeavesNoTemporaryFile) {
  for (const bool allOrNothing : {false, true}) {
    // Each pass fails a different deletion of a ".tmp" name once: the first pass the first, the
    // next pass the second, and so on.
    for (int skip = 0;; ++skip) {
      SCOPED_TRACE((allOrNothing ? "all or nothing, deletion " : "deletion ") + std::to_string(skip + 1));
      UpdateFolder folder;
      Install(folder);
      UpdateFileBuilder update;
      update.Options().allOrNothing = allOrNothing;
      update.Patch("a.dll", kOldDll, NewDll()).Delete("b.txt").DeleteThenAdd("c.cfg", "new").Add("keep.txt", "new");
      folder.Write(update);
      FaultyFiles files;
      files.Fail("unlink", ".tmp", EACCES, skip, 1);
      vr::ApplyUpdateFile(folder.UpdateFile());
      // When the run made no more unlink calls than skip, this pass failed none, so every position
      // has been tried.
      if (files.Calls("unlink") <= skip) break;  // every deletion has had its turn
      EXPECT_EQ(TemporaryFiles(folder.Root()), Messages{});
      EXPECT_EQ(folder.Get("a.dll"), NewDll());
      EXPECT_FALSE(folder.Has("b.txt"));
      EXPECT_EQ(folder.Get("c.cfg"), "new");
      EXPECT_EQ(folder.Get("keep.txt"), "new");
    }
  }
}

// A folder whose check fails right after it was made is still the undo's to
// remove.
TEST(ApplyUpdateTest, UndoRemovesAFolderWhoseCheckFailed) {
  UpdateFolder folder;
  Install(folder);
  UpdateFileBuilder update;
  update.Options().allOrNothing = true;
  update.Add("new\\x.txt", "x");
  folder.Write(update);
  const auto before = Snapshot(folder.Root());
  FaultyFiles files;
  // The first stat of "/new" passes and the second, the check made right after the folder was
  // created, fails.
  files.Fail("stat", "/new", EIO, 1, 1);  // the look after the folder was made
  EXPECT_THROW(vr::ApplyUpdateFile(folder.UpdateFile()), vr::EUpdateFileError);
  EXPECT_EQ(Snapshot(folder.Root()), before);
}

// The date of a new file that cannot be set does not undo the entry; it is
// reported with it. Access rights that cannot be given fail the entry: the
// new version of a program would no longer run, so the old file stays. (A
// new file that has the rights it must have already needs none given.)
TEST(ApplyUpdateTest, DateAndRightsThatCannotBeSetAreReported) {
  UpdateFolder folder;
  Install(folder);
  UpdateFileBuilder update;
  update.Patch("a.dll", kOldDll, NewDll()).DeleteThenAdd("c.cfg", "new").Add("e.txt", "e");
  folder.Write(update);
  FaultyFiles files;
  // Both faults hit only temporary files, where the engine sets the date and rights before moving
  // the new version into place.
  files.Fail("futimens", ".tmp", EPERM);
  files.Fail("fchmod", ".tmp", EPERM);
  vr::ApplyUpdateFile(folder.UpdateFile());
  const std::string denied = vr::MensagemErroSistema(EPERM);
  const auto date = [&](const std::string& name) {
    return "Cannot set the date of file\r\n   " + folder.FullName(name) + "\r\n" + denied;
  };
  const auto rights = [&](const std::string& name) {
    return "Cannot give file\r\n   " + folder.FullName(name) + "\r\nthe access rights of its old version:\r\n" + denied;
  };
  // a.dll is skipped because its old rights could not be carried over. c.cfg and e.txt are added,
  // and each addition is followed by a report of the date that could not be set.
  EXPECT_EQ(vr::UpdateMessages,
            (Messages{Skipping(folder.FullName("a.dll"), rights("a.dll")), Deleted(folder.FullName("c.cfg")),
                      Added(folder.FullName("c.cfg")), date("c.cfg"), Added(folder.FullName("e.txt")),
                      date("e.txt")}));
  EXPECT_EQ(folder.Get("a.dll"), kOldDll);
  // The old file keeps both its content and its rights.
  EXPECT_EQ(Mode(folder.FullName("a.dll")), 0750u);
  EXPECT_EQ(folder.Get("c.cfg"), "new");
  EXPECT_EQ(folder.Get("e.txt"), "e");
  EXPECT_EQ(TemporaryFiles(folder.Root()), Messages{});
}

}  // namespace
