// The vorn executable. For now it only knows its command line; loading,
// checking, running and building arrive with the stages behind them.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argv;
  if (argc > 2) {
    std::fputs("usage: vorn [file.vorn] | vorn build [-o output] file.vorn\n", stderr);
    return 2;
  }
  std::fputs("vorn: not implemented yet\n", stderr);
  return 1;
}
