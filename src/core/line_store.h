// The lines of a text buffer: byte strings without terminators, kept in a gap
// buffer of lines. Edits cluster (one cursor, or many cursors walked from the
// bottom up), so moving the gap to the edit costs the distance from the last
// edit, and inserting or erasing a run of lines costs the run, never the file.
//
// A line is an 8-byte slot. The lines of a loaded text share one block
// holding their bytes back to back, and such a line's slot is its offset in
// the block and its length. A line gets a heap buffer of its own when it is
// first changed (one that does not fit a slot's fields gets one at once);
// its slot is then the buffer's address, and the buffer starts with its
// capacity and length. The block keeps the bytes its lines no longer need
// until they outweigh the rest, when the block's lines are copied into a new
// one of their size. A loaded text may also lend its own
// bytes as the block (`assignShared`): its lines are views into it, and
// whoever else keeps the text (the semantic colouring's worker) shares the
// one copy. Lines are read as string views, valid until the store next
// changes.
//
// The slots (the gap's among them) sit in chunks of kChunkSlots, reference
// counted, so that a snapshot shares them instead of copying millions of
// slots on the window's thread. A chunk is written only by its one holder:
// a store copies a shared chunk before it changes a slot in it. A shared
// chunk never holds a line with a buffer of its own (a snapshot copies such
// a chunk, buffers included), so a buffer always has one holder, who may
// change it in place and frees it.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace core {

class LineStore {
 public:
  LineStore() = default;
  LineStore(std::initializer_list<std::string_view> lines);
  explicit LineStore(const std::vector<std::string>& lines);
  LineStore(const LineStore& other);
  LineStore& operator=(const LineStore& other);
  LineStore(LineStore&& other) noexcept;
  LineStore& operator=(LineStore&& other) noexcept;
  ~LineStore();
  friend void swap(LineStore& a, LineStore& b) noexcept;

  std::size_t size() const noexcept { return physical_ - gapLength_; }
  // Bytes of all lines, line breaks not counted.
  std::size_t bytes() const noexcept { return bytes_; }
  bool empty() const noexcept { return size() == 0; }

  std::string_view operator[](std::size_t i) const noexcept {
    const Slot s = at(i < gapStart_ ? i : i + gapLength_);
    if (s & kOwned) {
      const Buffer* b = bufferOf(s);
      return {b->bytes(), b->size};
    }
    return {base_ + (s >> kSizeBits), s & kSizeMask};
  }
  std::string_view back() const noexcept { return (*this)[size() - 1]; }

  // Inserts `count` empty lines before line `pos` (pos <= size()).
  void insertEmpty(std::size_t pos, std::size_t count);
  // Inserts one line before line `pos`.
  void insert(std::size_t pos, std::string_view line);
  // Removes lines [pos, pos + count).
  void erase(std::size_t pos, std::size_t count);
  // Removes every line.
  void clear();
  void push_back(std::string_view line) { insert(size(), line); }
  // Replaces every line with `lines`, their bytes in one shared block.
  void assignAll(std::span<const std::string_view> lines);
  // As assignAll, with every non-empty line a view into `text`: its bytes
  // are the lines' shared block, nothing is copied. `text` is never written.
  void assignShared(std::shared_ptr<const std::string> text, std::span<const std::string_view> lines);
  // The text lent by assignShared while the store still reads lines from
  // it; none once compacting or a new assignment dropped it.
  const std::shared_ptr<const std::string>& sharedBlock() const noexcept { return shared_; }

  // Line `i` becomes `text` (which may be a view into any line).
  void assign(std::size_t i, std::string_view text) { splice(i, 0, (*this)[i].size(), text); }
  // Replaces `count` bytes of line `i` from byte `from` with `text` (which
  // may be a view into any line, this one included).
  void splice(std::size_t i, std::size_t from, std::size_t count, std::string_view text);

  // A copy that shares the bytes of the lines as they were loaded (the
  // block, never written, or the lent text) and the chunks of slots that
  // hold no changed line, and copies only the chunks that do, with their
  // changed lines: a save takes this of a large text on the window's thread
  // and joins it elsewhere. Costs a pointer per chunk and the changed
  // chunks, never a slot per line of the whole text.
  LineStore snapshot() const;

  std::vector<std::string> toVector() const;
  bool operator==(const std::vector<std::string>& other) const;

  // Bytes of memory held: the slots, the shared blocks and the lines' own
  // buffers (as asked of the heap, without its rounding).
  std::size_t heldBytes() const noexcept;

 private:
  // A block line: its offset in the block above its size; 0 is an empty
  // line. A line with a buffer of its own: the buffer's address and kOwned.
  using Slot = std::uint64_t;
  static constexpr Slot kOwned = Slot{1} << 63;
  static constexpr unsigned kSizeBits = 31;
  static constexpr Slot kSizeMask = (Slot{1} << kSizeBits) - 1;
  static constexpr std::uint64_t kMaxOffset = (std::uint64_t{1} << (63 - kSizeBits)) - 1;
  static_assert(sizeof(void*) == 8, "a buffer's address shares its slot with the owned bit");

