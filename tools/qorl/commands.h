// The harness's subcommands. Each lives in its own file and registers here.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qorl {

struct Command {
  std::string_view name;
  int (*run)(std::span<const std::string_view> args);
};

// Every subcommand, in the order `usage` lists them.
const std::vector<Command>& commands();

// Reads a whole file as bytes; false when it cannot be read or is too large
// to be a source.
bool readWholeFile(std::string_view path, std::string& out);

// `path` made absolute against the working folder, normalised.
std::string absolutePath(std::string_view path);

}  // namespace qorl
