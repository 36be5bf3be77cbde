// The floor of start-up for startup_bench: a bare window with a GL 3.3 core
// context, cleared once and presented, in a program that links SDL and GL only.
// argv: <parent's boot-clock stamp in ns> <fd for the report>
#include <string>

#include "startup_child.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  bench::PhaseStamps stamps(std::stoll(argv[1]));
  stamps.mark("main");
  if (const int rc = bench::runBareWindow(stamps); rc != 0) return rc;
  return bench::reportStamps(stamps, std::stoi(argv[2]));
}
