// Byte strings that must travel through JSON. File names and stored texts
// are bytes, and JSON text is UTF-8: a string that is well-formed UTF-8 is
// written as a JSON string, any other as {"bytes": B} with its bytes in
// Base64 (RFC 4648, padded). Save states and the program's own JSON files use
// this one form, so every byte reads back as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace utils::byte_text {

// Length of the well-formed UTF-8 sequence at the start of `s` (no overlong
// forms, no surrogates, nothing past U+10FFFF), or 0 when there is none.
std::size_t utf8Sequence(std::string_view s) noexcept;
bool validUtf8(std::string_view s) noexcept;

// Appends the Base64 text of `bytes` (without quotes).
void appendBase64(std::string& out, std::span<const std::uint8_t> bytes);
inline void appendBase64(std::string& out, std::string_view bytes) {
  appendBase64(out, {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()});
}
// The bytes of padded Base64 text; none for anything else.
std::optional<std::string> decodeBase64(std::string_view text);

// The UTF-8 byte-order mark a text file may begin with.
inline constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The name of the one key of the object form.
inline constexpr std::string_view kBytesKey = "bytes";

// `s` cut to at most `limit` bytes without splitting a UTF-8 sequence (a
// byte that is not part of one counts alone).
std::string_view clipUtf8(std::string_view s, std::size_t limit) noexcept;

}  // namespace utils::byte_text
