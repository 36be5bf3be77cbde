/*
 * Walks a folder tree depth first and collects, file by file, the lines that hold a query.
 * searchDir copies the folder into a path buffer for walk, which fills buffer_ from openFileText
 * or else readFile and passes it to scanFile. scanFile jumps between candidates with findBytes,
 * lets findInLine apply the word rule, and appends one group per matching file. Groups and total_
 * add up across calls, so a caller wanting fresh results must call clear first.
 */
#include "ui/views/search_results.h"

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "ui/views/dir_walk.h"

namespace ui {

namespace {

constexpr std::string_view kScriptExtension = ".qorl";

// Only A to Z change, so bytes of a multi-byte UTF-8 character come back as they are and have to
// match exactly.
constexpr unsigned char fold(unsigned char c) noexcept { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

constexpr bool isWordByte(unsigned char c) noexcept {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool equalFolded(const unsigned char* a, const unsigned char* b, std::size_t n) noexcept {
  for (std::size_t i = 0; i < n; ++i) {
    if (fold(a[i]) != fold(b[i])) return false;
  }
  return true;
}

// The first position in [from, last] where the query's first byte (either
// case when folding a letter) stands.
const unsigned char* nextCandidate(const unsigned char* from, const unsigned char* last, unsigned char first,
                                   unsigned char other) noexcept {
  // findBytes continues at p + 1, which is one past last after a candidate at last; this ends its
  // loop.
  if (from > last) return nullptr;
  const std::size_t span = static_cast<std::size_t>(last - from) + 1;
  const auto* a = static_cast<const unsigned char*>(std::memchr(from, first, span));
  if (first == other) return a;
  // The second scan stops where the first one hit, since only an earlier byte could win. In "xxaA"
  // with 'a' and 'A', a is at 2, so only two bytes are scanned for 'A' and position 2 is returned.
  const std::size_t limit = a ? static_cast<std::size_t>(a - from) : span;
  const auto* b = static_cast<const unsigned char*>(std::memchr(from, other, limit));
  return b ? b : a;
}

}  // namespace

std::size_t SearchResults::findBytes(std::string_view text, std::size_t from, std::string_view query,
                                     SearchOptions options) noexcept {
  const std::size_t n = query.size();
  // The size test must come before the subtraction, which would wrap around for a text shorter
  // than the query.
  if (n == 0 || text.size() < n || from > text.size() - n) return std::string_view::npos;
  const auto* base = reinterpret_cast<const unsigned char*>(text.data());
  const auto* q = reinterpret_cast<const unsigned char*>(query.data());
  const unsigned char first = options.matchCase ? q[0] : fold(q[0]);
  // For a folded letter this is its upper-case form: 'f' (102) gives 'F' (70). In all other cases
  // it equals first, and nextCandidate scans once.
  const unsigned char other = options.matchCase ? q[0] : (first >= 'a' && first <= 'z' ? first - ('a' - 'A') : first);
  // The last start that leaves room for the whole query, so the comparison below cannot run past
  // the text.
  const unsigned char* last = base + (text.size() - n);
  for (const unsigned char* p = nextCandidate(base + from, last, first, other); p;
       p = nextCandidate(p + 1, last, first, other)) {
    // The first byte has already matched, so only the other n - 1 are compared; for a one-byte
    // query that is none.
    const bool equal = options.matchCase ? std::memcmp(p + 1, q + 1, n - 1) == 0 : equalFolded(p + 1, q + 1, n - 1);
    if (equal) return static_cast<std::size_t>(p - base);
  }
  return std::string_view::npos;
}

std::size_t SearchResults::findInLine(std::string_view line, std::string_view query, SearchOptions options) noexcept {
  const std::size_t n = query.size();
  const auto* text = reinterpret_cast<const unsigned char*>(line.data());
  // Advancing by one byte rather than by the query's length lets a rejected match overlap the
  // next. With wholeWord, "cat" in "cats cat" is refused at 0 because of the 's' and accepted at
  // 5.
  for (std::size_t at = findBytes(line, 0, query, options); at != std::string_view::npos;
       at = findBytes(line, at + 1, query, options)) {
    if (options.wholeWord) {
      if (at > 0 && isWordByte(text[at - 1])) continue;
      if (at + n < line.size() && isWordByte(text[at + n])) continue;
    }
    return at;
  }
  return std::string_view::npos;
}

std::string_view SearchResults::relativePath(std::string_view path, std::string_view root) noexcept {
  while (root.size() > 1 && root.ends_with('/')) root.remove_suffix(1);
  if (root.empty() || !path.starts_with(root)) return path;
  if (root == "/") return path.size() > 1 ? path.substr(1) : path;
  // The byte after the root has to be a slash: with root "/a/b", "/a/b/c.qorl" gives "c.qorl",
  // while "/a/bc.qorl" only shares a prefix and comes back whole.
  if (path.size() <= root.size() + 1 || path[root.size()] != '/') return path;
  return path.substr(root.size() + 1);
}

void SearchResults::clear() noexcept {
  groups_.clear();
  total_ = 0;
}

// On false, walk turns to readFile, which sets buffer_ anew, so text left by a failed attempt is
// not scanned.
bool SearchResults::openFileText(const OpenText& openText, const std::string& path) {
  if (!openText) return false;
  try {
    return openText(path, buffer_);
  } catch (const std::bad_alloc&) {
    return false;
  }
}

bool SearchResults::readFile(const char* path) {
  // Non-blocking, so that a link to a pipe cannot stall the walk; only
  // regular files are read.
  const int fd = ::open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  // The type and size come from the open descriptor, so they describe the very file that is read,
  // even if the path is replaced meanwhile.
  bool ok = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::uint64_t>(st.st_size) <= kMaxFileSize;
  if (ok) {
    try {
      // One byte more than the limit, to notice a file that grew meanwhile.
      buffer_.resize(static_cast<std::size_t>(st.st_size) + 1);
    } catch (const std::bad_alloc&) {
      ok = false;
    }
  }
  std::size_t got = 0;
  while (ok) {
    // A full buffer means the end has not been seen yet. A 100-byte file gets 101 bytes, so the
    // read after its last byte still has room and returns 0; if it grew, the buffer doubles to
    // 202, capped at one byte over the limit.
    if (got == buffer_.size()) {
      if (buffer_.size() > kMaxFileSize) {
        ok = false;
        break;
      }
      buffer_.resize(std::min(buffer_.size() * 2, kMaxFileSize + 1));
    }
    const ssize_t n = ::read(fd, buffer_.data() + got, buffer_.size() - got);
    // A read interrupted by a signal has moved no data, so it is repeated with got unchanged.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ok = false;
    } else if (n == 0) {
      break;
    } else {
      got += static_cast<std::size_t>(n);
    }
  }
  ::close(fd);
  if (ok && got > kMaxFileSize) ok = false;
  // Cuts the spare bytes off, so that scanFile sees only what was read; on failure the buffer is
  // left empty.
  buffer_.resize(ok ? got : 0);
  return ok;
}

void SearchResults::scanFile(std::string_view contents, std::string_view path, std::string_view root,
                             std::string_view query, SearchOptions options) {
  if (query.empty()) return;
  // No line holds a line feed.
  if (query.find('\n') != std::string_view::npos) return;
  std::vector<SearchMatch> matches;
  try {
    // Jump from line to line by the byte search for the whole query over the
    // rest of the file; only lines holding a candidate are looked at.
    const char* data = contents.data();
    std::size_t pos = 0;             // start of the next line to look at
    std::uint64_t lineNumber = 1;    // the number of the line starting at pos
    while (true) {
      // pos is a line start on every pass. The query holds no line feed, so a candidate lies
      // within a single line.
      const std::size_t candidate = findBytes(contents, pos, query, options);
      if (candidate == std::string_view::npos) break;
      const void* feedBefore = candidate > pos ? ::memrchr(data + pos, '\n', candidate - pos) : nullptr;
      const std::size_t lineStart = feedBefore ? static_cast<std::size_t>(static_cast<const char*>(feedBefore) - data) + 1 : pos;
      // Counts the lines jumped over. For "foo" in "a\nb\nfoo", the candidate and lineStart are
      // both 4, two feeds lie before them, and lineNumber goes from 1 to 3.
      lineNumber += static_cast<std::uint64_t>(std::count(data + pos, data + lineStart, '\n'));
      const std::size_t feed = contents.find('\n', candidate);
      const std::size_t lineEnd = feed == std::string_view::npos ? contents.size() : feed;
      const std::string_view line = contents.substr(lineStart, lineEnd - lineStart);
      // Searches the line from its start with the word rule. If all its candidates are refused,
      // the line is passed over and the scan goes on below it.
      const std::size_t at = findInLine(line, query, options);
      if (at != std::string_view::npos) {
        std::size_t indent = 0;
        while (indent < line.size() && (line[indent] == ' ' || line[indent] == '\t')) ++indent;
        // For "  let foo" and "foo", indent is 2 and at is 6, so column is 4 in the trimmed text
        // and start stays 6.
        matches.push_back(SearchMatch{lineNumber, std::string(line.substr(indent)), at >= indent ? at - indent : 0,
                                      query.size(), at});
      }
      if (feed == std::string_view::npos) break;
      pos = feed + 1;
      lineNumber += 1;
    }
    if (matches.empty()) return;
    // Taken before matches is moved into the group. The total changes only after push_back
    // succeeded, so it agrees with the groups even when memory runs out.
    const std::size_t count = matches.size();
    groups_.push_back(SearchFileResults{std::string(path), std::string(relativePath(path, root)), std::move(matches),
                                        false});
    total_ += count;
  } catch (const std::bad_alloc&) {
    // The file's group is dropped; the walk goes on.
  }
}

void SearchResults::searchDir(std::string_view folder, std::string_view root, std::string_view query,
                              SearchOptions options, const OpenText& openText) {
  if (query.empty()) return;
  std::string path(folder);
  walk(path, root, query, options, openText);
}

void SearchResults::walk(std::string& path, std::string_view root, std::string_view query, SearchOptions options,
                         const OpenText& openText) {
  // One path buffer for the whole walk: each level appends a name and cuts it
  // off again, so deep trees cost no stack per level beyond the open folder.
  if (path.size() >= kMaxPath) return;
  auto opened = dir_walk::Folder::open(path.c_str());
  if (!opened) return;
  const std::size_t base = path.size();
  std::string_view name;
  bool isDirectory = false;
  while (opened->next(name, isDirectory)) {
    if (name.starts_with('.')) continue;
    // Leaves room for the slash, the name and the terminating null within kMaxPath; longer entries
    // are skipped.
    if (base + 1 + name.size() >= kMaxPath) continue;
    path.push_back('/');
    path.append(name);
    if (isDirectory) {
      walk(path, root, query, options, openText);
    } else if (name.size() >= kScriptExtension.size() && name.ends_with(kScriptExtension) &&
               (openFileText(openText, path) || readFile(path.c_str()))) {
      scanFile(buffer_, path, root, query, options);
    }
    // Restores the folder's own path before the next entry, which recursive calls rely on too.
    path.resize(base);
  }
}

}  // namespace ui
