#include "commands.h"

namespace qorl {

// Subcommands are declared here and defined in their own files.

const std::vector<Command>& commands() {
  static const std::vector<Command> all = {};
  return all;
}

}  // namespace qorl
