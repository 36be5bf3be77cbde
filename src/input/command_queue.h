// The shell's command queue: what key chords, the palette, the menus and the
// code editor ask the shell to do, held until the shell takes it at its own
// point in the frame. The editor never sees the queue itself: it is built
// with an Outbox, which can only post the few requests an editor makes.
//
// One command waits at a time (a newer one replaces one that has not run
// yet), with the line it concerns where it has one (1-based; 0: none). The
// editor's other requests each keep their newest value too.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <utility>

#include "input/commands.h"

namespace input {

class Outbox;

class CommandQueue {
 public:
  struct Pending {
    Command command{};
    std::size_t line = 0;
    bool operator==(const Pending&) const = default;
  };

  void post(Command command, std::size_t line = 0) { command_ = Pending{command, line}; }
  void postSpellIgnore(std::string word) { spell_ignore_ = std::move(word); }
  void postTestFromLine(std::size_t line) { test_from_line_ = line; }
  void postPlayFromLine(std::size_t line) { play_from_line_ = line; }

  // What waits, without taking it.
  const std::optional<Pending>& command() const noexcept { return command_; }
  const std::optional<std::string>& spellIgnore() const noexcept { return spell_ignore_; }
  const std::optional<std::size_t>& testFromLine() const noexcept { return test_from_line_; }
  const std::optional<std::size_t>& playFromLine() const noexcept { return play_from_line_; }

  std::optional<Pending> takeCommand() noexcept { return std::exchange(command_, std::nullopt); }
  std::optional<std::string> takeSpellIgnore() noexcept { return std::exchange(spell_ignore_, std::nullopt); }
  std::optional<std::size_t> takeTestFromLine() noexcept { return std::exchange(test_from_line_, std::nullopt); }
  std::optional<std::size_t> takePlayFromLine() noexcept { return std::exchange(play_from_line_, std::nullopt); }

  // The posting end handed to the editor.
  Outbox outbox() noexcept;

 private:
  std::optional<Pending> command_;
  std::optional<std::string> spell_ignore_;  // owned: the line may change before the shell takes it
  std::optional<std::size_t> test_from_line_;
  std::optional<std::size_t> play_from_line_;
};

// The requests an editor can make of the shell: a command (with its line),
// a word to leave out of the spell check, and a test run or a story played
// from a line. A default-built outbox drops them (an editor with no shell).
class Outbox {
 public:
  Outbox() = default;
  explicit Outbox(CommandQueue& queue) noexcept : queue_(&queue) {}

  void command(Command command, std::size_t line = 0) const {
    if (queue_) queue_->post(command, line);
  }
  void spellIgnore(std::string word) const {
    if (queue_) queue_->postSpellIgnore(std::move(word));
  }
  void testFromLine(std::size_t line) const {
    if (queue_) queue_->postTestFromLine(line);
  }
  void playFromLine(std::size_t line) const {
    if (queue_) queue_->postPlayFromLine(line);
  }

 private:
  CommandQueue* queue_ = nullptr;
};

inline Outbox CommandQueue::outbox() noexcept { return Outbox(*this); }

}  // namespace input
