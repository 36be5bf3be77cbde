// A bump arena and the read-only slices that point into it. Everything put in
// an arena lives until the arena is destroyed; nothing is freed on its own, so
// only trivially destructible values go in.
//
// Blocks of a destroyed arena are kept by the thread (up to a bound) and
// handed to the next arena, so building one module after another reuses
// memory the system has already mapped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <new>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

namespace utils::arena {

// A read-only run of values stored elsewhere (usually in an arena). Unlike
// std::span it may name a type that is still incomplete, which recursive
// syntax-tree nodes need.
template <class T>
struct Slice {
  const T* ptr = nullptr;
  std::size_t len = 0;

  const T* begin() const noexcept { return ptr; }
  const T* end() const noexcept { return ptr + len; }
  const T* data() const noexcept { return ptr; }
  std::size_t size() const noexcept { return len; }
  bool empty() const noexcept { return len == 0; }
  const T& operator[](std::size_t i) const noexcept { return ptr[i]; }
  const T& front() const noexcept { return ptr[0]; }
  const T& back() const noexcept { return ptr[len - 1]; }
};

class Arena {
 public:
  explicit Arena(std::size_t initialBytes = 64 * 1024) noexcept;
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;
  ~Arena();

  // Raw memory; throws std::bad_alloc when the system has none.
  void* allocate(std::size_t bytes, std::size_t align = alignof(std::max_align_t)) {
    const auto p = (reinterpret_cast<std::uintptr_t>(cursor_) + (align - 1)) & ~(std::uintptr_t(align) - 1);
    if (cursor_ != nullptr && p + bytes <= reinterpret_cast<std::uintptr_t>(limit_)) {
      cursor_ = reinterpret_cast<char*>(p + bytes);
      allocated_ += bytes;
      return reinterpret_cast<void*>(p);
    }
    return allocateSlow(bytes, align);
  }

  // A copy of `text` owned by the arena.
  std::string_view copyText(std::string_view text) {
    if (text.empty()) return {};
    char* p = static_cast<char*>(allocate(text.size(), 1));
    std::memcpy(p, text.data(), text.size());
    return {p, text.size()};
  }

  // Copies of `items` owned by the arena.
  template <class T>
  Slice<T> copySlice(std::span<const T> items) {
    static_assert(std::is_trivially_destructible_v<T>, "arena values are never destroyed");
    if (items.empty()) return {};
    T* p = static_cast<T*>(allocate(sizeof(T) * items.size(), alignof(T)));
    if constexpr (std::is_trivially_copyable_v<T>) {
      std::memcpy(static_cast<void*>(p), items.data(), sizeof(T) * items.size());
    } else {
      for (std::size_t i = 0; i < items.size(); ++i) new (p + i) T(items[i]);
    }
    return {p, items.size()};
  }

  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "arena values are never destroyed");
    return new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  // Makes room for `bytes` more in one block now, so that they are not
  // allocated later: a block is taken from the blocks the calling thread
  // kept, which matters when another thread fills the arena (a new thread
  // has none kept and would touch fresh memory).
  void reserve(std::size_t bytes);

  // Where the arena stands: `rewind` to it later gives back everything
  // allocated since, keeping the blocks for what comes next. A parse that
  // walks one statement at a time and keeps nothing of the last one fills
  // the same warm memory again instead of touching fresh pages.
  struct Mark {
    const void* block = nullptr;
    char* cursor = nullptr;
    std::size_t allocated = 0;
  };
  Mark mark() const noexcept { return {blocks_, cursor_, allocated_}; }
  // Everything allocated after `m` (taken from this arena, and not rewound
  // past since) is gone; blocks taken since are kept for the allocations
  // that follow.
  void rewind(const Mark& m) noexcept;

  // Bytes handed out so far.
  std::size_t bytesAllocated() const noexcept { return allocated_; }
  // Bytes of the blocks the arena holds (in use or kept after a rewind).
  std::size_t bytesReserved() const noexcept;
  // The arena as a memory resource (deallocation does nothing).
  std::pmr::memory_resource* resource() noexcept { return &adapter_; }

 private:
  struct Block {
    Block* next;
    std::size_t size;  // usable bytes after the header
  };
  class Adapter final : public std::pmr::memory_resource {
   public:
    explicit Adapter(Arena& arena) : arena_(arena) {}

   private:
    void* do_allocate(std::size_t bytes, std::size_t align) override { return arena_.allocate(bytes, align); }
    void do_deallocate(void*, std::size_t, std::size_t) override {}
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }
    Arena& arena_;
  };

  void* allocateSlow(std::size_t bytes, std::size_t align);
  void takeBlock(std::size_t need);

  Block* blocks_ = nullptr;
  Block* spare_ = nullptr;  // blocks given back by rewind, for the next ones
  char* cursor_ = nullptr;
  char* limit_ = nullptr;
  std::size_t next_block_;
  std::size_t allocated_ = 0;
  Adapter adapter_{*this};
};

}  // namespace utils::arena
