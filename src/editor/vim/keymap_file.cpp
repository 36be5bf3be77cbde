// The keymap file ".mirvelvimrc": settings, a leader key and mappings of up
// to three keys to action targets, one command per line.
//
// The parser depends only on the keymap's own tables and the log, so the
// fuzz target compiles it without the editor. Every line is parsed on its
// own: a bad line is logged and skipped, and only the first problem of a load
// is kept for the status bar, so one typo does not drop the mappings after it.
#include <fcntl.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <new>

#include "editor/vim/keymap.h"
#include "log/log.h"
#include "utils/file_limits.h"
#include "utils/read_file.h"

namespace editor::vim {
using input::appActionFromName;
using input::appActionName;
using input::KeySpec;
namespace key_char = input::key_char;
}  // namespace editor::vim

namespace editor::vim {

namespace {

// The payload is the enumerator's own value in one byte. motionTargetName and builtinTargetName
// read such a value as a row index, so the rows of kMotions and kBuiltins must keep the order of
// their enums, or a target gets another row's name.
constexpr ActionTarget motion(Motion m) { return {ActionTarget::Tag::motion, static_cast<std::uint8_t>(m)}; }
constexpr ActionTarget builtin(Builtin b) { return {ActionTarget::Tag::builtin, static_cast<std::uint8_t>(b)}; }

// The target of a one-byte action: the default meaning of that key, as the
// vocabularies' rows give it.
std::optional<ActionTarget> defaultKeyTarget(char c) {
  // Zero is turned away first, so a row whose key is zero can never match.
  if (c == 0) return std::nullopt;
  for (const MotionRow& row : kMotions) {
    if (row.key == c) return motion(row.motion);
  }
  for (std::size_t i = 0; i < kOperators.size(); ++i) {
    // An operator's payload is its row index in kOperators, so reordering that table changes what
    // the payload means. Motions are searched before operators and operators before builtins; the
    // first row with the key wins.
    if (kOperators[i].key == c) return ActionTarget{ActionTarget::Tag::op, static_cast<std::uint8_t>(i)};
  }
  for (const BuiltinRow& row : kBuiltins) {
    if (row.key == c) return builtin(row.builtin);
  }
  return std::nullopt;
}

// Folds ASCII only, whatever the locale: bytes outside A to Z, such as those of UTF-8 sequences,
// come back unchanged.
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  // The size test comes first because std::equal is given no end for b and would read past a
  // shorter one.
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return lower(x) == lower(y);
         });
}

bool isBlank(char c) { return c == ' ' || c == '\t'; }

// Also drops the carriage return that a CRLF file leaves at the line's end, since parse splits at
// the newline alone.
std::string_view trimLine(std::string_view line) {
  while (!line.empty() && (isBlank(line.back()) || line.back() == '\r')) line.remove_suffix(1);
  while (!line.empty() && isBlank(line.front())) line.remove_prefix(1);
  return line;
}

// The line without an end-of-line comment (a space followed by '"' or '#').
std::string_view stripComment(std::string_view line) {
  // The bound is written as a sum because size() - 1 would wrap on an empty line. 'leader , #
  // comma' is cut to 'leader ,', while the '#' in 'a#b' has no space before it and stays.
  for (std::size_t i = 0; i + 1 < line.size(); ++i) {
    if (line[i] == ' ' && (line[i + 1] == '"' || line[i + 1] == '#')) {
      line = line.substr(0, i);
      while (!line.empty() && isBlank(line.back())) line.remove_suffix(1);
      return line;
    }
  }
  return line;
}

// Up to four tokens: separated by blanks; a token opening with a quote or an
// apostrophe runs to the same character (both included) or the line's end.
struct Tokens {
  std::array<std::string_view, 4> items{};
  std::size_t count = 0;

  // Nothing for an index past the tokens found, which is how the commands tell a missing argument;
  // reading items directly needs a check of count first.
  std::optional<std::string_view> at(std::size_t i) const {
    return i < count ? std::optional(items[i]) : std::nullopt;
  }
};

