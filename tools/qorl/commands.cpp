/*
 * Keeps the one table that ties a subcommand's name to its usage text and entry point. main
 * searches it, lets asksForHelp look at the arguments first and only then calls the entry point;
 * misuse takes its text from the same table.
 */
#include "commands.h"

#include <unistd.h>

#include <cstdio>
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

namespace {

// Has to match the options for which runStory consumes the next argument. An option missing here
// would have a value of "-h" taken as a call for help.
constexpr std::string_view kRunValueOptions[] = {"--bough", "--choose", "--seed", "--save", "--load"};

}  // namespace

const std::vector<Command>& commands() {
  static const std::vector<Command> all = {
      {"tokens", "usage: qorl tokens FILE\n", runTokens, {}},
      {"run", "usage: qorl run FILE [--bough PATH] [--choose LIST] [--seed N] [--save FILE] [--load FILE]\n", runStory,
       kRunValueOptions},
      {"check", "usage: qorl check FILE\n", runCheck, {}},
      {"dis", "usage: qorl dis FILE\n", runDis, {}},
      {"fmt", "usage: qorl fmt [--add-ids] FILE\n", runFmt, {}},
  };
  return all;
}

bool asksForHelp(const Command& command, std::span<const std::string_view> args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--help" || args[i] == "-h") return true;
    for (const std::string_view option : command.value_options) {
      if (args[i] == option) {
        // Steps onto the value, and the loop's own increment then passes it: in `FILE --save -h`,
        // i goes from 1 to 2, then to 3, and "-h" is not examined.
        ++i;
        break;
      }
    }
  }
  return false;
}

// A name that is not in the table prints nothing but still gives 2.
int misuse(std::string_view name) {
  for (const auto& command : commands()) {
    if (command.name == name) std::fwrite(command.usage.data(), 1, command.usage.size(), stderr);
  }
  return 2;
}

}  // namespace qorl