  // A line's own buffer: this header, then `capacity` bytes.
  struct Buffer {
    std::size_t capacity;
    std::size_t size;
    char* bytes() noexcept { return reinterpret_cast<char*>(this + 1); }
    const char* bytes() const noexcept { return reinterpret_cast<const char*>(this + 1); }
  };
  static Buffer* bufferOf(Slot s) noexcept { return reinterpret_cast<Buffer*>(static_cast<std::uintptr_t>(s & ~kOwned)); }
  static Slot ownedSlot(Buffer* b) noexcept { return static_cast<Slot>(reinterpret_cast<std::uintptr_t>(b)) | kOwned; }
  static Buffer* newBuffer(std::size_t capacity);
  static void freeBuffer(Slot s) noexcept;
  // The slot of a line read from the block at `at` (its bytes stay there),
  // or, when its offset or size does not fit a slot, of a copy in a buffer.
  Slot blockSlot(const char* at, std::size_t size);
  static std::size_t sizeOf(Slot s) noexcept { return s & kOwned ? bufferOf(s)->size : s & kSizeMask; }
  void release(Slot& s) noexcept;
  // Slot `p` of the physical run (the gap counted) to read, and to write: the
  // chunk holding it is made this store's own first. `slot` is line `i`'s,
  // to be changed; its chunk may hold a line with a buffer from then on.
  Slot at(std::size_t p) const noexcept { return chunks_[p >> kChunkBits]->slots[p & kChunkMask]; }
  Slot& writable(std::size_t p);
  Slot& slot(std::size_t i);
  // Copies `count` slots from `from` to `to` of the physical run (the two
  // runs may overlap), and empties `count` slots from `from`.
  void moveSlots(std::size_t from, std::size_t to, std::size_t count);
  void emptySlots(std::size_t from, std::size_t count);
  void moveGapTo(std::size_t pos);
  void reserveGap(std::size_t count);
  // Copies the block-held lines into one new block once the old blocks hold
  // more bytes no line uses than bytes in use. Only erasing lines does it, so
  // a view of a line stays good while lines are inserted and changed around
  // it (an insertion's text may be such a view).
  void compactBlocks();
  void copyFrom(const LineStore& other);

  // A run of slots. `refs` counts the stores holding it; `mayOwn` is set
  // whenever a line with a buffer of its own may have been put in it, and
  // cleared once a look finds none (a shared chunk never has it set).
  static constexpr unsigned kChunkBits = 10;
  static constexpr std::size_t kChunkSlots = std::size_t{1} << kChunkBits;
  static constexpr std::size_t kChunkMask = kChunkSlots - 1;
  struct Chunk {
    std::atomic<std::uint32_t> refs{1};
    bool mayOwn = false;
    Slot slots[kChunkSlots];
  };
  static Chunk* newChunk();  // all slots empty
  // Lets go of one hold on `c`; the last holder frees the chunk and the
  // buffers in it.
  static void drop(Chunk* c) noexcept;
  static bool ownsAny(const Chunk& c) noexcept;
  // A copy of `c` with copies of its lines' own buffers, for a snapshot.
  static Chunk* deepCopy(const Chunk& c);
  // Calls `f(slot)` for every slot of the chunks that may hold a buffer.
  template <typename F>
  void forOwned(F&& f) const;
  void dropChunks() noexcept;
  // Empty chunks for `lines` empty lines, no gap (the store's old ones let go).
  void allocate(std::size_t lines);
  // Puts `s` in slot `p`; false when it is a line with a buffer of its own.
  bool put(std::size_t p, Slot s);

  // The physical run: physical_ slots in chunks_ (the last chunk's slots
  // past it are empty); slots [gapStart_, gapStart_ + gapLength_) are the
  // gap: empty slots.
  std::vector<Chunk*> chunks_;
  std::size_t physical_ = 0;
  std::size_t gapStart_ = 0;
  std::size_t gapLength_ = 0;
  // The block: the store's own, or a lent text (shared_); base_ is its first
  // byte, or a byte of no line when there is none, so that no line's data is
  // ever null (readers may hand it to memcpy and the like).
  // Shared with the snapshots taken of the store (never written once built).
  std::shared_ptr<char[]> block_;
  std::shared_ptr<const std::string> shared_;
  const char* base_ = noBytes();
  static const char* noBytes() noexcept;
  std::size_t blockBytes_ = 0;  // bytes of the block
  std::size_t blockLive_ = 0;   // bytes of the lines held in the block
  std::size_t bytes_ = 0;       // bytes of all lines
};

}  // namespace core
