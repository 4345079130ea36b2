// qmtool: the disc author's command-line tool.
#include <cstdio>
#include <string>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: qmtool COMMAND ...\n");
    return 2;
  }
  std::fprintf(stderr, "qmtool: unknown command %s\n", argv[1]);
  return 2;
}
