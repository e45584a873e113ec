// A client program for the tests of the executor: it writes the arguments
// it was started with, each ended by a NUL byte, to the file named like
// itself followed by ".args" (written aside, then renamed), and ends.
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  char self[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
  if (n <= 0) return 2;
  const std::string path = std::string(self, static_cast<size_t>(n)) + ".args";
  std::string content;
  for (int i = 1; i < argc; ++i) {
    content += argv[i];
    content += '\0';
  }
  const std::string part = path + ".part";
  std::FILE* file = std::fopen(part.c_str(), "wb");
  if (file == nullptr) return 2;
  const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
  if (std::fclose(file) != 0 || !written) return 2;
  return std::rename(part.c_str(), path.c_str()) == 0 ? 0 : 2;
}
