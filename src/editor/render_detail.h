// Small helpers the editor's drawing passes share.
#pragma once

#include <array>
#include <charconv>
#include <cstddef>
#include <string_view>

#include "frontend/error.h"
#include "config/settings.h"
#include "config/theme.h"
#include "rendering/color.h"

namespace editor::render::detail {

using rendering::color::Color;

inline unsigned tabCells() noexcept { return config::Settings::program.tab_width; }

inline Color severityColor(frontend::error::Severity s) noexcept {
  const auto& d = config::activeTheme().diagnostics;
  switch (s) {
    case frontend::error::Severity::error:
      return d.error_underline;
    case frontend::error::Severity::warning:
      return d.warning_underline;
    case frontend::error::Severity::info:
      return d.info_underline;
  }
  return d.error_underline;
}

// Decimal digits of n into `buf`.
inline std::string_view formatNumber(std::size_t n, std::array<char, 24>& buf) noexcept {
  const auto r = std::to_chars(buf.data(), buf.data() + buf.size(), n);
  return {buf.data(), static_cast<std::size_t>(r.ptr - buf.data())};
}

// Text appended piece by piece into a fixed buffer; what does not fit marks
// the text as overflowed and is dropped.
template <std::size_t N>
class FixedText {
 public:
  FixedText& operator<<(std::string_view s) noexcept {
    if (s.size() > N - size_) {
      overflow_ = true;
      return *this;
    }
    s.copy(buf_.data() + size_, s.size());
    size_ += s.size();
    return *this;
  }
  FixedText& operator<<(std::size_t n) noexcept {
    std::array<char, 24> digits;
    return *this << formatNumber(n, digits);
  }
  std::string_view view() const noexcept { return {buf_.data(), size_}; }
  bool overflowed() const noexcept { return overflow_; }

 private:
  std::array<char, N> buf_{};
  std::size_t size_ = 0;
  bool overflow_ = false;
};

}  // namespace editor::render::detail
