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

namespace {

// Which bytes an ID may hold outside its dash: digits and upper-case letters.
constexpr std::array<bool, 256> kIdByte = [] {
  std::array<bool, 256> table{};
  for (const char c : UUID::kAlphabet) table[static_cast<unsigned char>(c)] = true;
  return table;
}();

}  // namespace

bool UUID::isValid(std::string_view text) noexcept {
  if (text.size() != kLength || text[8] != '-') return false;
  // Branch-free over the sixteen characters: IDs are checked once per line
  // of every story and CSV read.
  bool ok = true;
  for (std::size_t i = 0; i < 8; ++i) ok &= kIdByte[static_cast<unsigned char>(text[i])];
  for (std::size_t i = 9; i < kLength; ++i) ok &= kIdByte[static_cast<unsigned char>(text[i])];
  return ok;
}

UUID UUID::fromString(std::string_view text) noexcept {
  if (!isValid(text)) return nil();
  UUID id{};
  for (std::size_t i = 0; i < kLength; ++i) id.bytes[i] = text[i];
  return id;
}

}  // namespace utils::uuid
