// Interned names: each distinct text is stored once, in large blocks, and
// handed out as a view that stays valid as long as the pool (or the pool that
// absorbed it) lives. Names are never removed one by one: a pool only grows,
// by the distinct texts it has been asked for, and is freed whole.
//
// The symbol index keeps its names here, so the many records that name the
// same variable share its text and a record holds a 16-byte view instead of
// an owned string with a heap block of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace analysis {

class NamePool {
 public:
  NamePool() = default;
  NamePool(NamePool&&) noexcept = default;
  NamePool& operator=(NamePool&&) noexcept = default;
  NamePool(const NamePool&) = delete;
  NamePool& operator=(const NamePool&) = delete;

  // The pool's copy of `text` (the same view for the same text).
  std::string_view intern(std::string_view text);
  // Takes over the other pool's storage: views it handed out stay valid and
  // now live as long as this pool. Its texts are not looked up here, so a
  // text both pools hold may be stored twice.
  void absorb(NamePool&& other);

  // Distinct texts this pool can look up.
  std::size_t size() const noexcept { return count_; }
  // Heap bytes held: the blocks and the lookup table.
  std::size_t bytes() const noexcept;

 private:
  // A stored text: its length, then its bytes.
  static std::string_view textAt(const char* record) noexcept;
  char* allocate(std::size_t bytes);
  void grow();

  struct Block {
    std::unique_ptr<char[]> data;
    std::size_t size = 0;
  };
  std::vector<Block> blocks_;
  char* next_ = nullptr;
  std::size_t left_ = 0;
  // Open addressing, linear probing; each slot points at a record or is null.
  std::vector<const char*> slots_;
  std::size_t count_ = 0;
};

}  // namespace analysis
