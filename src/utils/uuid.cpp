#include "utils/uuid.h"

#include "utils/random.h"

namespace utils::uuid {

UUID UUID::create(std::uint64_t seed) noexcept {
  random::Xoshiro256 gen(seed);
  UUID id{};
  for (std::size_t i = 0; i < kLength; ++i) {
    const std::uint64_t r = gen.next();
    id.bytes[i] = kAlphabet[((r & 0xFF) * 36) >> 8];
  }
  id.bytes[8] = '-';
  return id;
}

UUID UUID::make() noexcept {
  return create(random::threadGenerator(random::Stream::LineIds).next());
}

bool UUID::isValid(std::string_view text) noexcept {
  if (text.size() != kLength || text[8] != '-') return false;
  for (std::size_t i = 0; i < kLength; ++i) {
    if (i == 8) continue;
    const char c = text[i];
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'))) return false;
  }
  return true;
}

UUID UUID::fromString(std::string_view text) noexcept {
  if (!isValid(text)) return nil();
  UUID id{};
  for (std::size_t i = 0; i < kLength; ++i) id.bytes[i] = text[i];
  return id;
}

}  // namespace utils::uuid
