// How many lines the calling thread has walked in passes over a whole text
// (a rewrap, a fold-region scan, a full lexing, a recount of the status
// counts): each such pass adds the text's line count. A file of millions of
// lines makes each of them a long frame, so the window's thread should make
// none over a large file while it opens; tests read the count of their own
// thread.
#pragma once

#include <cstddef>

namespace utils::passes {

inline std::size_t& linesWalked() noexcept {
  static thread_local std::size_t count = 0;
  return count;
}

// A pass over a whole text of `lines` lines.
inline void wholeText(std::size_t lines) noexcept { linesWalked() += lines; }

// Bytes of story text the calling thread has parsed (each parse adds its
// whole text's size) and bytes of whole files it has read
// (utils::readWholeFile): a save of a large story must leave both to other
// threads.
inline std::size_t& bytesParsed() noexcept {
  static thread_local std::size_t count = 0;
  return count;
}
inline std::size_t& bytesRead() noexcept {
  static thread_local std::size_t count = 0;
  return count;
}
// Bytes of story text the calling thread has lexed for the editor's colours
// (a re-lexing adds the bytes of the lines it took in).
inline std::size_t& bytesLexed() noexcept {
  static thread_local std::size_t count = 0;
  return count;
}

}  // namespace utils::passes