Tokens tokenize(std::string_view line) {
  Tokens out;
  std::size_t i = 0;
  // Four slots hold the longest command: in 'nnoremap g :action name' the action's name is
  // items[3]. Whatever follows a fourth token is dropped without a message.
  while (out.count < out.items.size()) {
    while (i < line.size() && isBlank(line[i])) ++i;
    if (i >= line.size()) break;
    const std::size_t start = i;
    if (line[i] == '"' || line[i] == '\'') {
      // The search starts behind the opening character so that it does not find that one again.
      const std::size_t close = line.find(line[i], i + 1);
      i = close == std::string_view::npos ? line.size() : close + 1;
    } else {
      while (i < line.size() && !isBlank(line[i])) ++i;
    }
    out.items[out.count++] = line.substr(start, i - start);
  }
  return out;
}

std::string_view withoutTrailingCr(std::string_view s) {
  // Just these two spellings are cut, both four bytes long: 'wq<CR>' becomes 'wq', but a
  // mixed-case '<Cr>' stays in the name.
  if (s.ends_with("<CR>") || s.ends_with("<cr>")) s.remove_suffix(4);
  return s;
}

std::optional<std::uint8_t> exTargetByName(std::string_view name) {
  if (name == "w" || name == "write") return static_cast<std::uint8_t>(ExTarget::write);
  if (name == "q" || name == "quit") return static_cast<std::uint8_t>(ExTarget::quit);
  if (name == "wq" || name == "x") return static_cast<std::uint8_t>(ExTarget::write_quit);
  if (name == "q!") return static_cast<std::uint8_t>(ExTarget::force_quit);
  if (name == "redo") return static_cast<std::uint8_t>(ExTarget::redo);
  if (name == "vimrc") return static_cast<std::uint8_t>(ExTarget::vimrc);
  return std::nullopt;
}

std::string quoted(std::string_view before, std::string_view x, std::string_view after) {
  std::string s;
  s.reserve(before.size() + x.size() + after.size());
  s.append(before).append(x).append(after);
  return s;
}

// Parses the lines of one file into a keymap.
class Parser {
 public:
  // Keeps a reference, so the keymap must outlive the parser; mappings, settings, the leader and
  // errors go straight into it.
  explicit Parser(Keymap& keymap) : km_(keymap) {}

  void line(std::string_view raw) {
    std::string_view line = trimLine(raw);
    // Whole-line comments need their own test: stripComment looks for a space before the mark, and
    // trimming has removed any.
    if (line.empty() || line.front() == '"' || line.front() == '#') return;
    line = stripComment(line);
    if (line.empty()) return;
    const Tokens t = tokenize(line);
    // The line is trimmed and not empty, so tokenize has filled at least items[0].
    const std::string_view word = t.items[0];
    if (word == "set") return set(t);
    if (word == "leader") return leader(t);
    // These four forms are skipped silently: they add no mapping and do not take the place of the
    // first error.
    if (word == "map" || word == "nmap" || word == "vmap" || word == "imap") return;
    if (word == "noremap") return mapping(t, Keymap::kModeNormal | Keymap::kModeVisual);
    if (word == "nnoremap") return mapping(t, Keymap::kModeNormal);
    if (word == "vnoremap") return mapping(t, Keymap::kModeVisual);
    if (word == "inoremap") return mapping(t, Keymap::kModeInsert);
    error(quoted("unknown command '", word, "'"));
  }

 private:
  void error(std::string_view message) { km_.recordError(message); }

  void set(const Tokens& t) {
    const auto option = t.at(1);
    if (!option) return error("missing argument for 'set'");
    // The option lands in the keymap's own settings, which loadKeymapFile copies to the editor
    // state after a parsed load.
    if (!km_.settings.applySetOption(*option)) error(quoted("unknown set option '", *option, "'"));
  }

  void leader(const Tokens& t) {
    const auto token = t.at(1);
    if (!token) return error("missing key after 'leader'");
    if (token->size() == 1) {
      // keys() copies the leader into each mapping as it is read, so a second leader line changes
      // only the mappings below it.
      km_.leader = KeySpec{.ch = static_cast<std::uint8_t>((*token)[0])};
      return;
    }
    if (token->size() >= 3 && token->front() == '<' && token->back() == '>') {
      if (const auto key = Keymap::parseAngleBracketRaw(*token)) {
        km_.leader = *key;
        return;
      }
    }
    error(quoted("invalid leader key '", *token, "'"));
  }

