// A story's source files for one use: the main file and everything it
// includes, their texts and syntax trees, the diagnostics found while loading,
// parsing and compiling them, and the compile pipeline's timings. Nothing is
// shared between modules: every user builds its own and drops it after use.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "frontend/error.h"
#include "frontend/ast.h"
#include "frontend/token.h"
#include "utils/arena.h"
#include "utils/result.h"

namespace module {

class Module;

// A file included through more files than this (main file included) is not
// loaded; the include directive gets a diagnostic.
inline constexpr std::size_t kMaxIncludeDepth = 256;
// Files read past that depth to find out whether the includes there come back
// round, so that a long cycle is named as a cycle.
inline constexpr std::size_t kMaxCycleSearch = 4096;

// One source file of a module. Lives in the module's arena.
struct File {
  std::string_view path;  // relative to the module's root, normalised, "/"-separated
  std::string_view name;  // base name (view into path)
  std::string_view dir;   // directory part of path, or "."
  Module* module = nullptr;
  std::optional<std::string_view> source;  // the whole file as read; absent until loaded
  utils::arena::Slice<frontend::ast::Statement> statements;  // top-level statements
  bool tree_built = false;

  // Reads the file once (relative to the module's root directory). A second
  // call does nothing.
  Result<void> loadSource();
  // Parses the source into `statements`. ParserError means diagnostics were
  // recorded and the statements that parsed are stored all the same;
  // Cancelled that the module's `cancel` flag stopped the parse, which then
  // read the rest of the text as its end. A second call does nothing. Without `checkIncludes` an include need not name a
  // loaded file (a file parsed on its own, as the formatter does).
  Result<void> buildTree(bool checkIncludes = true);
  // As buildTree, but each top-level statement (with the comments read after
  // it) is handed to `each` and not kept: the module's arena is rewound after
  // each one, so a file of any length is parsed in the memory of its largest
  // statement, the same warm memory over and over. `statements` stays empty;
  // what `each` is given lives only during its call.
  using StatementSink = std::function<void(std::span<const frontend::ast::Statement>)>;
  Result<void> streamTree(const StatementSink& each, bool checkIncludes = true);
  // Sets the text of a file that has no file behind it (a copy goes into the
  // module's arena). Does nothing when a source is already present.
  void setSource(std::string_view text);
  // As setSource, but the text is read in place, not copied: the caller keeps
  // it alive and unchanged for as long as the module reads the file.
  void borrowSource(std::string_view text);

 private:
  Result<void> parseTree(bool checkIncludes, const StatementSink* each);
};

// An include directive found by the include scan.
struct IncludeDirective {
  std::string_view path;                  // as written between the quotes
  frontend::token::Token include_token;  // the include keyword
};

// The module's files in insertion order; a file's position is its file index.
class FileTable {
 public:
  std::size_t size() const noexcept { return order_.size(); }
  bool empty() const noexcept { return order_.empty(); }
  File* operator[](std::size_t index) const noexcept { return order_[index]; }
  auto begin() const noexcept { return order_.begin(); }
  auto end() const noexcept { return order_.end(); }
  File* find(std::string_view path) const noexcept;
  std::optional<std::size_t> indexOf(std::string_view path) const noexcept;
  bool contains(std::string_view path) const noexcept { return find(path) != nullptr; }
  // `file->path` must stay valid as long as the table (it is the key).
  void insert(File* file);

 private:
  std::vector<File*> order_;
  std::unordered_map<std::string_view, std::size_t> index_;
};

class Module {
 public:
  // Opens the directory of `mainPath` (absolute or relative to the current
  // directory) as the root and adds the main file (not yet read). A path
  // without a directory part is refused with InvalidArgument.
  static Result<std::unique_ptr<Module>> init(std::string_view mainPath);
  // A module without a root directory, for text with no file behind it: add
  // one file with an empty path, give it its text with File::setSource, then
  // build its tree.
  static std::unique_ptr<Module> initWithoutRoot();

  Module(const Module&) = delete;
  Module& operator=(const Module&) = delete;
  ~Module();

  // The file record for `path` (relative to the root), existing or new.
  Result<File*> addFileAtPath(std::string_view path);
  // The root-relative path of the file an include directive in `file` names.
  Result<std::string_view> resolveIncludePath(const File& file, std::string_view includePath);
  // Follows the include directives of `file` depth-first, each file once,
  // recording circular and missing includes as diagnostics. Callers pass an
  // empty chain and visited set.
  Result<void> resolveIncludesRec(File& file, std::vector<std::string_view>& chain,
                                  std::unordered_set<std::string_view>& visited);
  // From `start`, a file whose include was cut at the depth limit, follows
  // the includes on (reading files without adding them to the story, at
  // most kMaxCycleSearch of them) until one leads back to a file of
  // `chain`. Gives the files from `start` on to the one that names a file of
  // the chain, then that file; none when no way leads back.
  std::optional<std::vector<std::string>> findWayBack(std::string_view start,
                                                      const std::vector<std::string_view>& chain);
  // resolveIncludesRec on the main file with a fresh chain and visited set.
  // A second call does nothing (the diagnostics are already recorded).
  Result<void> resolveIncludes();
  // Records the missing-include diagnostic (with a "did you mean" help when a
  // close .qorl file exists in the target directory).
  Result<void> addMissingIncludeError(const File& file, const IncludeDirective& directive,
                                      std::string_view resolved);
  // Colour codes in the listing: on for terminals, off where the text is
  // shown as it is (a panel would draw the escape bytes).
  enum class Colour { on, off };
  // Prints every diagnostic as a listing, newest first, and empties the list;
  // then flushes the sink. WriteFailed when the sink fails.
  Result<void> writeErrors(std::ostream& sink, Colour colour = Colour::on);

  // Holds every file record, path, source and syntax tree.
  utils::arena::Arena arena;
  frontend::error::CompilerErrors errors;
  File* main_file = nullptr;
  // Raised by another thread to abandon a parse under way: the parser looks
  // at it before every token, so a huge text stops at once (a window
  // closing does not wait for a background parse). Borrowed; none for a
  // module nobody abandons.
  const std::atomic<bool>* cancel = nullptr;
  std::string root_path;  // directory of the main file; empty without a root
  FileTable files;
  std::uint64_t include_time_ns = 0;
  std::uint64_t parse_time_ns = 0;
  std::uint64_t compile_time_ns = 0;
  std::uint64_t total_time_ns = 0;
  std::uint64_t file_count = 0;
  std::uint64_t source_bytes = 0;
  int root_dir = -1;  // open handle of root_path, or -1
  bool includes_resolved = false;

 private:
  Module() = default;
};

// "Include file '" + path + "' not found"
std::string formatIncludeNotFound(std::string_view path);
// "Could not resolve include path '" + path + "'"
std::string formatUnresolvedInclude(std::string_view path);

}  // namespace module
