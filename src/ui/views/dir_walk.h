// Folder listing for the sidebar views: each entry's name and whether it is
// a folder, in the order the file system returns them, without following
// symbolic links (a link is never a folder, so no walk can loop).
#pragma once

#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include "utils/errno_error.h"
#include "utils/result.h"

namespace ui::dir_walk {

// An open folder, closed when it goes out of scope.
class Folder {
 public:
  // `path` must be NUL-terminated.
  static Result<Folder> open(const char* path) noexcept {
    DIR* dir = ::opendir(path);
    if (!dir) return std::unexpected(utils::errorFromErrno(errno));
    return Folder(dir);
  }
  Folder(Folder&& other) noexcept : dir_(other.dir_) { other.dir_ = nullptr; }
  Folder& operator=(Folder&&) = delete;
  ~Folder() {
    if (dir_) ::closedir(dir_);
  }

  // The next entry other than "." and "..", or false at the end.
  bool next(std::string_view& name, bool& isDirectory) noexcept {
    while (const dirent* e = ::readdir(dir_)) {
      const char* n = e->d_name;
      if (n[0] == '.' && (n[1] == '\0' || (n[1] == '.' && n[2] == '\0'))) continue;
      name = std::string_view(n);
      if (e->d_type == DT_UNKNOWN) {
        struct stat st;
        isDirectory = ::fstatat(::dirfd(dir_), n, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode);
      } else {
        isDirectory = e->d_type == DT_DIR;
      }
      return true;
    }
    return false;
  }

  // Whether `name` in this folder exists and is not a folder (links count as files).
  bool hasNonFolder(const char* name) const noexcept {
    struct stat st;
    return ::fstatat(::dirfd(dir_), name, &st, AT_SYMLINK_NOFOLLOW) == 0 && !S_ISDIR(st.st_mode);
  }

 private:
  explicit Folder(DIR* dir) noexcept : dir_(dir) {}
  DIR* dir_;
};

// Calls fn(name, isDirectory) for each entry of the folder.
template <class Fn>
Result<void> forEach(const std::string& path, Fn&& fn) {
  auto folder = Folder::open(path.c_str());
  if (!folder) return std::unexpected(folder.error());
  std::string_view name;
  bool isDirectory = false;
  while (folder->next(name, isDirectory)) fn(name, isDirectory);
  return {};
}

// folder + "/" + name written into `out` (NUL-terminated); false when it
// does not fit.
template <std::size_t N>
bool joinInto(char (&out)[N], std::string_view folder, std::string_view name) noexcept {
  if (folder.size() + 1 + name.size() + 1 > N) return false;
  std::memcpy(out, folder.data(), folder.size());
  out[folder.size()] = '/';
  std::memcpy(out + folder.size() + 1, name.data(), name.size());
  out[folder.size() + 1 + name.size()] = '\0';
  return true;
}

inline std::string join(std::string_view folder, std::string_view name) {
  std::string path;
  path.reserve(folder.size() + 1 + name.size());
  path.append(folder).push_back('/');
  path.append(name);
  return path;
}

// Appends every ".qorl" file below `folder`, recursively, in the order the
// listing returns them. Files and folders whose names begin with "." are
// skipped, links are never followed into, and a folder that cannot be
// opened or listed adds nothing.
inline void collectStories(const std::string& folder, std::vector<std::string>& out) {
  auto opened = Folder::open(folder.c_str());
  if (!opened) return;
  std::string_view name;
  bool isDirectory = false;
  while (opened->next(name, isDirectory)) {
    if (name.starts_with('.')) continue;
    std::string path = folder;
    if (!path.ends_with('/')) path += '/';
    path += name;
    if (isDirectory) {
      collectStories(path, out);
    } else if (name.ends_with(".qorl")) {
      out.push_back(std::move(path));
    }
  }
}

}  // namespace ui::dir_walk