  // The keys of a key token; none after recording why not.
  std::optional<Keymap::Mapping> keys(std::string_view token) {
    // Filled from left to right, one KeySpec for a plain byte or a bracketed name. In 'g<C-w>' the
    // 'g' is taken at 0, the bracket opens at 1 and closes at 5, so substr(1, 5) gives '<C-w>' and
    // i moves to 6.
    Keymap::Mapping m;
    const auto failed = [&] {
      error(quoted("failed to parse keys '", token, "'"));
      return std::nullopt;
    };
    std::size_t i = 0;
    while (i < token.size() && m.key_count < Keymap::kMaxKeys) {
      if (token[i] != '<') {
        const auto byte = static_cast<std::uint8_t>(token[i]);
        // Control bytes and bytes of UTF-8 sequences are no key one can press
        // (and 0x81..0x94 would read as function and arrow keys).
        if (byte < 0x20 || byte >= 0x7f) return failed();
        m.keys[m.key_count++] = KeySpec{.ch = byte};
        ++i;
        continue;
      }
      const std::size_t close = token.find('>', i + 1);
      if (close == std::string_view::npos) {
        error(quoted("unterminated '<' in '", token, "'"));
        return std::nullopt;
      }
      const std::string_view bracketed = token.substr(i, close - i + 1);
      i = close + 1;
      // Handled before parseAngleBracket, which knows no such name and would record an error.
      if (bracketed.size() == 8 && equalsIgnoreCase(bracketed, "<Leader>")) {
        // A ch of 0 is read as no leader, so the leader line must stand above the mappings that
        // use it.
        if (km_.leader.ch == 0) {
          error("<Leader> used but no leader is set");
          return std::nullopt;
        }
        m.keys[m.key_count++] = km_.leader;
        continue;
      }
      // "<>" names nothing at all: no special-key message fits it.
      if (bracketed.size() < 3) return failed();
      const auto key = km_.parseAngleBracket(bracketed);
      // parseAngleBracket has already recorded the reason; calling failed() here would log a
      // second one.
      if (!key) return std::nullopt;
      m.keys[m.key_count++] = *key;
    }
    if (m.key_count == 0) {
      error(quoted("empty key sequence '", token, "'"));
      return std::nullopt;
    }
    return m;
  }

  std::optional<ActionTarget> target(const Tokens& t) {
    // The caller must have checked that t.count is at least 3, since items[2] is read directly.
    // front() below relies on tokenize never storing an empty token.
    const std::string_view tok = t.items[2];
    if (tok == ":action") {
      const auto raw = t.at(3);
      if (!raw) {
        error("missing action name after ':action'");
        return std::nullopt;
      }
      const std::string_view name = withoutTrailingCr(*raw);
      if (const auto action = appActionFromName(name)) {
        return ActionTarget{ActionTarget::Tag::app_action, static_cast<std::uint8_t>(*action)};
      }
      error(quoted("unknown app action '", name, "'"));
      return std::nullopt;
    }
    // Must come after the ':action' test, or that word would be looked up as an ex command and
    // refused.
    if (tok.front() == ':') {
      std::string_view name = tok.substr(1);
      if (tok.size() >= 5) name = withoutTrailingCr(name);
      if (const auto ex = exTargetByName(name)) return ActionTarget{ActionTarget::Tag::ex, *ex};
      error(quoted("unknown ex-command ':", name, "'"));
      return std::nullopt;
    }
    if (tok.size() == 1) {
      // A single byte means that key's row in the tables, not another mapping: 'nnoremap j k'
      // looks up 'k' there even if the file maps k as well, so mappings cannot loop.
      if (const auto key = defaultKeyTarget(tok[0])) return key;
      error(quoted("'", tok, "' has no built-in action"));
      return std::nullopt;
    }
    if (tok.size() >= 3 && tok.front() == '<' && tok.back() == '>') {
      // Escape is the one special key that names an action. Others parse but are refused, Return
      // with a message of its own. The Raw parser records nothing, so each outcome logs a single
      // error.
      const auto key = Keymap::parseAngleBracketRaw(tok);
      if (!key) {
        error(quoted("unknown special key '", tok, "'"));
      } else if (key->ch == key_char::escape) {
        return builtin(Builtin::escape);
      } else if (key->ch == key_char::return_) {
        error("bare <CR> is not a valid action");
      } else {
        error(quoted("'", tok, "' is not valid as an action"));
      }
      return std::nullopt;
    }
    // Names are matched whole and with their case. Motions come first, so a motion wins over a
    // builtin of the same name.
    for (const MotionRow& row : kMotions) {
      if (!row.name.empty() && row.name == tok) return motion(row.motion);
    }
    for (const BuiltinRow& row : kBuiltins) {
      if (row.name == tok) return builtin(row.builtin);
    }
    error(quoted("unknown action '", tok, "'"));
    return std::nullopt;
  }

