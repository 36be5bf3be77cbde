/*
 * Runs a compiled story on a fresh machine and turns its lines, forks and errors into text. The
 * machine calls back for each line or fork. The callbacks append to one output buffer, answer
 * forks from the list of picks and clear the machine's pause so the loop in play goes on. They
 * report a halt through the player's stop field, which play turns into a closing marker or an
 * error once the loop ends. With a live stream the same buffer is drained as the story runs.
 */
#include "runtime/transcript.h"

#include <unistd.h>

#include <algorithm>

namespace runtime::transcript {
namespace {

enum class Stop { running, stopped_at_fork, empty_fork, bad_choice };

struct Player {
  vm::Runner runner;  // first member: the callbacks get the player back from it
  std::span<const std::size_t> picks;
  // Already past the pick being tried, so after a refusal the refused pick is at next - 1.
  std::size_t next = 0;
  Stop stop = Stop::running;
  std::string* out = nullptr;
  std::FILE* live = nullptr;
  bool terminal = false;  // the live stream is a terminal: every line at once
  bool write_failed = false;

  // Hands what was written so far to the live stream, keeping the buffer:
  // on a terminal after every item, elsewhere in blocks of 64 KiB and
  // whenever `flush` asks for it.
  void pass(bool flush) {
    if (live == nullptr) return;
    if (!flush && !terminal && out->size() < (std::size_t{1} << 16)) return;
    if (!out->empty() && std::fwrite(out->data(), 1, out->size(), live) != out->size()) write_failed = true;
    // Cleared even after a failed write, so the buffer cannot pile up; play reports the failure at
    // the end.
    out->clear();
    if ((flush || terminal) && std::fflush(live) != 0) write_failed = true;
  }
};

template <class Tags>
void appendTags(std::string& out, const Tags& tags) {
  for (const auto& t : tags) {
    std::string_view tag = t;
    // Both "#sad" and "sad" come out as " #sad".
    if (!tag.empty() && tag.front() == '#') tag.remove_prefix(1);
    out += " #";
    out += tag;
  }
}

void onLine(vm::Runner& r, vm::Vm& m, const vm::StoryLine& line) {
  auto& p = reinterpret_cast<Player&>(r);
  if (line.speaker) {
    p.out->append(*line.speaker);
    p.out->append(": ");
  }
  p.out->append(line.content);
  appendTags(*p.out, line.tags);
  p.out->push_back('\n');
  p.pass(false);
  // The machine pauses before handing over a line; left paused, the loop in play would end after
  // the first one.
  m.paused = false;
}

void onChoices(vm::Runner& r, vm::Vm& m, std::span<const vm::StoryChoice> choices) {
  auto& p = reinterpret_cast<Player&>(r);
  p.out->append("?\n");
  if (choices.empty()) {
    p.stop = Stop::empty_fork;
    p.pass(true);
    return;
  }
  for (std::size_t i = 0; i < choices.size(); ++i) {
    p.out->append("  ");
    p.out->append(std::to_string(i + 1));
    p.out->append(") ");
    p.out->append(choices[i].content);
    appendTags(*p.out, choices[i].tags);
    p.out->push_back('\n');
  }
  p.pass(true);
  if (p.next >= p.picks.size()) {
    p.stop = Stop::stopped_at_fork;
    return;
  }
  const std::size_t pick = p.picks[p.next++];
  // Zero is tested first because pick - 1 would wrap around. A successful choose empties the
  // machine's choices, so the span must not be read after it.
  if (pick == 0 || !m.choose(pick - 1)) {
    p.stop = Stop::bad_choice;
    return;
  }
  p.out->append("> ");
  p.out->append(std::to_string(pick));
  p.out->push_back('\n');
  p.pass(false);
}

void appendError(vm::Vm& m, Outcome& o, Error e) {
  o.out += "-- error: ";
  o.out += (e == Error::RuntimeError || e == Error::BoughNotFound) ? m.error_message : std::string(errorName(e));
  o.out += '\n';
  // One "help: " line per line of help.
  for (std::size_t at = 0; at < m.error_help.size();) {
    // Without a further newline, find gives npos and min turns it into the size; at then passes
    // the end and the loop stops.
    const std::size_t end = std::min(m.error_help.find('\n', at), m.error_help.size());
    o.err += "help: ";
    o.err.append(m.error_help, at, end - at);
    o.err += '\n';
    at = end + 1;
  }
  // A run of the same frame (deep recursion) shows its first few entries
  // and how many more there are.
  constexpr std::size_t kShownRepeats = 5;
  auto same = [](const error::Trace& a, const error::Trace& b) {
    return a.function == b.function && a.file == b.file && a.line == b.line;
  };
  for (std::size_t i = 0; i < m.trace.size();) {
    // Eight equal entries in a row print five times, then "... 3 more".
    std::size_t run = 1;
    while (i + run < m.trace.size() && same(m.trace[i], m.trace[i + run])) ++run;
    for (std::size_t k = 0; k < std::min(run, kShownRepeats); ++k) {
      const auto& t = m.trace[i];
      o.err += "  at ";
      o.err += t.function.empty() ? std::string_view("<story>") : t.function;
      o.err += " (";
      o.err += t.file;
      o.err += ':';
      o.err += std::to_string(t.line);
      o.err += ")\n";
    }
    if (run > kShownRepeats) {
      o.err += "  ... ";
      o.err += std::to_string(run - kShownRepeats);
      o.err += " more\n";
    }
    i += run;
  }
  o.status = 3;
}

}  // namespace

Outcome play(const backend::bytecode::Bytecode& program, std::string_view bough, std::span<const std::size_t> picks,
             const Hooks& hooks, bool gcStress, std::FILE* live) {
  Outcome o;
  Player player;
  player.runner.onLine = onLine;
  player.runner.onChoices = onChoices;
  player.picks = picks;
  player.out = &o.out;
  player.live = live;
  player.terminal = live != nullptr && ::isatty(::fileno(live)) == 1;
  auto made = vm::Vm::init(program, player.runner);
  if (!made) {
    o.err = "cannot make the machine\n";
    o.status = 2;
    return o;
  }
  vm::Vm& m = **made;
  m.gc.stress = gcStress;
  if (hooks.beforeStart) {
    // A failed hook ends the run with status 2 and no text of its own; afterStop is not called.
    if (auto r = hooks.beforeStart(m); !r) {
      o.status = 2;
      return o;
    }
  }
  if (auto r = m.start(bough); !r) {
    appendError(m, o, r.error());
  } else {
    while (m.canContinue() && !m.paused) {
      if (auto step = m.run(); !step) {
        appendError(m, o, step.error());
        break;
      }
      if (player.stop != Stop::running) break;
    }
    if (o.status == 0) {
      switch (player.stop) {
        case Stop::stopped_at_fork: o.out += "-- stopped at fork --\n"; break;
        case Stop::empty_fork: o.out += "-- empty fork --\n"; break;
        case Stop::bad_choice:
          o.err += "choice ";
          // With picks 1 and 9 and the 9 refused, next is 2 and this names picks[1], the 9.
          o.err += std::to_string(picks[player.next - 1]);
          o.err += " is not offered\n";
          o.status = 2;
          break;
        case Stop::running:
          if (!m.canContinue()) o.out += "-- end --\n";
          break;
      }
    }
  }
  // Must follow the closing marker, to send it out too, and precede the check of write_failed,
  // which this last write can still set.
  player.pass(true);
  if (player.write_failed && o.status == 0) {
    o.err += "cannot write the transcript\n";
    o.status = 2;
  }
  // Text the hook adds to the outcome stays there; it is no longer passed to the live stream.
  if (hooks.afterStop) hooks.afterStop(m, o);
  return o;
}

}  // namespace runtime::transcript
