// How large a file of each kind the program reads may be, in one place.
// Every reader of the program's own files reads only regular files (see
// utils::readWholeFile) and refuses one past its cap with FileTooBig, so a
// file replaced by a link to a device, a FIFO or a runaway writer's output
// costs a warning and the defaults, never a frozen window or the memory of
// the machine. Each cap is far above what the program ever writes there.
#pragma once

#include <cstddef>

namespace utils::file_limits {

inline constexpr std::size_t kKiB = 1024;
inline constexpr std::size_t kMiB = 1024 * kKiB;

// Per-user files.
inline constexpr std::size_t kSettingsBytes = 1 * kMiB;  // some hundred keys and overrides
inline constexpr std::size_t kRecentsBytes = 1 * kMiB;   // ten projects
inline constexpr std::size_t kThemeBytes = 1 * kMiB;     // one theme's eighty colours
inline constexpr std::size_t kKeymapBytes = 1 * kMiB;    // a vim keymap file

// A project's own files.
inline constexpr std::size_t kProjectFileBytes = 256 * kKiB;  // name and description
inline constexpr std::size_t kWorkspaceBytes = 4 * kMiB;      // open tabs and panels
inline constexpr std::size_t kBookmarksBytes = 16 * kMiB;     // bookmarked lines
// A path and a hash per script: about a hundred bytes a member, a few
// kilobytes for a long path or a name that is not UTF-8, so room for tens of
// thousands of scripts at any depth.
inline constexpr std::size_t kFileHashesBytes = 64 * kMiB;
inline constexpr std::size_t kSpellIgnoreBytes = 1 * kMiB;    // words the user told us to skip
inline constexpr std::size_t kSaveStateBytes = 256 * kMiB;    // one story's saved state
inline constexpr std::size_t kLocaleCsvBytes = 256 * kMiB;    // one source file's translations

// Stored texts shown in the window are cut to these on reading, at a
// character boundary: what a frame draws or measures stays small whatever
// a file holds.
inline constexpr std::size_t kStoredNameBytes = 256;          // a project's name
inline constexpr std::size_t kStoredDescriptionBytes = 4096;  // a project's description
// A stored path longer than the system's longest path names nothing that can
// be opened; such an entry is dropped on reading.
inline constexpr std::size_t kStoredPathBytes = 4096;

}  // namespace utils::file_limits