  // The checks follow the line from left to right, and the mapping is appended only once keys,
  // action and mode all fit, so a refused line leaves the table as it was.
  void mapping(const Tokens& t, std::uint8_t mode_mask) {
    const std::string_view word = t.items[0];
    const auto keyToken = t.at(1);
    if (!keyToken) return error(quoted("missing key sequence after '", word, "'"));
    if (keyToken->empty()) return error(quoted("empty key sequence '", *keyToken, "'"));
    auto m = keys(*keyToken);
    if (!m) return;
    const bool insert = mode_mask == Keymap::kModeInsert;
    if (insert && m->key_count > 1) return error("inoremap mappings must be a single key");
    if (t.count < 3) return error(quoted("missing action for '", *keyToken, "'"));
    const auto tgt = target(t);
    if (!tgt) return;
    if (insert) {
      // This test also makes the cast below valid: under any other tag the payload is a number
      // from a different enum or table.
      if (tgt->tag != ActionTarget::Tag::app_action) return error("inoremap only accepts ':action <name>' targets");
      const auto action = static_cast<AppAction>(tgt->payload);
      if (!input::allowedInInsertMapping(action)) {
        return error(quoted("app action '", appActionName(action), "' is not allowed in insert mode"));
      }
    }
    m->target = *tgt;
    m->mode_mask = mode_mask;
    try {
      // When the allocation fails the vector keeps its earlier mappings, and parsing goes on with
      // the next line.
      km_.mappings.push_back(*m);
    } catch (const std::bad_alloc&) {
      error("out of memory while appending mapping");
    }
  }

  Keymap& km_;
};

}  // namespace

// An unknown name changes nothing and returns false, which lets Parser::set report it. A later set
// line overrides an earlier one for the same setting.
bool State::VimSettings::applySetOption(std::string_view option) noexcept {
  if (option == "number" || option == "nu") {
    line_number_mode = 0;
  } else if (option == "relativenumber" || option == "rnu") {
    line_number_mode = 1;
  } else if (option == "nonumber" || option == "nonu") {
    line_number_mode = kNoNumber;
  } else if (option == "incsearch" || option == "is") {
    incsearch = true;
  } else if (option == "noincsearch" || option == "nois") {
    incsearch = false;
  } else {
    return false;
  }
  return true;
}

std::string_view motionTargetName(std::uint8_t payload) {
  // A payload beyond the table gives an empty name instead of an out-of-range read.
  return payload < kMotions.size() ? kMotions[payload].name : std::string_view();
}

std::string_view builtinTargetName(Builtin b) {
  const auto i = static_cast<std::size_t>(b);
  return i < kBuiltinCount ? kBuiltins[i].name : std::string_view();
}

// Clears what a parse can write, so nothing of an earlier file survives; the loaded flag is left
// to load. clear() keeps the vector's capacity.
void Keymap::reset() {
  mappings.clear();
  first_chars_ = {};
  first_chars_for_ = 0;
  last_error = LoadError{};
  current_line = 0;
  leader = KeySpec{};
  settings = State::VimSettings{};
}

// Lines are numbered from 1, empty ones included. For two lines 'a' and 'b' with one newline
// between them the pieces are 0 to 1 and 2 to 3; the second finds no newline, ends at the text
// size, and pos becomes 4, which ends the loop. A final newline adds no further line.
void Keymap::parse(std::string_view text) {
  reset();
  Parser parser(*this);
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t nl = text.find('\n', pos);
    const std::size_t end = nl == std::string_view::npos ? text.size() : nl;
    // Raised before the line is parsed, because recordError reads it for its message.
    ++current_line;
    parser.line(text.substr(pos, end - pos));
    pos = end + 1;
  }
  // Has to follow the last append: the index describes the table as it stands at this call.
  indexFirstChars();
}

void Keymap::indexFirstChars() noexcept {
  first_chars_ = {};
  // One bit for each first byte in use, spread over 64-bit words: ch >> 6 picks the word and ch &
  // 63 the bit, so 'g' (103) sets bit 39 of word 1. Modifiers are left out, so a set bit does not
  // yet prove a match. keys[0] is filled because keys() refuses an empty sequence.
  for (const Mapping& m : mappings) first_chars_[m.keys[0].ch >> 6] |= std::uint64_t{1} << (m.keys[0].ch & 63);
  first_chars_for_ = mappings.size();
}

