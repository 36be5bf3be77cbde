// The problems shown in the editor, per script file: compiler diagnostics
// (syntax and compile errors and warnings) and spelling problems. Each entry
// remembers its source, so one source can be recomputed for a file without
// touching the other.
//
// Compiler diagnostics are rebuilt from the file cache's changed and removed
// paths: each changed file is compiled again (with its includes) on the main
// thread. A file's problems may be found by several compiles (an included
// file's error is reported by every file that includes it), so each compiler
// diagnostic keeps the set of compiled files that reported it, its origins.
// Recompiling P drops everything stored under P and takes P out of the
// origins of entries under other files, dropping those left without one; an
// entry equal to one already stored adds its origin instead of a copy. So a
// diagnostic shows once however many files report it, and goes when the last
// of them stops reporting it.
//
// Positions are 0-based lines and byte columns of the text as the editor
// holds it (a byte-order mark counts on the first line).
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "backend/error.h"
#include "editor/path_map.h"

namespace module {
class Module;
}

namespace editor {

class Diagnostics {
 public:
  enum class Source : std::uint8_t { compiler = 0, spell_check = 1 };

  struct Diagnostic {
    std::size_t line = 0;          // 0-based
    std::size_t start_column = 0;  // 0-based byte offset in the line
    std::size_t end_column = 0;    // exclusive
    std::string message;
    std::optional<std::string> note;
    std::optional<std::string> help;
    backend::error::Severity severity = backend::error::Severity::error;
    Source source = Source::compiler;
    // Compiler diagnostics only: the changed paths whose compile reported it.
    std::vector<std::string> origins;

    // Same place, severity and texts (source and origins not compared).
    bool sameAs(const Diagnostic& other) const noexcept;
  };

  // Path -> its diagnostics; a file without any has no entry. The order of a
  // list is insertion order, except that removing an entry moves the list's
  // last one into its place.
  PathMap<std::vector<Diagnostic>> files;

  // The path's diagnostics, or null when it has none.
  const std::vector<Diagnostic>* find(std::string_view path) const;
  // Appends one diagnostic (the spell check adds its own this way).
  void add(std::string_view path, Diagnostic diagnostic);
  // Removes one source's diagnostics from one file.
  void clearFileBySource(std::string_view path, Source source);
  // Drops the removed files, then recompiles each changed file in order and
  // replaces the compiler diagnostics it reports.
  void rebuildFromChanges(std::span<const std::string> changed, std::span<const std::string> removed);

  // The stored form of one compiler diagnostic of `m`: the key (the file's
  // path under the module's directory, "." and ".." folded) and the 0-based
  // span (an end token counts only on the same line; a length of 0 counts 1).
  static std::pair<std::string, Diagnostic> convert(const module::Module& m, const backend::error::CompilerErr& err);

 private:
  // Drops every compiler diagnostic under `path` and takes `path` out of the
  // origins of the others.
  void forgetOrigin(std::string_view path);
  // Adds a compiler diagnostic reported by `origin`, or the origin to an
  // equal one already stored.
  void addCompilerDiagnostic(std::string key, Diagnostic diagnostic, std::string_view origin);
};

}  // namespace editor
