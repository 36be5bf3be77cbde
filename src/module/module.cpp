/*
 * Keeps the files of one story, follows the include directives between them, parses them and
 * prints the diagnostics gathered on the way. Records, their texts and their trees live in the
 * module's arena, and the file table maps each path to its record. A file needs its source before
 * anything else: without one the include walk finds no directives and parseTree builds an empty
 * tree. The include walk also has to run before a parse that checks includes, because that check
 * looks up paths the walk put in the table. Both add to `errors`, which writeErrors empties.
 */
#include "module/module.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ostream>
#include <unordered_map>
#include <vector>

#include "module/suggest.h"
#include "frontend/lexer.h"
#include "frontend/parser.h"
#include "module/path.h"
#include "utils/byte_text.h"
#include "utils/errno_error.h"
#include "utils/read_file.h"

namespace module {

namespace {

// Fills a file record's path, name and dir from `pathCopy` (arena text).
void setPathFields(File& f, std::string_view pathCopy) {
  f.path = pathCopy;
  // When dirname gives nothing the folder is ".", so resolving an include always has a folder to
  // start from.
  f.name = path::basename(pathCopy);
  f.dir = path::dirname(pathCopy).value_or(std::string_view("."));
}

}  // namespace

// --- File table ---------------------------------------------------------------

File* FileTable::find(std::string_view path) const noexcept {
  const auto it = index_.find(path);
  return it == index_.end() ? nullptr : order_[it->second];
}

// The position doubles as the file number parseTree hands to the parser.
std::optional<std::size_t> FileTable::indexOf(std::string_view path) const noexcept {
  const auto it = index_.find(path);
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

// The index is taken before the push, so the first file gets 0. The path must be set and not yet
// in the table: emplace would keep the old entry, and find would never return the new record.
void FileTable::insert(File* file) {
  index_.emplace(file->path, order_.size());
  order_.push_back(file);
}

// --- Module -------------------------------------------------------------------

Result<std::unique_ptr<Module>> Module::init(std::string_view mainPath) {
  // Splits a path such as "stories/main.qorl" into the root folder "stories" and the main file
  // "main.qorl". The main file is only registered here; its text comes later from loadSource or
  // setSource.
  const auto dir = path::dirname(mainPath);
  if (!dir) return std::unexpected(Error::InvalidArgument);
  const std::string base(path::basename(mainPath));
  if (base.empty()) return std::unexpected(Error::InvalidArgument);
  try {
    std::unique_ptr<Module> m(new Module());
    m->root_path = std::string(*dir);
    // The descriptor is kept for the module's whole life, so later reads start from the same
    // folder even if the working directory changes. From here on every early return destroys the
    // module, which closes it again.
    m->root_dir = ::open(m->root_path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (m->root_dir < 0) return std::unexpected(utils::errorFromErrno(errno));
    auto file = m->addFileAtPath(base);
    if (!file) return std::unexpected(file.error());
    m->main_file = *file;
    return m;
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

// With an empty root_path, includes resolve against the including file's own folder alone.
std::unique_ptr<Module> Module::initWithoutRoot() { return std::unique_ptr<Module>(new Module()); }

Module::~Module() {
  if (root_dir >= 0) ::close(root_dir);
}

// The same path gives back the same record, so a file included from two places is loaded and
// parsed once. The path is copied into the arena because `p` may be a view of a caller's
// temporary.
Result<File*> Module::addFileAtPath(std::string_view p) {
  if (File* existing = files.find(p)) return existing;
  try {
    File* f = arena.make<File>();
    // Done before the insert below, which uses the record's path as its key.
    setPathFields(*f, arena.copyText(p));
    f->module = this;
    files.insert(f);
    // This is how a module from initWithoutRoot gets its main file: the first one added.
    if (main_file == nullptr) main_file = f;
    return f;
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

// --- File ---------------------------------------------------------------------

void File::setSource(std::string_view text) {
  if (source) return;
  source = module->arena.copyText(text);
}

// Unlike setSource this makes no copy, so the caller must keep the bytes alive and unchanged for
// as long as the source is used.
void File::borrowSource(std::string_view text) {
  if (source) return;
  source = text;
}

Result<void> File::loadSource() {
  // A text already set in memory takes the place of the file on disk, and a repeated call reads
  // nothing.
  if (source) return {};
  const int dirFd = module->root_dir >= 0 ? module->root_dir : AT_FDCWD;
  // The main file may come through a pipe (`qorl run <(...)`); an include
  // is always a file of the story's folder.
  const auto pipes = this == module->main_file ? utils::Pipes::readToEnd : utils::Pipes::refuse;
  auto text = utils::readWholeFile(dirFd, std::string(path), frontend::token::kMaxSourceBytes, pipes);
  if (!text) return std::unexpected(text.error());
  try {
    // The text read is a local that ends with this function, so the arena takes a copy.
    source = module->arena.copyText(*text);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  return {};
}

Result<void> File::buildTree(bool checkIncludes) { return parseTree(checkIncludes, nullptr); }

// The statements reach the sink a batch at a time and `statements` stays unfilled. A batch is only
// valid during the call, since its arena memory is taken back right after; the sink must copy what
// it keeps.
Result<void> File::streamTree(const StatementSink& each, bool checkIncludes) { return parseTree(checkIncludes, &each); }

Result<void> File::parseTree(bool checkIncludes, const StatementSink* each) {
  // A second call succeeds without parsing, even when the first one reported syntax errors, so
  // only the first result tells whether the text was sound.
  if (tree_built) return {};
  if (!source) {
    statements = {};
    tree_built = true;
    return {};
  }
  using frontend::token::TokenType;
  try {
    auto lx = frontend::lexer::Lexer::init(*source);
    Module& story = *module;
    // The callback returns the message to report for an include path, or nothing when the path is
    // acceptable.
    frontend::parser::Source input{
        path, source, story.arena, story.errors, [this, &story](std::string_view includePath) -> std::optional<std::string> {
          // The include walk resolves through the same function, so both arrive at the same key
          // for the same directive.
          auto resolved = story.resolveIncludePath(*this, includePath);
          if (!resolved) return formatUnresolvedInclude(includePath);
          // A file the include scan met but could not read already has its
          // diagnostic; a file it never met is reported here.
          if (story.files.find(*resolved) == nullptr) return formatIncludeNotFound(*resolved);
          return std::nullopt;
        },
        story.cancel};
    frontend::parser::Parser parser(lx, std::move(input), story.files.indexOf(path).value_or(0));
    parser.check_includes = checkIncludes;
    std::vector<frontend::ast::Statement> list;
    // What a streamed statement leaves in the arena is given back before the
    // parser reads on (the comments it reads ahead go with the next one).
    const auto start = story.arena.mark();
    while (parser.current.type != TokenType::eof) {
      // Kept to tell, after a failed statement, whether the parser moved at all.
      const auto before = parser.current;
      auto stmt = parser.statement();
      if (stmt) {
        list.push_back(*stmt);
        // Comments gathered while the statement was read follow it in the list, and are cleared at
        // once so that none is listed twice.
        list.insert(list.end(), parser.comments.begin(), parser.comments.end());
        parser.comments.clear();
        if (each) {
          (*each)(list);
          // Emptied before the rewind, so the list never holds statements whose arena memory has
          // been given back.
          list.clear();
          story.arena.rewind(start);
        }
        parser.next();
        continue;
      }
      // Only syntax errors let the parse go on to the next statement. Any other error ends it with
      // tree_built still false, so a later call starts again.
      if (stmt.error() != Error::ParserError) return std::unexpected(stmt.error());
      parser.synchronize();
      // Never stand still: a statement that failed on its own first token
      // without moving is stepped over.
      if (parser.current == before) parser.next();
    }
    // Comments after the last good statement have no statement to follow and would otherwise be
    // lost.
    list.insert(list.end(), parser.comments.begin(), parser.comments.end());
    if (each) {
      if (!list.empty()) (*each)(list);
      story.arena.rewind(start);
    } else {
      statements = module->arena.copySlice(std::span<const frontend::ast::Statement>(list));
    }
    // Set even after syntax errors: the statements that did parse are kept.
    tree_built = true;
    // Tested before has_error, so a cancelled parse is reported as cancelled even if it also met
    // syntax errors.
    if (parser.cancelled()) return std::unexpected(Error::Cancelled);
    if (parser.has_error) return std::unexpected(Error::ParserError);
    return {};
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

// --- Includes -----------------------------------------------------------------

Result<std::string_view> Module::resolveIncludePath(const File& file, std::string_view includePath) {
  // Turns an include path into the key used by the file table, relative to the root. With root
  // "stories", a file in "parts" including "../b.qorl" gives base "stories/parts", target
  // "stories/b.qorl" and key "b.qorl", the same key the main file gets for "b.qorl".
  try {
    if (root_path.empty()) return arena.copyText(path::resolve(file.dir, includePath));
    const std::string base = path::resolve(root_path, file.dir);
    const std::string target = path::resolve(base, includePath);
    // The root goes through resolve as well, so both sides have the same form when compared. If no
    // relative path exists, the whole target serves as the key.
    const auto rel = path::relative(path::resolve(root_path, "."), target);
    return arena.copyText(rel ? *rel : target);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

namespace {

// The include directives of a source, found by lexing it without parsing.
Result<std::vector<IncludeDirective>> scanIncludes(Module& m, const File& file) {
  using frontend::token::TokenType;
  std::vector<IncludeDirective> found;
  // The keyword is only ever spelled out as it is: a source without those
  // bytes has no directive, and most sources are spared a second lexing.
  if (file.source->find("include") == std::string_view::npos) return found;
  auto lx = frontend::lexer::Lexer::init(*file.source);
  for (auto t = lx.next(0); t.type != TokenType::eof; t = lx.next(0)) {
    if (t.type != TokenType::include) continue;
    const auto target = lx.next(0);
    if (target.type == TokenType::string) {
      // The keyword's token is kept so that later diagnostics can point at the directive.
      found.push_back({target.text(*file.source), t});
      continue;
    }
    // A malformed directive is recorded and the scan goes on; the scan itself fails only when the
    // record cannot be stored.
    if (auto r = m.errors.addSpan(file.path, t, target, "'include' must be followed by a file path string"); !r) {
      return std::unexpected(r.error());
    }
    // The end was consumed as the target, so the loop's own test would not see it.
    if (target.type == TokenType::eof) break;
  }
  return found;
}

// `from` is where the cycle begins in the chain; files before it only led there and are left out.
// For the chain main, a, b with b including a, `from` is 1 and the text reads a -> b -> a.
std::string joinChain(const std::vector<std::string_view>& chain, std::size_t from, std::string_view last) {
  std::string text = "Circular include: ";
  for (std::size_t i = from; i < chain.size(); ++i) {
    text += path::basename(chain[i]);
    text += " -> ";
  }
  text += path::basename(last);
  return text;
}

// "Circular include of N files: a.qorl -> b.qorl -> c.qorl -> ... -> z.qorl ->
// a.qorl": a cycle too long to list whole, its file names from the first.
std::string describeCycle(const std::vector<std::string_view>& cycle) {
  constexpr std::size_t kEnds = 3;
  std::string text = "Circular include of " + std::to_string(cycle.size()) + " files: ";
  for (std::size_t i = 0; i < cycle.size(); ++i) {
    // With 7 files, `i` jumps from 3 to 4: names 0 to 2 and 4 to 6 are printed and one is left
    // out. With 6 the test fails and all are listed.
    if (i == kEnds && cycle.size() > 2 * kEnds) {
      text += "... -> ";
      i = cycle.size() - kEnds;
    }
    text += path::basename(cycle[i]);
    text += " -> ";
  }
  // The first name is repeated to close the circle, so `cycle` must not be empty.
  text += path::basename(cycle.front());
  return text;
}

// "a.qorl -> b.qorl -> ... -> y.qorl -> z.qorl": the ends of a long include
// chain and where it was cut.
std::string describeChain(const std::vector<std::string_view>& chain, std::string_view last) {
  constexpr std::size_t kEnds = 3;
  std::string text;
  for (std::size_t i = 0; i < chain.size(); ++i) {
    if (i == kEnds && chain.size() > 2 * kEnds) {
      text += "... -> ";
      i = chain.size() - kEnds;
    }
    // Whole paths here, not just file names as in describeCycle. `last` is the file that was not
    // followed.
    text += chain[i];
    text += " -> ";
  }
  text += last;
  return text;
}

}  // namespace

// Walks the includes depth first. `chain` holds the files from the main one down to this one, and
// `visited` those whose includes are all done. The two must stay apart: a path in `chain` means a
// cycle, while a path in `visited` is merely a file included twice, which is fine.
Result<void> Module::resolveIncludesRec(File& file, std::vector<std::string_view>& chain,
                                        std::unordered_set<std::string_view>& visited) {
  if (visited.contains(file.path)) return {};
  try {
    chain.push_back(file.path);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  // Takes the file off the chain on every way out, early returns and exceptions included. It is
  // declared after the push, so it only removes what was really added.
  struct Pop {
    std::vector<std::string_view>& chain;
    ~Pop() { chain.pop_back(); }
  } pop{chain};

  try {
    if (file.source) {
      auto directives = scanIncludes(*this, file);
      if (!directives) return std::unexpected(directives.error());
      for (const auto& d : *directives) {
        auto resolved = resolveIncludePath(file, d.path);
        if (!resolved) return std::unexpected(resolved.error());
        const auto inChain = std::find(chain.begin(), chain.end(), *resolved);
        if (inChain != chain.end()) {
          frontend::error::CompilerErr e;
          e.file_path = file.path;
          e.message = joinChain(chain, static_cast<std::size_t>(inChain - chain.begin()), *resolved);
          e.token = d.include_token;
          e.note = "remove one of the include directives, or break the cycle by moving shared content into a "
                   "third file";
          if (auto r = errors.push(std::move(e)); !r) return r;
          // The file still gets a record, so the parser's include check finds it and does not
          // report the same directive a second time.
          if (auto f = addFileAtPath(*resolved); !f) return std::unexpected(f.error());
          continue;
        }
        // The chain already counts this file, so a full chain means the include would go one file
        // past the limit. A visited file is let through because its call returns at once.
        if (chain.size() >= kMaxIncludeDepth && !visited.contains(*resolved)) {
          // Each level of includes is one level of recursion here and in
          // every later walk of the story's files.
          frontend::error::CompilerErr e;
          e.file_path = file.path;
          e.token = d.include_token;
          if (auto back = findWayBack(*resolved, chain)) {
            // The includes come back round: a cycle longer than the limit.
            const auto from = std::find(chain.begin(), chain.end(), std::string_view(back->back()));
            // The way back ends with the chain file where the cycle starts. For the chain main, a,
            // b and the way c, d, a the cycle becomes a, b, c, d; the final a is dropped because
            // describeCycle adds it again.
            std::vector<std::string_view> cycle(from, chain.end());
            cycle.insert(cycle.end(), back->begin(), back->end() - 1);
            e.message = describeCycle(cycle);
            e.note = "remove one of the include directives, or break the cycle by moving shared content into a "
                     "third file";
          } else {
            e.message = "Includes nested too deep (more than " + std::to_string(kMaxIncludeDepth) +
                        " files): " + describeChain(chain, *resolved);
            e.note = "include the files from one file instead of each from the one before";
          }
          if (auto r = errors.push(std::move(e)); !r) return r;
          if (auto f = addFileAtPath(*resolved); !f) return std::unexpected(f.error());
          continue;
        }
        // Registered before it is read, so a file that cannot be loaded is in the table too and is
        // reported here only.
        auto f = addFileAtPath(*resolved);
        if (!f) return std::unexpected(f.error());
        if (auto loaded = (*f)->loadSource(); loaded) {
          if (auto r = resolveIncludesRec(**f, chain, visited); !r) return r;
        } else if (loaded.error() == Error::FileNotFound) {
          if (auto r = addMissingIncludeError(file, d, *resolved); !r) return r;
        } else if (loaded.error() == Error::OutOfMemory) {
          // Running out of memory ends the walk; other read failures become diagnostics and the
          // next directive is tried.
          return std::unexpected(loaded.error());
        } else {
          frontend::error::CompilerErr e;
          e.file_path = file.path;
          e.message = "Cannot read include file '" + std::string(*resolved) + "': " +
                      std::string(utils::describeFileError(loaded.error()));
          e.token = d.include_token;
          if (auto r = errors.push(std::move(e)); !r) return r;
        }
      }
    }
    // Marked only once all its directives have been followed.
    visited.insert(file.path);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  return {};
}

// Finds the shortest include path from `start` to a file of `chain`, both ends included, or
// nothing. It reads the files itself and adds none to the table, so files it merely looks at do
// not join the story.
std::optional<std::vector<std::string>> Module::findWayBack(std::string_view start,
                                                            const std::vector<std::string_view>& chain) {
  // Breadth first, each file once, remembering which file led to which.
  std::unordered_map<std::string, std::string> cameFrom{{std::string(start), std::string()}};
  std::vector<std::string> queue{std::string(start)};
  const int dirFd = root_dir >= 0 ? root_dir : AT_FDCWD;
  for (std::size_t next = 0; next < queue.size(); ++next) {
    // A copy, because adding to the queue below may move its strings.
    const std::string current = queue[next];
    auto text = utils::readWholeFile(dirFd, current, frontend::token::kMaxSourceBytes, utils::Pipes::refuse);
    // A file that cannot be read is a dead end here, not an error.
    if (!text) continue;
    // A throwaway record, enough for resolveIncludePath, which needs the folder of the including
    // file.
    File probe;
    setPathFields(probe, current);
    probe.module = this;
    // The directives as the include scan finds them; a malformed one is left
    // to be reported if the file is ever part of the story.
    auto lx = frontend::lexer::Lexer::init(*text);
    for (auto t = lx.next(0); t.type != frontend::token::TokenType::eof; t = lx.next(0)) {
      if (t.type != frontend::token::TokenType::include) continue;
      const auto target = lx.next(0);
      if (target.type == frontend::token::TokenType::eof) break;
      if (target.type != frontend::token::TokenType::string) continue;
      auto resolved = resolveIncludePath(probe, target.text(*text));
      if (!resolved) continue;
      if (std::find(chain.begin(), chain.end(), *resolved) != chain.end()) {
        std::vector<std::string> way;  // from `current` back to `start`
        // Follows the predecessors back until the empty one stored for `start`, which is why the
        // list is then reversed.
        for (std::string at = current; !at.empty(); at = cameFrom[at]) way.push_back(at);
        std::reverse(way.begin(), way.end());
        way.emplace_back(*resolved);
        return way;
      }
      // At the limit no new files are queued, but those already waiting are still read and can
      // still close the cycle.
      if (cameFrom.size() >= kMaxCycleSearch || cameFrom.contains(std::string(*resolved))) continue;
      cameFrom.emplace(std::string(*resolved), current);
      queue.emplace_back(*resolved);
    }
  }
  return std::nullopt;
}

Result<void> Module::resolveIncludes() {
  if (main_file == nullptr || includes_resolved) return {};
  // Set before the walk, so even a failed one is not repeated and its diagnostics are not added
  // twice. The main file's source must therefore be there before the first call, as the walk does
  // not load it.
  includes_resolved = true;
  std::vector<std::string_view> chain;
  std::unordered_set<std::string_view> visited;
  return resolveIncludesRec(*main_file, chain, visited);
}

namespace {

// Regular ".qorl" files in `dir` (relative to `dirFd`), in listing order.
std::vector<std::string> listQorlFiles(int dirFd, std::string_view dir) {
  std::vector<std::string> names;
  const int fd = ::openat(dirFd, std::string(dir).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // An unreadable folder gives an empty list: the names only serve a suggestion.
  if (fd < 0) return names;
  DIR* d = ::fdopendir(fd);
  // On success the stream owns the descriptor and closedir closes both; on failure it is still
  // ours to close.
  if (d == nullptr) {
    ::close(fd);
    return names;
  }
  while (const dirent* entry = ::readdir(d)) {
    const std::string_view name(entry->d_name);
    if (name.size() < 5 || name.substr(name.size() - 5) != ".qorl") continue;
    bool regular = entry->d_type == DT_REG;
    // Some file systems do not report the entry type, so it is looked up. Links are not followed,
    // which leaves them out just as their own type would.
    if (entry->d_type == DT_UNKNOWN) {
      struct stat st{};
      regular = ::fstatat(::dirfd(d), entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(st.st_mode);
    }
    if (regular) names.emplace_back(name);
  }
  ::closedir(d);
  return names;
}

}  // namespace

Result<void> Module::addMissingIncludeError(const File& file, const IncludeDirective& directive,
                                            std::string_view resolved) {
  try {
    frontend::error::CompilerErr e;
    e.file_path = file.path;
    e.message = formatIncludeNotFound(path::basename(resolved));
    e.token = directive.include_token;
    e.note = "include paths are resolved relative to the file containing the directive";
    const std::string_view dir = path::dirname(resolved).value_or(std::string_view("."));
    const int dirFd = root_dir >= 0 ? root_dir : AT_FDCWD;
    const auto candidates = listQorlFiles(dirFd, dir);
    if (auto suggestion = module::suggest::closest(path::basename(resolved), std::span<const std::string>(candidates))) {
      // The folder is repeated as the directive spells it, so the suggestion can be pasted in: for
      // "parts/intr.qorl" and a closest name "intro.qorl" it is 'parts/intro.qorl'.
      if (const auto writtenDir = path::dirname(directive.path)) {
        e.help = "did you mean '" + std::string(*writtenDir) + "/" + *suggestion + "'?";
      } else {
        e.help = module::suggest::formatDidYouMean(*suggestion);
      }
    }
    return errors.push(std::move(e));
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

// --- Messages -----------------------------------------------------------------

std::string formatIncludeNotFound(std::string_view p) { return "Include file '" + std::string(p) + "' not found"; }

std::string formatUnresolvedInclude(std::string_view p) {
  return "Could not resolve include path '" + std::string(p) + "'";
}

// --- Diagnostic listing ------------------------------------------------------

namespace {

// The escape codes of a listing; all empty for plain text.
struct Palette {
  std::string_view reset, cyan, red, white, yellow;
};
constexpr Palette kColours{"\x1b[0m", "\x1b[0;36m", "\x1b[0;31m", "\x1b[0;37m", "\x1b[0;33m"};
constexpr Palette kPlain{};
// Lines longer than this (in bytes) are shown as a window around the span,
// with this many bytes on either side of it.
constexpr std::size_t kLongLine = 240;
constexpr std::size_t kContext = 60;

// Offsets of the starts of the lines of `source`, built once per file so a
// listing of many records stays linear in the size of the source.
std::vector<std::size_t> lineStarts(std::string_view source) {
  // "ab\ncd" gives 0 and 3. An empty source still has one line, and a text ending in a line feed
  // has an empty last one.
  std::vector<std::size_t> starts{0};
  for (std::size_t lf = source.find('\n'); lf != std::string_view::npos; lf = source.find('\n', lf + 1)) {
    starts.push_back(lf + 1);
  }
  return starts;
}

// The 1-based line `line` of `source` (0 counts as 1) with its offset, or none.
std::optional<std::pair<std::size_t, std::string_view>> findLine(std::string_view source,
                                                                 const std::vector<std::size_t>& starts,
                                                                 std::uint64_t line) {
  if (line == 0) line = 1;
  if (line > starts.size()) return std::nullopt;
  const std::size_t start = starts[line - 1];
  const std::size_t end = line < starts.size() ? starts[line] - 1 : source.size();
  return std::pair{start, source.substr(start, end - start)};
}

void writeRecord(std::ostream& out, const frontend::error::CompilerErr& e, const File* file,
                 const std::vector<std::size_t>* starts, const Palette& pal) {
  using frontend::error::Severity;
  const std::string_view kReset = pal.reset;
  const std::string_view kCyan = pal.cyan;
  std::string_view colour = pal.red;
  std::string_view label = "error";
  if (e.severity == Severity::info) {
    colour = pal.white;
    label = "info";
  } else if (e.severity == Severity::warning) {
    colour = pal.yellow;
    label = "warning";
  }
  out << colour << label << ": " << kReset << e.message << '\n';
  out << "file " << e.file_path << ", line " << e.token.line << '\n';
  out << "======\n";
  // Without a source only the message, place, help and note are written.
  if (file && file->source && starts) {
    const std::string_view src = *file->source;
    if (auto found = findLine(src, *starts, e.token.line)) {
      auto [offset, text] = *found;
      if (offset == 0 && text.starts_with(utils::byte_text::kByteOrderMark)) {
        text.remove_prefix(utils::byte_text::kByteOrderMark.size());
      }
      std::uint64_t spanEnd = e.token.end;
      // The span is widened to the end token only on the same line of the same file, since a
      // single line is drawn.
      if (e.end_token && e.end_token->line == e.token.line && e.end_token->file == e.token.file) {
        spanEnd = std::max<std::uint64_t>(spanEnd, e.end_token->end);
      }
      const std::uint64_t len = src.size();
      const std::uint64_t endClamp = std::min(spanEnd, len);
      // A token at the very end of the source still gets a mark: with 10 bytes and a token at 10,
      // the start is pulled back to 9 and the end stays 10, giving one '~'.
      const std::uint64_t startClamp = len == 0 ? 0 : std::min<std::uint64_t>(e.token.start, len - 1);
      if (text.size() <= kLongLine) {
        out << text << '\n';
        // Columns count from 1, so column 5 is preceded by four spaces; 0 is treated as 1.
        const std::uint64_t column = e.token.column == 0 ? 1 : e.token.column;
        for (std::uint64_t i = 1; i < column; ++i) out << ' ';
        out << colour;
        for (std::uint64_t i = startClamp; i < endClamp; ++i) out << '~';
        out << '\n' << kReset;
      } else {
        // A long line shows a window around the span, cut with "..." (the
        // story panel draws ASCII only).
        constexpr std::string_view kCut = "...";
        // Measured from the text itself, not from `offset`, because a byte order mark may have
        // been taken off its front.
        const std::size_t lineStart = static_cast<std::size_t>(text.data() - src.data());
        // Both ends are held within the line and made relative to it, so a span running over
        // several lines is marked up to the end of this one.
        const std::size_t spanFrom = std::clamp<std::size_t>(startClamp, lineStart, lineStart + text.size()) - lineStart;
        std::size_t spanTo = std::clamp<std::size_t>(endClamp, lineStart, lineStart + text.size()) - lineStart;
        // The marked part is at most 120 bytes and never ends before it starts. With 60 bytes of
        // context on each side the window stays within 240 bytes, apart from the widening to whole
        // characters below.
        spanTo = std::min(std::max(spanTo, spanFrom), spanFrom + kLongLine / 2);
        std::size_t from = spanFrom > kContext ? spanFrom - kContext : 0;
        std::size_t to = std::min(text.size(), spanTo + kContext);
        // True for the second and later bytes of a UTF-8 character. The window's edges move
        // outwards past them, so no character is cut in half.
        auto continuation = [&](std::size_t i) {
          return i < text.size() && (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80;
        };
        while (from > 0 && continuation(from)) --from;
        while (continuation(to)) ++to;
        // Counts characters, not bytes, to keep the marks under the text they belong to.
        auto width = [&](std::size_t a, std::size_t b) {
          std::size_t n = 0;
          for (std::size_t i = a; i < b; ++i) n += continuation(i) ? 0 : 1;
          return n;
        };
        if (from > 0) out << kCut;
        out << text.substr(from, to - from);
        if (to < text.size()) out << kCut;
        out << '\n';
        // The padding includes the leading "...": in an ASCII line with the span at 100 the window
        // starts at 40, giving 3 + 60 spaces.
        for (std::size_t i = 0, pad = (from > 0 ? kCut.size() : 0) + width(from, spanFrom); i < pad; ++i) out << ' ';
        out << colour;
        // An empty span still gets one mark.
        for (std::size_t i = 0, n = std::max<std::size_t>(width(spanFrom, spanTo), 1); i < n; ++i) out << '~';
        out << '\n' << kReset;
      }
    }
  }
  out << "======\n";
  if (e.help) out << kCyan << "help:" << kReset << ' ' << *e.help << '\n';
  if (e.note) out << kCyan << "note:" << kReset << ' ' << *e.note << '\n';
}

}  // namespace

// Printing uses the records up, so a second call writes nothing new. After a failed write the
// record in hand is gone and the rest stay in `errors`.
Result<void> Module::writeErrors(std::ostream& sink, Colour colour) {
  const Palette& palette = colour == Colour::on ? kColours : kPlain;
  std::unordered_map<const File*, std::vector<std::size_t>> tables;
  while (!errors.empty()) {
    const frontend::error::CompilerErr record = errors.popLast();
    const File* file = files.find(record.file_path);
    const std::vector<std::size_t>* starts = nullptr;
    if (file && file->source) {
      // The line table of a file is built at its first record and shared by its later ones.
      auto [it, fresh] = tables.try_emplace(file);
      if (fresh) it->second = lineStarts(*file->source);
      starts = &it->second;
    }
    writeRecord(sink, record, file, starts, palette);
    if (!sink) return std::unexpected(Error::WriteFailed);
  }
  // Buffered output may fail only when flushed, so the stream is tested once more afterwards.
  sink.flush();
  if (!sink) return std::unexpected(Error::WriteFailed);
  return {};
}

}  // namespace module