Keymap::LoadResult Keymap::load(const std::optional<std::string>& path) {
  loaded = true;
  reset();
  // Without a path the load still counts as done: loaded stays true, with no mappings and default
  // settings.
  if (!path) return LoadResult::no_config_home;
  auto text = utils::readWholeFile(AT_FDCWD, *path, utils::file_limits::kKeymapBytes);
  if (!text) {
    reset();
    mappings.shrink_to_fit();
    // shellTarget and takesControlChord decline while this is false.
    loaded = false;
    return LoadResult::unreadable;
  }
  parse(*text);
  logging::scoped(logging::Scope::vim).info("keymap loaded: ", mappings.size(), " mappings");
  return LoadResult::parsed;
}

std::optional<KeySpec> Keymap::parseAngleBracketRaw(std::string_view text) {
  if (text.size() < 3 || text.front() != '<' || text.back() != '>') return std::nullopt;
  std::string_view name = text.substr(1, text.size() - 2);
  KeySpec key;
  // Prefixes are peeled off two bytes at a time, in any order. Three bytes must be present so that
  // a key remains: '<C-->' has the name 'C--', which sets ctrl and leaves '-'. An unknown prefix
  // ends the loop, and the rest then matches no name.
  while (name.size() >= 3 && name[1] == '-') {
    const char p = lower(name[0]);
    if (p == 'c') {
      key.ctrl = true;
    } else if (p == 's') {
      key.shift = true;
    } else if (p == 'a') {
      key.alt = true;
    } else if (p == 'd') {
      key.gui = true;
    } else {
      break;
    }
    name.remove_prefix(2);
  }
  if (name.size() == 1) {
    const auto c = static_cast<std::uint8_t>(name[0]);
    if (c < 0x20 || c >= 0x7f) return std::nullopt;  // no key types it
    key.ch = c;
    // Without ctrl or gui, Shift is folded into the character, so '<S-a>' equals a plain 'A'. With
    // either of them it stays a flag: '<C-S-a>' is 'a' with ctrl and shift.
    if (!key.ctrl && !key.gui) {
      if (key.shift && c >= 'a' && c <= 'z') key.ch = static_cast<std::uint8_t>(c - 'a' + 'A');
      key.shift = false;
    }
    return key;
  }
  struct Named {
    std::string_view name;
    std::uint8_t ch;
    // When false, Shift is dropped: '<S-CR>' is the same key as '<CR>', while '<S-Tab>' stays
    // distinct from '<Tab>'.
    bool keeps_shift;
  };
  static constexpr Named kNamed[] = {
      {"esc", key_char::escape, false},   {"escape", key_char::escape, false},
      {"cr", key_char::return_, false},   {"enter", key_char::return_, false},
      {"return", key_char::return_, false}, {"bs", key_char::backspace, false},
      {"backspace", key_char::backspace, false}, {"tab", key_char::tab, true},
      {"space", ' ', false},              {"up", key_char::up, true},
      {"down", key_char::down, true},     {"left", key_char::left, true},
      {"right", key_char::right, true},   {"home", key_char::home, true},
      {"end", key_char::end, true},       {"pageup", key_char::page_up, true},
      {"pagedown", key_char::page_down, true}, {"pgup", key_char::page_up, true},
      {"pgdn", key_char::page_down, true}, {"del", key_char::delete_, true},
      {"delete", key_char::delete_, true}};
  for (const Named& n : kNamed) {
    if (equalsIgnoreCase(name, n.name)) {
      key.ch = n.ch;
      if (!n.keeps_shift) key.shift = false;
      return key;
    }
  }
  // Accepts F1 to F12. The first digit cannot be 0; 'F12' gives 1 * 10 + 2 = 12, and 'F13' is over
  // the limit and refused. Modifiers read above are kept.
  if (name.size() >= 2 && name.size() <= 3 && lower(name[0]) == 'f' && name[1] >= '1' && name[1] <= '9') {
    int n = name[1] - '0';
    if (name.size() == 3) {
      if (name[2] < '0' || name[2] > '9') return std::nullopt;
      n = n * 10 + (name[2] - '0');
    }
    if (n > 12) return std::nullopt;
    key.ch = key_char::f(n);
    return key;
  }
  return std::nullopt;
}

std::optional<KeySpec> Keymap::parseAngleBracket(std::string_view text) {
  auto key = parseAngleBracketRaw(text);
  if (!key) recordError(quoted("unknown special key '", text, "'"));
  return key;
}

