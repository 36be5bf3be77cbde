// Path texts and file-system steps of the file actions and dialog answers.
// Paths are plain "/"-separated texts; nothing here touches the application.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "utils/result.h"

namespace app::file_ops {

// Trailing "/" are ignored. The base name is the text after the last "/"
// (the whole path without one); the parent is everything before it, and a
// path without "/" has none.
std::string_view baseName(std::string_view path) noexcept;
std::optional<std::string_view> parentOf(std::string_view path) noexcept;
// The folder an entry stands for: the folder itself, else its parent.
std::optional<std::string> folderOfContext(const std::string& path);
// Whether a program of that name is an executable file on the search path.
bool programInPath(std::string_view program);
std::string join(std::string_view folder, std::string_view name);

// `path` relative to `root` by POSIX rules: "" for the root itself, ".."
// steps where it lies outside; none when either is not absolute.
std::optional<std::string> relativePath(std::string_view path, std::string_view root);

// stem + "_copy" + extension, split at the last ".": "archive.tar.gz" gives
// "archive.tar_copy.gz", ".gitignore" gives "_copy.gitignore".
std::string duplicateName(std::string_view baseName);

// 'Delete "<name>"?', or "Delete this item?" when that would not fit in 256
// bytes with a terminating zero (names over 245 bytes). With open tabs of
// the file (or of files in the folder) holding unsaved changes, a sentence
// saying so follows: `unsaved` counts them, `itself` says the one is the
// file's own tab.
std::string deleteQuestion(std::string_view baseName, std::size_t unsaved = 0, bool itself = false);

// The typed name when it holds a "." anywhere, else the name + `extension`.
std::string newFileName(std::string_view typed, std::string_view extension);

// A line number as typed: decimal digits, an optional leading "+", "_"
// between digits. None for anything else and on overflow.
std::optional<std::uint64_t> parseLineNumber(std::string_view text) noexcept;

// A name the story language reads as one identifier (not a keyword).
bool isIdentifier(std::string_view name) noexcept;

// Creates a new empty file (0666 before the umask); fails when it exists.
Result<void> createExclusive(const std::string& path);
// Why `name` (as typed, relative to the folder it was asked for in) was not
// created: the notice's text for a new file or folder that failed with `e`.
std::string notCreatedText(std::string_view name, Error e);
// Renames without ever replacing what lies at `to` (PathAlreadyExists). Where
// the file system cannot refuse a replacement itself, a file is linked at the
// new name and unlinked at the old one.
Result<void> renameNoReplace(const std::string& from, const std::string& to);
// Removes the path itself, never what a link names: a link or a file is
// unlinked; a folder is removed with its contents, links inside it unfollowed.
Result<void> removePath(const std::string& path);
// Copies a regular file to a new name beside it: a temporary file in the
// destination's folder with the source's permission bits, renamed onto the
// destination only when it does not exist yet.
Result<void> copyToNew(const std::string& from, const std::string& to);

// The actor's note (name + ".md", exact case) in `folder` or any folder below
// it, depth first in directory order; links are passed over.
std::optional<std::string> findActorFile(const std::string& folder, std::string_view actor);

// Lines under a notice that name files, grouped by what befell them: each
// group's text ("the disk is full:"), then its names joined by ", " in lines
// of at most `width` bytes. At most `maxLines` lines; what does not fit ends
// in "and N more (the log names each one)". Items are {name, text}.
std::vector<std::string> groupedFileLines(const std::vector<std::pair<std::string, std::string>>& items,
                                          std::size_t width = 84, std::size_t maxLines = 20);

}  // namespace app::file_ops
