// qorl: the developer harness for the language core.
//
//   qorl tokens FILE     one token per line: line:column, kind, text
//   qorl check FILE      load, parse and compile a story; diagnostics on stderr
//   qorl dis FILE        compile a story and print its bytecode listing
//   qorl fmt [--add-ids] FILE   the file in canonical layout on stdout
//   qorl run FILE ...    play a story (options and output: run.cpp)
//
//   qorl --help, qorl COMMAND --help (or -h)   the usage on stdout, exit 0
//
// Exit status: 0 success, 1 diagnostics reported, 2 usage or file errors.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "commands.h"
#include "utils/memory.h"

namespace {

constexpr std::string_view kUsage =
    "usage: qorl COMMAND FILE\n"
    "commands:\n"
    "  tokens FILE   list the tokens of FILE\n"
    "  check FILE    load, parse and compile FILE with its includes\n"
    "  dis FILE      compile FILE and list its bytecode\n"
    "  fmt [--add-ids] FILE   print FILE in canonical layout (--add-ids: add missing line IDs)\n"
    "  run FILE [--bough PATH] [--choose LIST] [--seed N] [--save FILE] [--load FILE]\n"
    "                play the story of FILE\n";

// A usage asked for with --help: on stdout, exit 0 once it is written.
int help(std::string_view text) {
  const bool written = std::fwrite(text.data(), 1, text.size(), stdout) == text.size() && std::fflush(stdout) == 0;
  return written ? 0 : 2;
}

// A misuse: the usage on stderr, exit 2.
int usage() {
  std::fwrite(kUsage.data(), 1, kUsage.size(), stderr);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  utils::memory::preferLargePages();
  if (argc < 2) return usage();
  const std::string_view command = argv[1];
  if (command == "--help" || command == "-h") return help(kUsage);
  std::vector<std::string_view> args(argv + 2, argv + argc);
  for (const auto& cmd : qorl::commands()) {
    if (cmd.name != command) continue;
    if (qorl::asksForHelp(cmd, args)) return help(cmd.usage);
    return cmd.run(args);
  }
  return usage();
}