void Keymap::recordError(std::string_view message) {
  logging::scoped(logging::Scope::vim).warn(kFileName, " line ", current_line, ": ", message);
  if (last_error.present) return;
  try {
    last_error.message.assign(message);
  } catch (const std::bad_alloc&) {
    // If the copy runs out of memory the slot is emptied, so present stays false and a later
    // problem of the same load can still be kept.
    last_error = LoadError{};
    return;
  }
  last_error.line = current_line;
  last_error.present = true;
}

// Meaningful only while last_error.present is true; the number after the file name is the line of
// that first problem.
std::string Keymap::errorText() const {
  std::string out(kFileName);
  out += ':';
  out += std::to_string(last_error.line);
  out += ": ";
  out += last_error.message;
  return out;
}

std::uint8_t Keymap::modeBit(Mode mode) noexcept {
  switch (mode) {
    case Mode::normal:
      return kModeNormal;
    case Mode::visual:
    // Both visual modes share one bit, so a single vnoremap serves them. The 0 for other modes
    // overlaps no mode_mask and so switches mappings off there.
    case Mode::visual_line:
      return kModeVisual;
    case Mode::insert:
      return kModeInsert;
    default:
      return 0;
  }
}

// Gives the first mapping in file order with the same length, the same keys and the mode bit. The
// pointer leads into mappings, so it must not be kept across a reset, parse or load.
const Keymap::Mapping* Keymap::findExact(std::span<const KeySpec> keys, std::uint8_t mode_bit) const noexcept {
  if (keys.empty() || !mayBegin(keys[0])) return nullptr;
  for (const Mapping& m : mappings) {
    if ((m.mode_mask & mode_bit) && m.key_count == keys.size() && std::ranges::equal(m.sequence(), keys)) return &m;
  }
  return nullptr;
}

// Tells whether further keys could still complete a mapping: with only 'gd' mapped, 'g' gives true
// and 'gd' false. An empty sequence begins every mapping, so it gives true as soon as the mode has
// one.
bool Keymap::hasLongerMapping(std::span<const KeySpec> keys, std::uint8_t mode_bit) const noexcept {
  if (!keys.empty() && !mayBegin(keys[0])) return false;
  for (const Mapping& m : mappings) {
    // The length test must precede std::equal, which gets no end for m.keys and would otherwise
    // compare slots the mapping does not use.
    if ((m.mode_mask & mode_bit) && m.key_count > keys.size() &&
        std::equal(keys.begin(), keys.end(), m.keys.begin())) {
      return true;
    }
  }
  return false;
}

std::optional<ActionTarget> Keymap::shellTarget(const KeySpec& key, Mode mode, std::size_t pending_count) const noexcept {
  // The mask drops the insert bit, so insert mode leaves at the next line.
  const std::uint8_t bit = modeBit(mode) & (kModeNormal | kModeVisual);
  if (!loaded || bit == 0 || pending_count > 0) return std::nullopt;
  const std::span<const KeySpec> one(&key, 1);
  // A key that also begins a longer mapping is declined, since the next key decides which one is
  // meant.
  if (hasLongerMapping(one, bit)) return std::nullopt;
  const Mapping* m = findExact(one, bit);
  if (!m || (m->target.tag != ActionTarget::Tag::app_action && m->target.tag != ActionTarget::Tag::ex)) {
    return std::nullopt;
  }
  return m->target;
}

bool Keymap::takesControlChord(const KeySpec& as_control, Mode mode, std::span<const KeySpec> pending) const noexcept {
  const std::uint8_t bit = modeBit(mode);
  if (!loaded || bit == 0 || !as_control.ctrl || pending.size() >= kMaxKeys) return false;
  // The index covers first keys only, so with keys pending it is the first of those that is looked
  // up, not the chord.
  if (!mayBegin(pending.empty() ? as_control : pending[0])) return false;
  for (const Mapping& m : mappings) {
    // True when the pending keys plus the chord begin or complete a mapping. With 'g<C-w>' mapped
    // and 'g' pending, the chord is compared with keys[1]; key_count > pending.size() ensures that
    // the mapping has a key there.
    if ((m.mode_mask & bit) && m.key_count > pending.size() &&
        std::equal(pending.begin(), pending.end(), m.keys.begin()) && m.keys[pending.size()] == as_control) {
      return true;
    }
  }
  return false;
}

}  // namespace editor::vim
