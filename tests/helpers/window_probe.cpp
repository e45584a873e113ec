// Tells from another process whether a window of a class exists:
//   window_probe <class>   exit code 0 when one exists, 1 when none does
#include <cstdio>

#include "platform/host_session.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: window_probe <window class>\n");
    return 64;
  }
  return platform::WindowClassExists(argv[1]) ? 0 : 1;
}
