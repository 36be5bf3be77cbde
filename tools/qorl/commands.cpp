#include "commands.h"

namespace qorl {

// Subcommands are declared here and defined in their own files.
int runTokens(std::span<const std::string_view> args);
int runStory(std::span<const std::string_view> args);
int runCheck(std::span<const std::string_view> args);
int runDis(std::span<const std::string_view> args);
int runFmt(std::span<const std::string_view> args);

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
