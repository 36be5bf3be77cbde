/*
 * Builds the xdg-open command; a folder "-docs" becomes "./-docs", others pass unchanged.
 */
#include "platform/host.h"

namespace platform {

std::vector<std::string> revealArgv(std::string_view folder) {
  std::string arg(folder);
  if (arg.starts_with('-')) arg.insert(0, "./");
  return {"xdg-open", std::move(arg)};
}

}  // namespace platform
