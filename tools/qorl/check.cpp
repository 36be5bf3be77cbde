// qorl check FILE: loads a story with its includes, parses every file (all
// syntax errors of all files) and, when nothing failed, compiles it; prints
// the diagnostics of every phase to stderr. Exit 0 without errors, 1 with, 2 when the
// main file cannot be read.
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <sstream>
#include <span>
#include <string>
#include <string_view>

#include "backend/bytecode.h"
#include "backend/compiler.h"
#include "commands.h"
#include "module/module.h"
#include "module/path.h"

namespace qorl {

// An absolute path is only normalised; a relative or empty one is resolved against the working
// folder. When that folder cannot be read, the path comes back as it was given.
std::string absolutePath(std::string_view path) {
  if (!path.empty() && path[0] == '/') return module::path::resolve("/", path);
  std::string cwd(4096, '\0');
  if (::getcwd(cwd.data(), cwd.size()) == nullptr) return std::string(path);
  // getcwd fills only part of the 4096 bytes; without this cut the trailing NULs would become part
  // of the folder name given to resolve.
  cwd.resize(std::char_traits<char>::length(cwd.c_str()));
  return module::path::resolve(cwd, path);
}

std::unique_ptr<module::Module> loadStory(std::string_view file) {
  auto m = module::Module::init(absolutePath(file));
  if (m) {
    // The main file is read before its includes are resolved. A failure in either step replaces
    // the module in `m` with the error, so both end in the one report below.
    if (auto r = (*m)->main_file->loadSource(); !r) {
      m = std::unexpected(r.error());
    } else if (auto r2 = (*m)->resolveIncludes(); !r2) {
      m = std::unexpected(r2.error());
    }
  }
  if (!m) {
    reportUnreadable(file, m.error());
    return nullptr;
  }
  return std::move(*m);
}

bool hasErrors(const module::Module& m) {
  for (const auto& e : m.errors) {
    // Written as an exclusion: a severity other than info and warning counts as an error.
    if (e.severity != frontend::error::Severity::info && e.severity != frontend::error::Severity::warning) return true;
  }
  return false;
}

bool writeListing(module::Module& m) {
  std::ostringstream listing;
  if (!m.writeErrors(listing, colourFor(STDERR_FILENO))) return false;
  const std::string text = listing.str();
  return std::fwrite(text.data(), 1, text.size(), stderr) == text.size();
}

int runCheck(std::span<const std::string_view> args) {
  if (args.size() != 1) {
    return misuse("check");
  }
  auto loaded = loadStory(args[0]);
  if (!loaded) return 2;
  module::Module& m = *loaded;
  for (std::size_t i = 0; i < m.files.size(); ++i) {
    // A ParserError does not stop the loop, so the remaining files still get parsed and their
    // syntax errors are listed together. Another error ends the check at once with 2, before a
    // listing is written.
    if (auto r = m.files[i]->buildTree(); !r && r.error() != Error::ParserError) {
      std::fprintf(stderr, "qorl: cannot parse %.*s: error.%.*s\n", static_cast<int>(m.files[i]->path.size()),
                   m.files[i]->path.data(), static_cast<int>(errorName(r.error()).size()),
                   errorName(r.error()).data());
      return 2;
    }
  }
  // Asked before writeListing, which removes the diagnostics it prints.
  bool failed = hasErrors(m);
  // Set when compilation fails but leaves no error among the diagnostics; the listing would then
  // not explain exit 1, so the error's name is printed after it.
  std::optional<Error> silent;
  if (!failed) {
    std::size_t bytes = 0;
    for (const auto* f : m.files)
      if (f->source) bytes += f->source->size();
    auto compiled = backend::compiler::compileModule(m, bytes);
    if (!compiled) {
      failed = true;
      if (!hasErrors(m)) silent = compiled.error();
    }
  }
  if (!writeListing(m)) return 2;
  if (silent)
    std::fprintf(stderr, "qorl: compile failed: error.%.*s\n", static_cast<int>(errorName(*silent).size()),
                 errorName(*silent).data());
  return failed ? 1 : 0;
}

}  // namespace qorl
