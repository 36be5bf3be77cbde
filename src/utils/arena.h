// A bump arena and the read-only slices that point into it. Everything put in
// an arena lives until the arena is destroyed; nothing is freed on its own, so
// only trivially destructible values go in.
#pragma once

#include <cstddef>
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
  explicit Arena(std::size_t initialBytes = 64 * 1024) : resource_(initialBytes) {}
  Arena(const Arena&) = delete;
  Arena& operator=(const Arena&) = delete;

  // Raw memory; throws std::bad_alloc when the system has none.
  void* allocate(std::size_t bytes, std::size_t align = alignof(std::max_align_t)) {
    if (bytes == 0) bytes = 1;
    allocated_ += bytes;
    return resource_.allocate(bytes, align);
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
    for (std::size_t i = 0; i < items.size(); ++i) new (p + i) T(items[i]);
    return {p, items.size()};
  }

  template <class T, class... Args>
  T* make(Args&&... args) {
    static_assert(std::is_trivially_destructible_v<T>, "arena values are never destroyed");
    return new (allocate(sizeof(T), alignof(T))) T(std::forward<Args>(args)...);
  }

  // Bytes handed out so far.
  std::size_t bytesAllocated() const noexcept { return allocated_; }
  std::pmr::memory_resource* resource() noexcept { return &resource_; }

 private:
  std::pmr::monotonic_buffer_resource resource_;
  std::size_t allocated_ = 0;
};

}  // namespace utils::arena
