// The harness's subcommands. Each lives in its own file and registers here.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "module/module.h"
#include "utils/result.h"

namespace qorl {

struct Command {
  std::string_view name;
  // "usage: qorl NAME ...\n": on stderr for a misuse, on stdout for --help.
  std::string_view usage;
  int (*run)(std::span<const std::string_view> args);
  // Options that take the argument after them as their value, which is then
  // never read as --help.
  std::span<const std::string_view> value_options;
};

// Every subcommand, in the order `usage` lists them.
const std::vector<Command>& commands();

// True when `args` ask `command` for its usage: "--help" or "-h" anywhere
// but as an option's value.
bool asksForHelp(const Command& command, std::span<const std::string_view> args);

// Prints the usage of the subcommand `name` on stderr, for a misuse; gives
// the exit status 2.
int misuse(std::string_view name);

// Reads a whole source file (or a pipe, to its end). When it cannot be read,
// prints "qorl: cannot load PATH: error.NAME (reason)" and gives nothing.
std::optional<std::string> readSource(std::string_view path);

// One line on stderr for a story file that cannot be used:
// "qorl: cannot load PATH: error.NAME (reason)".
void reportUnreadable(std::string_view path, Error e);

// A story's module with its main file read and its includes followed (their
// problems are the module's diagnostics). When the main file cannot be read,
// reports it (reportUnreadable) and gives nothing.
std::unique_ptr<module::Module> loadStory(std::string_view path);

// Whether a listing written to file descriptor `fd` gets ANSI colours: only
// on a terminal, and not when NO_COLOR is set to a non-empty value.
module::Module::Colour colourFor(int fd);

// Prints and removes the module's diagnostics on stderr, coloured as
// colourFor says. The listing is gathered and written in one piece: stderr is
// unbuffered, and thousands of records written piecemeal cost a system call
// each. False when stderr cannot take it.
bool writeListing(module::Module& m);

// `path` made absolute against the working folder, normalised.
std::string absolutePath(std::string_view path);

}  // namespace qorl
