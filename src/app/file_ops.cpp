/*
 * Turns path texts into names, parents and messages, and carries out the create, rename, remove
 * and copy steps behind the file actions. The functions share no state: the text helpers work on
 * the characters alone, and the views returned by baseName and parentOf point into the caller's
 * string. The file-system steps return an Error made from errno, which has to be read before
 * another call can overwrite it. Copying combines the other pieces: it names a temporary file with
 * parentOf and baseName, fills it through writeAll and gives it its final name with
 * renameNoReplace.
 */
#include "app/file_ops.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cerrno>
#include <filesystem>
#include <utility>
#include <vector>

#include "frontend/lexer.h"
#include "utils/atomic_file.h"
#include "utils/errno_error.h"
#include "utils/fd.h"

namespace app::file_ops {

namespace fs = std::filesystem;

namespace {

// "/" alone becomes empty, so baseName gives an empty name for it and parentOf gives none.
std::string_view trimSlashes(std::string_view path) noexcept {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  return path;
}

Error lastError() noexcept { return utils::errorFromErrno(errno); }

// A single write may take only part of the data, so the loop advances by what was accepted. An
// interrupted call is repeated; a result of zero ends the loop as a failure, since it would
// otherwise spin.
bool writeAll(int fd, const char* data, std::size_t size) noexcept {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// A folder that cannot be opened counts as holding no match, so the search goes on with its
// siblings.
std::optional<std::string> findIn(const fs::path& folder, const std::string& wanted) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return std::nullopt;
  for (const fs::directory_entry& entry : it) {
    // The entry's own type is read, not its target's: a link to a folder is not entered, so a
    // cycle of links cannot make the recursion endless.
    const fs::file_status st = entry.symlink_status(ec);
    if (ec) continue;
    if (fs::is_directory(st)) {
      if (auto hit = findIn(entry.path(), wanted)) return hit;
    } else if (fs::is_regular_file(st) && entry.path().filename().string() == wanted) {
      return entry.path().string();
    }
  }
  return std::nullopt;
}

}  // namespace

std::string_view baseName(std::string_view path) noexcept {
  path = trimSlashes(path);
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// "/a/b/" gives "/a"; "/a" gives the empty text, from which join builds "/a" again.
std::optional<std::string_view> parentOf(std::string_view path) noexcept {
  path = trimSlashes(path);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return std::nullopt;
  return path.substr(0, slash);
}

std::optional<std::string> folderOfContext(const std::string& path) {
  struct stat st{};
  if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return path;
  if (auto parent = parentOf(path)) return std::string(*parent);
  return std::nullopt;
}

std::string join(std::string_view folder, std::string_view name) {
  std::string out(folder);
  out += '/';
  out += name;
  return out;
}

std::optional<std::string> relativePath(std::string_view path, std::string_view root) {
  const fs::path p(path);
  const fs::path r(root);
  if (!p.is_absolute() || !r.is_absolute()) return std::nullopt;
  // Purely textual, so the paths need not exist and links are not resolved: "/p/x/../a" under "/p"
  // gives "a", and "/q" under "/p" gives "../q".
  const fs::path rel = p.lexically_normal().lexically_relative(r.lexically_normal());
  if (rel.empty()) return std::nullopt;
  std::string text = rel.generic_string();
  if (text == ".") return std::string();
  while (!text.empty() && text.back() == '/') text.pop_back();
  return text;
}

std::string duplicateName(std::string_view base) {
  const std::size_t dot = base.rfind('.');
  // Without a dot the whole name is the stem: "notes" gives "notes_copy".
  const std::string_view stem = dot == std::string_view::npos ? base : base.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : base.substr(dot);
  std::string out(stem);
  out += "_copy";
  out += extension;
  return out;
}

std::string deleteQuestion(std::string_view base, std::size_t unsaved, bool itself) {
  constexpr std::size_t kRoom = 256;  // the question and its terminating zero
  std::string question = "Delete \"";
  question += base;
  question += "\"?";
  // The fixed text takes 10 bytes, so a name of 245 gives 255 and just fits with the terminating
  // zero. The limit is applied before the sentence about unsaved changes is added.
  if (question.size() + 1 > kRoom) question = "Delete this item?";
  if (unsaved == 0) return question;
  if (itself && unsaved == 1) return question + " Its open tab has unsaved changes, which will be lost.";
  return question + " " + std::to_string(unsaved) + (unsaved == 1 ? " open tab in it has" : " open tabs in it have") +
         " unsaved changes, which will be lost.";
}

std::string newFileName(std::string_view typed, std::string_view extension) {
  std::string name(typed);
  if (typed.find('.') == std::string_view::npos) name += extension;
  return name;
}

// "+1_000" gives 1000, while "+", "_5", "5_" and "1__0" give none. Zero is accepted, so a caller
// that counts from 1 has to deal with it.
std::optional<std::uint64_t> parseLineNumber(std::string_view text) noexcept {
  if (text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || text.front() == '_' || text.back() == '_') return std::nullopt;
  std::uint64_t value = 0;
  char previous = 0;
  for (const char ch : text) {
    if (ch == '_') {
      if (previous == '_') return std::nullopt;
    } else if (ch >= '0' && ch <= '9') {
      const auto digit = static_cast<std::uint64_t>(ch - '0');
      // Tested before multiplying, because unsigned arithmetic would wrap silently. With value
      // 1844674407370955161 a digit 5 still passes and gives UINT64_MAX; a digit 6 is refused.
      if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
      value = value * 10 + digit;
    } else {
      return std::nullopt;
    }
    previous = ch;
  }
  return value;
}

bool isIdentifier(std::string_view name) noexcept {
  if (name.empty() || (name.front() >= '0' && name.front() <= '9')) return false;
  for (const char ch : name) {
    const bool ok = (ch >= 'A' && ch <= 'Z') || (ch >= 'a' && ch <= 'z') || (ch >= '0' && ch <= '9') || ch == '_';
    if (!ok) return false;
  }
  // The characters alone cannot tell a keyword from an identifier, so the story language's own
  // lexer decides. Its first token must span the whole name and be followed by the end of the
  // text.
  frontend::lexer::Lexer lexer = frontend::lexer::Lexer::init(name);
  const frontend::token::Token first = lexer.next(0);
  if (first.type != frontend::token::TokenType::identifier || first.start != 0 || first.end != name.size()) {
    return false;
  }
  return lexer.next(0).type == frontend::token::TokenType::eof;
}

Result<void> createExclusive(const std::string& path) {
  // O_EXCL makes the existence check and the creation one step, so a file that appears in between
  // is not opened by mistake. A link already at the path, even a dangling one, also counts as
  // existing.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (fd < 0) return std::unexpected(lastError());
  ::close(fd);
  return {};
}

std::string notCreatedText(std::string_view name, Error e) {
  std::string text = "Could not create \"" + std::string(name) + "\": ";
  const std::size_t slash = name.rfind('/');
  switch (e) {
    case Error::FileNotFound:
      // For "ch1/a.qorl" the missing folder is named as "ch1"; a name without "/" can only have
      // lost the folder it was asked for in.
      if (slash != std::string_view::npos) {
        text += "the folder \"" + std::string(name.substr(0, slash)) + "\" does not exist.";
      } else {
        text += "its folder no longer exists.";
      }
      break;
    case Error::PathAlreadyExists:
      text += "a file or folder of that name already exists.";
      break;
    default:
      text += std::string(utils::describeWriteError(e)) + ".";
      break;
  }
  return text;
}

Result<void> renameNoReplace(const std::string& from, const std::string& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return {};
  // These codes can mean that the flag or the call is unsupported; any other is the real answer,
  // an existing target included. EINVAL also comes from moving a folder into itself, and the plain
  // rename below then reports it again.
  if (errno != EINVAL && errno != ENOSYS && errno != ENOTSUP) return std::unexpected(lastError());
  // The file system cannot refuse a replacement by itself.
  struct stat st{};
  if (::lstat(from.c_str(), &st) != 0) return std::unexpected(lastError());
  if (S_ISDIR(st.st_mode)) {
    if (::lstat(to.c_str(), &st) == 0) return std::unexpected(Error::PathAlreadyExists);
    if (::rename(from.c_str(), to.c_str()) != 0) return std::unexpected(lastError());
    return {};
  }
  // link fails when the target exists, which gives the refusal that a plain rename lacks. Folders
  // cannot be hard-linked, hence their own branch above.
  if (::link(from.c_str(), to.c_str()) != 0) return std::unexpected(lastError());
  if (::unlink(from.c_str()) != 0) {
    // The error is kept before the new name is taken back, since that unlink may change errno.
    // Afterwards the file has just its old name again.
    const Error e = lastError();
    ::unlink(to.c_str());
    return std::unexpected(e);
  }
  return {};
}

Result<void> removePath(const std::string& path) {
  struct stat st{};
  // lstat describes a link itself, so a link to a folder goes to unlink below and its target stays
  // untouched.
  if (::lstat(path.c_str(), &st) != 0) return std::unexpected(lastError());
  if (S_ISDIR(st.st_mode)) {
    // remove_all never follows a link: a link inside is removed as itself.
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) return std::unexpected(utils::errorFromErrno(ec.value()));
    return {};
  }
  if (::unlink(path.c_str()) != 0) return std::unexpected(lastError());
  return {};
}

Result<void> copyToNew(const std::string& from, const std::string& to) {
  utils::Fd source(::open(from.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0) return std::unexpected(lastError());
  struct stat st{};
  // Asked of the open descriptor, so the type and permission bits belong to the very file that is
  // read, even if the path is renamed meanwhile.
  if (::fstat(source.get(), &st) != 0) return std::unexpected(lastError());
  if (!S_ISREG(st.st_mode)) return std::unexpected(Error::NotRegularFile);
  // The temporary file lies in the target's folder, so the final rename stays within one file
  // system. For "/p/a.qorl" the template is "/p/.a.qorl.XXXXXX", whose last six characters
  // mkostemp replaces in place.
  const std::string_view folder = parentOf(to).value_or(".");
  std::string temp(folder);
  temp += "/.";
  temp += baseName(to);
  temp += ".XXXXXX";
  utils::Fd out(::mkostemp(temp.data(), O_CLOEXEC));
  if (out.get() < 0) return std::unexpected(lastError());
  // Each failure from here on must go through this, or the temporary file would be left behind.
  // The error is passed in already converted, so the unlink cannot disturb it.
  auto fail = [&](Error e) -> Result<void> {
    ::unlink(temp.c_str());
    return std::unexpected(e);
  };
  // mkostemp creates the file readable and writable by its owner only. fchmod ignores the umask,
  // so the source's bits arrive unchanged.
  if (::fchmod(out.get(), st.st_mode & 07777) != 0) return fail(lastError());
  std::vector<char> chunk(1 << 16);
  for (;;) {
    const ssize_t n = ::read(source.get(), chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(lastError());
    if (n == 0) break;
    if (!writeAll(out.get(), chunk.data(), static_cast<std::size_t>(n))) return fail(lastError());
  }
  // The data is flushed before the rename, so the final name does not appear ahead of contents
  // that a crash could still lose. The close is checked too, as some file systems report write
  // errors only there.
  if (::fsync(out.get()) != 0) return fail(lastError());
  if (::close(out.release()) != 0) return fail(lastError());
  if (auto r = renameNoReplace(temp, to); !r) return fail(r.error());
  return {};
}

std::optional<std::string> findActorFile(const std::string& folder, std::string_view actor) {
  std::string wanted(actor);
  wanted += ".md";
  auto hit = findIn(fs::path(folder), wanted);
  if (!hit) return std::nullopt;
  return hit;
}

std::vector<std::string> groupedFileLines(const std::vector<std::pair<std::string, std::string>>& items,
                                          std::size_t width, std::size_t maxLines) {
  // The groups in the order their first file came.
  std::vector<std::pair<std::string, std::vector<std::string>>> groups;
  for (const auto& [name, text] : items) {
    auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == text; });
    if (it == groups.end()) {
      groups.push_back({text, {}});
      it = groups.end() - 1;
    }
    it->second.push_back(name);
  }
  std::vector<std::string> lines;
  std::size_t named = 0;
  // One line is held back for "and N more": with maxLines 20, headings and names fill at most 19.
  const auto full = [&] { return lines.size() + 1 >= maxLines; };
  for (const auto& [text, names] : groups) {
    if (full()) break;
    lines.push_back(text + ":");
    std::string line;
    std::size_t inLine = 0;  // names on `line`
    bool stopped = false;
    for (const std::string& name : names) {
      // The 2 is for the ", " before the name: at width 84 a line of 80 bytes cannot take a name
      // of 3. The first name on a line is placed whatever its length, so a long one cannot stall
      // the loop.
      if (inLine > 0 && line.size() + 2 + name.size() > width) {
        if (full()) {
          stopped = true;
          break;
        }
        lines.push_back(std::move(line) + ",");
        // Names count only once their line is stored, so those on a line that is dropped are
        // included in the "N more" at the end.
        named += inLine;
        line.clear();
        inLine = 0;
      }
      line += inLine == 0 ? "  " + name : ", " + name;
      ++inLine;
    }
    if (inLine > 0 && !full()) {
      lines.push_back(std::move(line));
      named += inLine;
    } else if (inLine > 0) {
      stopped = true;
    }
    if (stopped) break;
  }
  if (named < items.size()) lines.push_back("and " + std::to_string(items.size() - named) + " more (the log names each one)");
  return lines;
}

bool programInPath(std::string_view program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return false;
  std::string_view rest = path;
  while (true) {
    const auto colon = rest.find(':');
    std::string_view folder = rest.substr(0, colon);
    // An empty entry in PATH, as in "/bin::/usr/bin", stands for the current folder.
    if (folder.empty()) folder = ".";
    std::string candidate;
    candidate.reserve(folder.size() + 1 + program.size());
    candidate.append(folder).append(1, '/').append(program);
    struct stat st{};
    // A folder can pass the X_OK test as well, so the candidate must also be a regular file; stat
    // follows links, so a linked program is found.
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0) {
      return true;
    }
    if (colon == std::string_view::npos) return false;
    rest.remove_prefix(colon + 1);
  }
}

}  // namespace app::file_ops
