// The end-to-end tests' entry. With "--child NAME ARGS..." the executable is
// one of the tests' child processes (the program saving while its parent
// kills it, or saving on a full disk) instead of the test runner.
#include <gtest/gtest.h>

#include <cstring>
#include <span>

#include "child_entries.h"

int main(int argc, char** argv) {
  if (argc >= 3 && std::strcmp(argv[1], "--child") == 0) {
    return e2e::runChild(argv[2], std::span<char*>(argv + 3, static_cast<std::size_t>(argc - 3)));
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
