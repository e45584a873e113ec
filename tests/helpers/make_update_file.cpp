// Writes an update file that turns one file into another, for the sample
// installation of scripts/demo and the tests of the executor:
//   make_update_file <out> <entry name> <old file> <new file>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "builders/UpdateFileBuilder.h"

namespace {

bool Read(const char* path, std::string& content) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  content = buffer.str();
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) {
    std::fprintf(stderr, "usage: make_update_file <out> <entry name> <old file> <new file>\n");
    return 64;
  }
  std::string oldContent, newContent;
  if (!Read(argv[3], oldContent) || !Read(argv[4], newContent)) {
    std::fprintf(stderr, "make_update_file: cannot read the files\n");
    return 1;
  }
  vrtest::UpdateFileBuilder builder;
  builder.Group("1.0", "1.1").Patch(argv[2], oldContent, newContent);
  builder.WriteTo(argv[1]);
  return 0;
}
