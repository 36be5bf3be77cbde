#include "core/line_store.h"

#include <algorithm>
#include <utility>

namespace core {

LineStore::LineStore(std::initializer_list<std::string_view> lines) {
  slots_.reserve(lines.size());
  for (auto line : lines) slots_.emplace_back(line);
  gapStart_ = slots_.size();
}

LineStore::LineStore(const std::vector<std::string>& lines) : slots_(lines), gapStart_(lines.size()) {}

void LineStore::moveGapTo(std::size_t pos) {
  if (gapLength_ == 0) {
    gapStart_ = pos;
    return;
  }
  while (gapStart_ > pos) {
    --gapStart_;
    std::swap(slots_[gapStart_], slots_[gapStart_ + gapLength_]);
  }
  while (gapStart_ < pos) {
    std::swap(slots_[gapStart_], slots_[gapStart_ + gapLength_]);
    ++gapStart_;
  }
}

void LineStore::reserveGap(std::size_t count) {
  if (gapLength_ >= count) return;
  const std::size_t lines = size();
  // A sixteenth of the text spare: growing again costs sixteen slot moves
  // per line inserted at most, and a file of many lines keeps few empty
  // slots after its first new line.
  const std::size_t newGap = std::max(count, lines / 16 + 64);
  std::vector<std::string> grown(lines + newGap);
  for (std::size_t i = 0; i < gapStart_; ++i) grown[i] = std::move(slots_[i]);
  for (std::size_t i = gapStart_; i < lines; ++i) grown[i + newGap] = std::move(slots_[i + gapLength_]);
  slots_ = std::move(grown);
  gapLength_ = newGap;
}

void LineStore::insertEmpty(std::size_t pos, std::size_t count) {
  if (count == 0) return;
  reserveGap(count);
  moveGapTo(pos);
  gapStart_ += count;
  gapLength_ -= count;
}

void LineStore::insert(std::size_t pos, std::string line) {
  insertEmpty(pos, 1);
  (*this)[pos] = std::move(line);
}

void LineStore::erase(std::size_t pos, std::size_t count) {
  if (count == 0) return;
  moveGapTo(pos);
  for (std::size_t i = 0; i < count; ++i) std::string().swap(slots_[gapStart_ + gapLength_ + i]);
  gapLength_ += count;
}

void LineStore::clear() {
  slots_.clear();
  gapStart_ = gapLength_ = 0;
}

std::vector<std::string> LineStore::toVector() const {
  std::vector<std::string> out;
  out.reserve(size());
  for (std::size_t i = 0; i < size(); ++i) out.push_back((*this)[i]);
  return out;
}

bool LineStore::operator==(const std::vector<std::string>& other) const {
  if (other.size() != size()) return false;
  for (std::size_t i = 0; i < size(); ++i) {
    if ((*this)[i] != other[i]) return false;
  }
  return true;
}

}  // namespace core
