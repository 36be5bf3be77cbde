#include "child_entries.h"

namespace e2e {

int runChild(std::string_view, std::span<char*>) { return 2; }

}  // namespace e2e
