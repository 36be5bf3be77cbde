// The lines of a text buffer: byte strings without terminators, kept in a gap
// buffer of lines. Edits cluster (one cursor, or many cursors walked from the
// bottom up), so moving the gap to the edit costs the distance from the last
// edit, and inserting or erasing a run of lines costs the run, never the file.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class LineStore {
 public:
  LineStore() = default;
  LineStore(std::initializer_list<std::string_view> lines);
  explicit LineStore(const std::vector<std::string>& lines);

  std::size_t size() const noexcept { return slots_.size() - gapLength_; }
  bool empty() const noexcept { return size() == 0; }

  std::string& operator[](std::size_t i) noexcept { return slots_[i < gapStart_ ? i : i + gapLength_]; }
  const std::string& operator[](std::size_t i) const noexcept {
    return slots_[i < gapStart_ ? i : i + gapLength_];
  }
  std::string& back() noexcept { return (*this)[size() - 1]; }
  const std::string& back() const noexcept { return (*this)[size() - 1]; }

  // Inserts `count` empty lines before line `pos` (pos <= size()).
  void insertEmpty(std::size_t pos, std::size_t count);
  // Inserts one line before line `pos`.
  void insert(std::size_t pos, std::string line);
  // Removes lines [pos, pos + count).
  void erase(std::size_t pos, std::size_t count);
  // Removes every line.
  void clear();
  void push_back(std::string line) { insert(size(), std::move(line)); }

  std::vector<std::string> toVector() const;
  bool operator==(const std::vector<std::string>& other) const;

 private:
  void moveGapTo(std::size_t pos);
  void reserveGap(std::size_t count);

  // Slots [gapStart_, gapStart_ + gapLength_) are the gap: empty strings.
  std::vector<std::string> slots_;
  std::size_t gapStart_ = 0;
  std::size_t gapLength_ = 0;
};

}  // namespace core
