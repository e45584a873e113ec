// The file operations on names: a copy into a new file takes the bytes,
// the bits and the time of its source, and gets its bits only once whole.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <string>

#include "FileChecks.h"
#include "platform/host_file_status.h"
#include "platform/host_processes.h"
#include "support/TempDir.h"

using namespace vrtest;

namespace {

// A copy into a new file takes the bytes, the permission bits and the
// last-write time (to the nanosecond) of its source; an existing target, a
// source that is no regular file (a pipe too, without waiting on it) or that
// is missing are refused, and the refusal leaves an existing target as it
// was.
TEST(HostFilesTest, CopyToNewFileKeepsBitsAndTimeAndRefusesTheRest) {
  TempDir dir;
  WriteFile(dir.File("fonte.bin"), std::string(70000, 'x') + "fim");
  ASSERT_EQ(::chmod(dir.File("fonte.bin").c_str(), 0640), 0);
  const struct timespec times[2] = {{0, UTIME_OMIT}, {1700000000, 123456789}};
  ASSERT_EQ(::utimensat(AT_FDCWD, dir.File("fonte.bin").c_str(), times, 0), 0);
  WriteFile(dir.File("vazio"), "");
  WriteFile(dir.File("existe"), "antes");
  ::mkdir(dir.File("pasta").c_str(), 0755);
  ASSERT_EQ(::mkfifo(dir.File("cano").c_str(), 0644), 0);

  ASSERT_EQ(platform::CopyToNewFile(dir.File("fonte.bin"), dir.File("copia.bin")), 0);
  EXPECT_EQ(ReadFile(dir.File("copia.bin")), ReadFile(dir.File("fonte.bin")));
  struct stat st {};
  ASSERT_EQ(::stat(dir.File("copia.bin").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0640u);
  EXPECT_EQ(st.st_mtim.tv_sec, 1700000000);
  EXPECT_EQ(st.st_mtim.tv_nsec, 123456789);
  ASSERT_EQ(platform::CopyToNewFile(dir.File("vazio"), dir.File("copia-vazia")), 0);
  EXPECT_EQ(ReadFile(dir.File("copia-vazia")), "");

  const struct {
    const char* from;
    const char* to;
    int error;
  } refused[] = {
      {"fonte.bin", "existe", EEXIST},
      {"pasta", "da-pasta", EISDIR},
      {"falta", "da-falta", ENOENT},
      {"cano", "do-cano", EINVAL},  // a pipe: refused at once, never waited on
  };
  for (const auto& row : refused) {
    EXPECT_EQ(platform::CopyToNewFile(dir.File(row.from), dir.File(row.to)), row.error) << row.from;
  }
  EXPECT_EQ(ReadFile(dir.File("existe")), "antes");
  EXPECT_FALSE(FileExists(dir.File("da-pasta")));
  EXPECT_FALSE(FileExists(dir.File("da-falta")));
  EXPECT_FALSE(FileExists(dir.File("do-cano")));
}

// A copy from a set-id source is not set-id; a copy that fails midway (the
// disk full) leaves a file that is its owner's alone, not one with the
// source's bits.
TEST(HostFilesTest, CopiedFileGetsItsBitsOnceWhole) {
  TempDir dir;
  WriteFile(dir.File("fonte"), std::string(200000, 'p'));
  ASSERT_EQ(::chmod(dir.File("fonte").c_str(), 05755), 0);
  ASSERT_EQ(platform::CopyToNewFile(dir.File("fonte"), dir.File("copia")), 0);
  EXPECT_EQ(ModeOf(dir.File("copia")), 0755u);

  int code = -1;
  ASSERT_EQ(platform::RunProgramAndWait(VRUPDATE_FILES_CHILD,
                                        {"files_child", "copy", dir.File("fonte"), dir.File("parte"), "100000"}, code),
            0);
  EXPECT_EQ(code, EFBIG);
  ASSERT_TRUE(FileExists(dir.File("parte")));
  EXPECT_EQ(ModeOf(dir.File("parte")), 0600u);
}

}  // namespace
