#include "commands.h"

#include <unistd.h>

#include <cstdlib>

namespace qorl {

// Subcommands are declared here and defined in their own files.
int runTokens(std::span<const std::string_view> args);
int runStory(std::span<const std::string_view> args);
int runCheck(std::span<const std::string_view> args);
int runDis(std::span<const std::string_view> args);
int runFmt(std::span<const std::string_view> args);

module::Module::Colour colourFor(int fd) {
  using Colour = module::Module::Colour;
  const char* no_colour = std::getenv("NO_COLOR");
  if (no_colour != nullptr && no_colour[0] != '\0') return Colour::off;
  return ::isatty(fd) == 1 ? Colour::on : Colour::off;
}

const std::vector<Command>& commands() {
  static const std::vector<Command> all = {
      {"tokens", runTokens},
      {"run", runStory},
      {"check", runCheck},
      {"dis", runDis},
      {"fmt", runFmt},
  };
  return all;
}

}  // namespace qorl
