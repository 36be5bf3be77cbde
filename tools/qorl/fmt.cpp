// qorl fmt [--add-ids] FILE: the file in canonical layout on stdout.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "commands.h"
#include "frontend/formatter.h"
#include "module/format.h"
#include "module/module.h"

namespace qorl {

int runFmt(std::span<const std::string_view> args) {
  frontend::formatter::Options options;
  std::string_view path;
  for (const auto arg : args) {
    if (arg == "--add-ids") {
      options.add_missing_ids = true;
    } else if (path.empty() && !arg.starts_with("--")) {
      path = arg;
    } else {
      // A second file or an unknown option clears the path, so the check below answers with the
      // usage even though a file was already accepted.
      path = {};
      break;
    }
  }
  if (path.empty()) {
    return misuse("fmt");
  }
  // Receives the module behind a failed format, whose diagnostics the ParserError case prints; it
  // is tested there because it may still be null.
  std::unique_ptr<module::Module> failed;
  auto out = module::format::formatPath(absolutePath(path), options, &failed);
  if (out) {
    std::fwrite(out->data(), 1, out->size(), stdout);
    // stdout is buffered, so a failed write may show only at the flush, which then gives 2.
    return std::fflush(stdout) == 0 ? 0 : 2;
  }
  const int shown = static_cast<int>(path.size());
  // Exit 1 means the story's own text prevented formatting; other errors are reported as an
  // unreadable file, with 2.
  switch (out.error()) {
    case Error::ParserError:
      if (failed) (void)failed->writeErrors(std::cerr, colourFor(STDERR_FILENO));
      std::fprintf(stderr, "qorl: %.*s has syntax errors; not formatted\n", shown, path.data());
      return 1;
    case Error::UnfaithfulFormat:
      std::fprintf(stderr, "qorl: %.*s cannot be formatted without changing it; left as it is\n", shown,
                   path.data());
      return 1;
    default:
      reportUnreadable(path, out.error());
      return 2;
  }
}

}  // namespace qorl
