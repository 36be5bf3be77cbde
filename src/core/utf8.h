// Byte-level UTF-8 helpers for the text buffer. Columns are byte offsets; these
// decide how far one character step goes and where a column may stand.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace core::utf8 {

// Length of the sequence a lead byte starts: 110xxxxx 2, 1110xxxx 3,
// 11110xxx 4; any other byte (ASCII, a stray continuation byte, an invalid
// lead) counts as 1.
constexpr std::size_t sequenceLength(unsigned char lead) noexcept {
  if ((lead & 0xE0) == 0xC0) return 2;
  if ((lead & 0xF0) == 0xE0) return 3;
  if ((lead & 0xF8) == 0xF0) return 4;
  return 1;
}

constexpr bool isContinuation(unsigned char byte) noexcept { return (byte & 0xC0) == 0x80; }

// ASCII letter, digit or '_'.
constexpr bool isWordByte(unsigned char byte) noexcept {
  return (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z') || (byte >= '0' && byte <= '9') ||
         byte == '_';
}

constexpr bool isBlank(unsigned char byte) noexcept { return byte == ' ' || byte == '\t'; }

// The column one character before `col` (col > 0): one byte back, then back
// over continuation bytes.
constexpr std::size_t previousBoundary(std::string_view line, std::size_t col) noexcept {
  if (col == 0) return 0;
  if (col > line.size()) return line.size();
  --col;
  while (col > 0 && isContinuation(static_cast<unsigned char>(line[col]))) --col;
  return col;
}

// The column after the character at `col`, never past the line's end.
constexpr std::size_t nextBoundary(std::string_view line, std::size_t col) noexcept {
  if (col >= line.size()) return line.size();
  const std::size_t next = col + sequenceLength(static_cast<unsigned char>(line[col]));
  return next < line.size() ? next : line.size();
}

// `col` limited to the line, moved back to the start of the sequence it falls
// inside. Only a lead byte whose sequence really covers `col` moves it, so
// stray continuation bytes of broken text stay addressable one by one.
constexpr std::size_t snapToBoundary(std::string_view line, std::size_t col) noexcept {
  if (col >= line.size()) return line.size();
  if (!isContinuation(static_cast<unsigned char>(line[col]))) return col;
  std::size_t start = col;
  while (start > 0 && col - start < 3 && isContinuation(static_cast<unsigned char>(line[start]))) --start;
  const auto lead = static_cast<unsigned char>(line[start]);
  if (!isContinuation(lead) && start + sequenceLength(lead) > col) return start;
  return col;
}

// Whether the bytes form well-formed UTF-8 (no overlongs, no surrogates,
// nothing above U+10FFFF).
bool isValid(std::string_view text) noexcept;

}  // namespace core::utf8
