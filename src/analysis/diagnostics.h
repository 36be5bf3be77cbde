// The problems shown in the editor, per script file: compiler diagnostics
// (syntax and compile errors and warnings) and spelling problems. Each entry
// remembers its source, so one source can be recomputed for a file without
// touching the other.
//
// Compiler diagnostics are rebuilt from the file cache's changed and removed
// paths, on the main thread. A file is compiled as part of the stories it
// belongs to: the store keeps the include graph of the files it has seen, and
// a change to a file compiles the files that include it, directly or not,
// that nothing includes (the file itself when nothing includes it). So an
// included chapter is never compiled alone, where its diverts into the main
// file would not resolve, and the files that include a changed, renamed or
// removed file learn of it at once.
//
// A file's problems may be found by several compiles (a shared include's
// error is reported by every story that includes it), so each compiler
// diagnostic keeps the set of compiled files that reported it, its origins.
// Compiling P takes P out of the origins of every entry, dropping those left
// without one; an entry equal to one already stored adds its origin instead
// of a copy. So a diagnostic shows once however many files report it, and
// goes when the last of them stops reporting it.
//
// Positions are 0-based lines and byte columns of the text as the editor
// holds it (a byte-order mark counts on the first line).
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "frontend/error.h"
#include "analysis/include_graph.h"
#include "analysis/path_map.h"

namespace module {
class Module;
}

namespace analysis {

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
    frontend::error::Severity severity = frontend::error::Severity::error;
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
  // The include edges of every file the rebuilds have seen.
  IncludeGraph includes;

  // The path's diagnostics, or null when it has none.
  const std::vector<Diagnostic>* find(std::string_view path) const;
  // Appends one diagnostic (the spell check adds its own this way).
  void add(std::string_view path, Diagnostic diagnostic);
  // Removes one source's diagnostics from one file.
  void clearFileBySource(std::string_view path, Source source);
  // An edit of the file's open text replaced its lines [first, first +
  // removed) with [first, first + added): every diagnostic of the file moves
  // with its text until the next rebuild replaces it. Those below the edit
  // move by the line count change; one inside it keeps its line within the
  // new lines (the last of them when fewer); where lines were added it steps
  // down past new lines for which `holdsText` says false (a line split
  // before its text leaves it blank) to the next one with text, if any.
  void followEdit(std::string_view path, std::size_t first, std::size_t removed, std::size_t added,
                  const std::function<bool(std::size_t line)>& holdsText);
  // Drops the removed files, takes the changed files' include edges anew, then
  // compiles the files that stand for each changed or removed one (see
  // above), each once, and replaces the compiler diagnostics they report.
  // When `stop` turns true (another thread asks) it ends at once, the parse
  // under way at its next token, leaving a store that is only fit to be
  // dropped.
  void rebuildFromChanges(std::span<const std::string> changed, std::span<const std::string> removed,
                          const std::atomic<bool>* stop = nullptr);

  // The stored form of one compiler diagnostic of `m`: the key (the file's
  // path under the module's directory, "." and ".." folded) and the 0-based
  // span (an end token counts only on the same line; a length of 0 counts 1).
  static std::pair<std::string, Diagnostic> convert(const module::Module& m, const frontend::error::CompilerErr& err);

 private:
  // Takes `path` out of the origins of every compiler diagnostic, dropping
  // those left without one. Walks only the files `path` reported into.
  void forgetOrigin(std::string_view path);
  // Compiles one file (with its includes) and stores what it reports, in
  // place of what its last compile reported; `stop` raised abandons it.
  void compile(const std::string& path, const std::atomic<bool>* stop);
  // Adds a compiler diagnostic reported by `origin`, or the origin to an
  // equal one already stored.
  void addCompilerDiagnostic(std::string key, Diagnostic diagnostic, std::string_view origin);

  using PathSet = std::unordered_set<std::string, PathHash, std::equal_to<>>;
  // Origin -> the files it has reported into since it was last forgotten. It
  // may name a file that has since lost those diagnostics (removed, cleared),
  // never miss one that holds them, so forgetting an origin costs what that
  // origin reported, not the whole store.
  PathMap<PathSet> reported_into_;
};

}  // namespace analysis
