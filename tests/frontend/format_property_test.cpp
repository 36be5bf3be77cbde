// The formatter over every story we have and over generated programs: the
// output parses back to the same tree, keeps every comment, and is a fixed
// point (formatting it again changes nothing).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "frontend/formatter.h"
#include "frontend/lexer.h"
#include "frontend/tree_equal.h"
#include "module/module.h"
#include "utils/random.h"

namespace {

namespace fs = std::filesystem;
using frontend::formatter::Options;

// Lexes the text again and returns the comment tokens' own words in sorted order. Sorting makes
// the comparison in propertyFailure one of contents and number, not of position: a comment that
// moves past another still matches, while one that is dropped, doubled or reworded does not.
std::vector<std::string> comments(std::string_view text) {
  std::vector<std::string> out;
  auto lx = frontend::lexer::Lexer::init(text);
  for (auto t = lx.next(0); t.type != frontend::token::TokenType::eof; t = lx.next(0)) {
    if (t.type == frontend::token::TokenType::comment) {
      // Trailing carriage returns are cut below, so that a comment from a CRLF line equals the
      // same comment ending in a bare line feed.
      std::string c(t.text(text));
      while (!c.empty() && c.back() == '\r') c.pop_back();
      out.push_back(c);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

// "line N: <a> | <b>" for the first line where two texts differ.
std::string firstLineDifference(std::string_view a, std::string_view b) {
  // Both views shrink from the front, one line per round, so `line` counts from 1 and stays right
  // for both texts.
  std::size_t line = 1;
  for (;;) {
    const auto ea = a.find('\n');
    const auto eb = b.find('\n');
    const auto la = a.substr(0, ea);
    const auto lb = b.substr(0, eb);
    if (la != lb || (ea == std::string_view::npos) != (eb == std::string_view::npos)) {
      return "line " + std::to_string(line) + ":\n  " + std::string(la) + "\n  " + std::string(lb);
    }
    // Past the test above, either both texts have another line feed or neither has. Neither means
    // they were equal to the end, and the result is empty.
    if (ea == std::string_view::npos) return "";
    a.remove_prefix(ea + 1);
    b.remove_prefix(eb + 1);
    ++line;
  }
}

// The module owns the file, its source and its statements, so a Parsed must outlive every
// reference taken into them. `ok` turns true at the last step alone; until then `module` may be
// null or half built.
struct Parsed {
  std::unique_ptr<module::Module> module;
  bool ok = false;
};

// Parses `text` as the file at `path` (so its includes resolve), or as a text
// without a file when `path` is empty.
Parsed parse(const std::string& path, std::string_view text) {
  Parsed p;
  if (path.empty()) {
    p.module = module::Module::initWithoutRoot();
    auto f = p.module->addFileAtPath("");
    if (!f) return p;
  } else {
    auto m = module::Module::init(path);
    if (!m) return p;
    p.module = std::move(*m);
  }
  // The text given replaces whatever the file at `path` holds, which lets formatted output be
  // parsed under the original's path without writing to disk. It has to be set before includes are
  // resolved and the tree is built, since both work from it.
  p.module->main_file->setSource(text);
  if (!path.empty() && !p.module->resolveIncludes()) return p;
  p.ok = p.module->main_file->buildTree().has_value();
  return p;
}

// What is wrong with formatting one source, or "" when every property holds;
// `label` names it.
std::string propertyFailure(const std::string& label, const std::string& path, std::string_view text,
                            Options options) {
  // The source, and later the output, is appended to the messages, so that a failing generated
  // program can be read from the test log.
  const std::string shown = "\n--- source\n" + std::string(text);
  auto original = parse(path, text);
  if (!original.ok) return label + ": does not parse" + shown;
  // A reference into `original`, which therefore has to stay alive until the function returns; the
  // same holds for `file2` and `again`.
  const auto& file = *original.module->main_file;
  auto out = frontend::formatter::formatFile(*file.source, file.statements, options);
  if (!out) return label + ": error." + std::string(errorName(out.error()));
  const std::string both = shown + "\n--- output\n" + *out;

  // The output is parsed under the same path as the source, so relative includes resolve alike and
  // the two trees can be compared.
  auto again = parse(path, *out);
  if (!again.ok) return label + ": output does not parse" + both;
  const auto& file2 = *again.module->main_file;
  const auto difference = frontend::ast::firstDifference(file.statements, file2.statements);
  if (!difference.empty()) return label + ": another tree: " + difference + both;
  if (comments(text) != comments(*out)) return label + ": comments lost" + both;

  // The second pass formats the output from its own source and tree, with the same options.
  // Reusing the first tree would not show whether the output is a fixed point.
  auto second = frontend::formatter::formatFile(*file2.source, file2.statements, options);
  if (!second) return label + ": second pass error." + std::string(errorName(second.error()));
  if (*out != *second) return label + ": not idempotent at " + firstLineDifference(*out, *second) + both;
  // Empty output is let through, since a source with nothing to print needs no line feed.
  if (!out->empty() && out->back() != '\n') return label + ": no final line feed" + both;
  return "";
}

void checkProperties(const std::string& label, const std::string& path, std::string_view text, Options options) {
  // Comparing with the empty string puts the whole report in the test log, and EXPECT lets the
  // remaining options and stories run after a failure.
  EXPECT_EQ(propertyFailure(label, path, text, options), "");
}

// Binary mode keeps line endings as they are on disk, so CRLF stories reach the lexer unchanged. A
// file that can't be opened reads as empty.
std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(FormatProperties, EveryStoryInTheTree) {
  const fs::path root = MIRVEL_SOURCE_DIR;
  std::vector<fs::path> stories;
  for (const char* dir : {"tests", "examples"}) {
    // The directory iterator throws on a missing directory, so an absent one is skipped first.
    if (!fs::exists(root / dir)) continue;
    for (const auto& e : fs::recursive_directory_iterator(root / dir)) {
      if (e.is_regular_file() && e.path().extension() == ".qorl") stories.push_back(e.path());
    }
  }
  // With a wrong root the loop below would have nothing to check and the test would pass; this
  // stops it.
  ASSERT_FALSE(stories.empty());
  int checked = 0;
  for (const auto& p : stories) {
    const std::string text = readFile(p);
    // Fixtures of syntax errors and include faults are not formattable.
    if (!parse(p.string(), text).ok) continue;
    for (const std::uint64_t width : {4u, 2u}) {
      checkProperties(p.string(), p.string(), text, Options{width, false});
    }
    checkProperties(p.string() + " (adding IDs)", p.string(), text, Options{4, true});
    ++checked;
  }
  // Stories that don't parse are skipped above, so this fails the test if that left none.
  EXPECT_GT(checked, 0);
}

// Random programs over every statement and expression form, written as
// separate pieces so that comments, line breaks and braces can be put
// anywhere between them.
class ProgramGenerator {
 public:
  explicit ProgramGenerator(std::uint64_t seed) : rng_(seed) {}

  // Writes 3 to 10 top-level statements into pieces_ and joins them. The methods below append to
  // pieces_ and return nothing, apart from the helpers that pick a word.
  std::string program() {
    pieces_.clear();
    const int n = 3 + pick(8);
    for (int i = 0; i < n; ++i) topStatement();
    return join();
  }

 private:
  utils::random::Xoshiro256 rng_;
  std::vector<std::string> pieces_;
  // Numbers the comments that join adds, so that no two of them are alike and a lost one can't be
  // hidden by a twin in the sorted comparison.
  int comment_ = 0;

  // Gives 0 to n - 1; n must be at least 1.
  int pick(int n) { return static_cast<int>(rng_.below(static_cast<std::uint64_t>(n))); }
  bool chance(int percent) { return pick(100) < percent; }
  void put(std::string s) { pieces_.push_back(std::move(s)); }
  // Every argument becomes a piece of its own, so put("List", "{") leaves a gap where join may set
  // a comment or line break. Text passed as one string can't be split. The recursion ends in the
  // overload above.
  template <class... T>
  void put(std::string a, T... rest) {
    put(std::move(a));
    put(std::move(rest)...);
  }

  std::string join() {
    std::string out;
    for (std::size_t i = 0; i < pieces_.size(); ++i) {
      if (i > 0) {
        // The parser takes a file's first two tokens as they come, so no
        // comment may stand between them.
        const int r = i == 1 ? 100 : pick(100);
        // Of 100 draws, 12 give a comment after the piece, 4 a comment on its own line, 20 a line
        // break, 4 an unusual blank and 60 a space. The fixed 100 for the first gap falls through
        // to the space. Every gap gets some separator, or two words such as fn and a would run
        // together.
        if (r < 12) {
          // The line feed must follow, or the next piece would become part of the comment.
          out += " // note " + std::to_string(++comment_) + "\n";
        } else if (r < 16) {
          out += "\n// line " + std::to_string(++comment_) + "\n";
        } else if (r < 36) {
          out += "\n";
        } else if (r < 40) {
          static const char* blanks[] = {"\r\n", "\t", " ; ", ";"};
          out += blanks[pick(4)];
        } else {
          out += " ";
        }
      }
      out += pieces_[i];
    }
    if (chance(15)) out = "// head " + std::to_string(++comment_) + "\n" + out;
    // The tail comment has no line feed of its own; the return below adds it.
    if (chance(30)) out += "\n// tail " + std::to_string(++comment_);
    return out + "\n";
  }

  std::string name() {
    static const char* names[] = {"a", "b", "c", "x", "y", "count", "name", "self", "n2"};
    return names[pick(9)];
  }
  std::string id() {
    static const char* ids[] = {"@ABCDEFGH-12345678", "@0GARDEN1-GATE0001", "@bad", "@00000000-00000000"};
    return ids[pick(4)];
  }

  void atom() {
    switch (pick(14)) {
      case 0: {
        static const char* numbers[] = {"0", "1", "1.50", "2.", "007", "12.25"};
        put(numbers[pick(6)]);
        break;
      }
      case 1: {
        // Each literal is one piece, so join can't break into it. Nested templates and a comment
        // inside braces are therefore spelled out here.
        static const char* strings[] = {"\"hi\"", "\"a \\\" b\"", "\"\"", "\"x {a} y {b + 1}\"",
                                        "\"{f(\"q {r}\")}\"", "\"in {a // inside\n} out\""};
        put(strings[pick(6)]);
        break;
      }
      case 2:
        put(chance(50) ? "true" : "false");
        break;
      case 3:
        put("nil");
        break;
      case 4:
      case 5: {
        static const char* kinds[] = {"List", "Set"};
        put(kinds[pick(2)], "{");
        const int n = pick(3);
        for (int i = 0; i < n; ++i) {
          if (i > 0) put(",");
          // Elements start again at depth 1, so a list can hold operators even where the
          // expression around it had reached its limit and fell back to an atom.
          expression(1);
        }
        put("}");
        break;
      }
      case 6: {
        put("Map", "{");
        const int n = pick(3);
        for (int i = 0; i < n; ++i) {
          if (i > 0) put(",");
          expression(1);
          put(":");
          expression(1);
        }
        put("}");
        break;
      }
      case 7: {
        put("new", "Item", "{");
        const int n = pick(3);
        for (int i = 0; i < n; ++i) {
          // Fields may follow one another without a comma, unlike the elements of the collections
          // above.
          if (i > 0 && chance(70)) put(",");
          put(name(), "=");
          expression(1);
        }
        put("}");
        break;
      }
      default:
        put(name());
        break;
    }
  }

  // An expression that may be followed by anything an operand may be.
  void expression(int depth) {
    // At depth 3 just an atom is written, which stops operators from nesting through this method
    // without end.
    if (depth > 2) {
      atom();
      return;
    }
    switch (pick(12)) {
      case 0:
        put(chance(50) ? "-" : "!");
        // A sign is followed by an atom or a parenthesised expression, so it covers that operand
        // and not an operator after it.
        if (chance(50)) {
          atom();
        } else {
          put("(");
          expression(depth + 1);
          put(")");
        }
        break;
      case 1:
      case 2: {
        static const char* ops[] = {"+", "-", "*", "/", "%", "<", ">", "<=", ">=", "==", "!=", "and", "or"};
        operand(depth);
        put(ops[pick(13)]);
        operand(depth);
        break;
      }
      case 3:
        operand(depth);
        put("..");
        operand(depth);
        break;
      case 4:
        put("if");
        expression(depth + 1);
        thenValue(depth + 1);
        put("else");
        expression(depth + 1);
        break;
      case 5:
        put(name(), "(");
        // n is drawn once, in the initialiser. Drawn in the condition, the limit would change on
        // each round.
        for (int i = 0, n = pick(3); i < n; ++i) {
          if (i > 0) put(",");
          expression(depth + 1);
        }
        put(")");
        break;
      case 6:
        put(name(), "[");
        expression(depth + 1);
        put("]");
        break;
      case 7:
        atom();
        put(".", name());
        break;
      case 8:
        // An assignment used as a value is written inside parentheses, which keeps its right side
        // from running into what follows.
        put("(", name(), chance(50) ? "=" : "+=");
        expression(depth + 1);
        put(")");
        break;
      case 9:
        put("(");
        expression(depth + 1);
        put(")");
        if (chance(50)) put(".", name());
        break;
      default:
        atom();
        break;
    }
  }

  // Six operands in ten go without parentheses, even when they hold operators themselves. The
  // parser then decides the grouping, as in a - b * c, and the formatter has to keep it.
  void operand(int depth) {
    if (chance(40)) {
      put("(");
      expression(depth + 1);
      put(")");
    } else {
      expression(depth + 1);
    }
  }

  // The value after a ternary's condition must not begin with "(" or "-",
  // which would continue the condition.
  void thenValue(int depth) {
    // Each try writes at least one piece, so pieces_[mark] exists. A try with a bad start is cut
    // off again by the resize; after eight of them a plain name is used, which is a valid start.
    for (int tries = 0; tries < 8; ++tries) {
      const std::size_t mark = pieces_.size();
      expression(depth);
      if (pieces_[mark] != "(" && pieces_[mark] != "-") return;
      pieces_.resize(mark);
    }
    put(name());
  }

  void tags() {
    for (int i = 0, n = pick(3); i < n; ++i) put(i == 0 ? "#sad" : "#t" + std::to_string(i));
  }

  // A body: braces around any number of statements, or one statement alone.
  void body(int depth) {
    // The lone statement is a simple one, which is never an if statement, so an else written after
    // the body belongs to the if that opened it.
    if (chance(40)) {
      simpleStatement();
      return;
    }
    put("{");
    for (int i = 0, n = pick(4); i < n; ++i) statement(depth + 1);
    put("}");
  }

  void braced(int depth) {
    put("{");
    for (int i = 0, n = pick(4); i < n; ++i) statement(depth + 1);
    put("}");
  }

  void simpleStatement() {
    switch (pick(9)) {
      case 0:
        if (chance(50)) {
          put(":", "Ann", ":");
        } else {
          put(":", ":");
        }
        atomString();
        tags();
        if (chance(40)) put(id());
        break;
      case 1:
        put(chance(50) ? "=>" : "=>^", name());
        if (chance(30)) put(".", name());
        break;
      case 2:
        // Either void or a value is written, so the next statement can't be read as the returned
        // value.
        put("return");
        if (chance(30)) {
          put("void");
        } else {
          expression(1);
        }
        break;
      case 3:
        put("fin");
        break;
      case 4:
        // Drawn without regard to an enclosing loop: the programs are parsed and formatted, not
        // run.
        put(chance(50) ? "break" : "continue");
        break;
      case 5:
        put(name(), "(");
        expression(1);
        put(")");
        break;
      default:
        put(name());
        if (chance(30)) put(".", name());
        put(chance(50) ? "=" : "-=");
        expression(0);
        break;
    }
  }

  void atomString() {
    static const char* strings[] = {"\"Hello.\"", "\"Hi {name}!\"", "\"tab\\t\"", "bare"};
    put(strings[pick(4)]);
  }

  void statement(int depth) {
    // Bodies pass on depth + 1, so from statement(0) the nesting can reach statement(4), which
    // writes a simple statement and ends it.
    if (depth > 3) {
      simpleStatement();
      return;
    }
    switch (pick(12)) {
      case 0:
        put("~");
        if (chance(40)) put("*");
        if (chance(30)) put(name());
        atomString();
        tags();
        if (chance(40)) put(id());
        body(depth);
        break;
      case 1:
        put("fork");
        if (chance(40)) put("^");
        if (chance(40)) put(name());
        if (chance(30)) put(id());
        braced(depth);
        break;
      case 2:
        put("if");
        expression(1);
        body(depth);
        if (chance(50)) {
          put("else");
          if (chance(40)) {
            // This may draw another if, which yields else-if chains without braces.
            statement(depth + 1);
          } else {
            body(depth);
          }
        }
        break;
      case 3:
        put("while");
        expression(1);
        braced(depth);
        break;
      case 4:
        put("for");
        if (chance(50)) {
          put(name());
        } else {
          // The parentheses keep the start of the range apart from the dots, whatever operators it
          // holds.
          put("(");
          expression(1);
          put(")", "..");
          expression(1);
        }
        put("|", name(), "|");
        braced(depth);
        break;
      case 5:
        put(chance(50) ? "var" : "const", name(), "=");
        expression(0);
        break;
      case 6:
        put("switch", name(), "{");
        for (int i = 0, n = 1 + pick(3); i < n; ++i) {
          if (i > 0) put(",");
          // Just the last of the one to three arms can be else, so a switch has at most one, and
          // it may be the sole arm.
          if (i == n - 1 && chance(30)) {
            put("else");
          } else {
            expression(2);
            if (chance(30)) {
              put(",");
              expression(2);
            }
          }
          put(":");
          body(depth);
        }
        if (chance(30)) put(",");
        put("}");
        break;
      case 7:
        braced(depth);
        break;
      case 8:
        // The compiler refuses an extern below the top level; the parser
        // and the formatter take it anywhere.
        if (chance(25)) {
          put("extern", "fn", name(), "|", "|");
          if (chance(50)) put("{", "}");
          break;
        }
        simpleStatement();
        break;
      default:
        simpleStatement();
        break;
    }
  }

  // Four draws in nine give a declaration, the other five a statement that may also stand in a
  // body.
  void topStatement() {
    switch (pick(9)) {
      case 0:
        put(chance(50) ? "===" : "bough", "Scene" + std::to_string(pick(100)));
        if (chance(50)) put(id());
        body(0);
        break;
      case 1:
        if (chance(20)) put("extern");
        put("fn", name(), "|");
        for (int i = 0, n = pick(3); i < n; ++i) {
          if (i > 0) put(",");
          put("p" + std::to_string(i));
        }
        put("|");
        body(0);
        break;
      case 2:
        put(chance(50) ? "enum" : "enumseq", "Mood", "{");
        for (int i = 0, n = pick(4); i < n; ++i) {
          put("V" + std::to_string(i));
          // The comma is drawn for the last value too, so lists with a trailing comma and values
          // without any between them both occur.
          if (chance(60)) put(",");
        }
        put("}");
        break;
      case 3: {
        put("class", "Item", "{");
        for (int i = 0, n = pick(5); i < n; ++i) {
          if (chance(40)) {
            put("fn", "m" + std::to_string(i), "|", "|");
            body(1);
          } else {
            put("f" + std::to_string(i), "=");
            expression(1);
          }
          if (chance(50)) put(",");
        }
        put("}");
        break;
      }
      default:
        statement(0);
        break;
    }
  }
};

TEST(FormatProperties, GeneratedPrograms) {
  // MIRVEL_FORMAT_PROGRAMS=N checks N programs instead (deeper local runs);
  // MIRVEL_FORMAT_SEED=S draws them from another seed. Every failing program
  // is counted and named; the first is shown whole.
  const char* wanted = std::getenv("MIRVEL_FORMAT_PROGRAMS");
  // Text that isn't a number reads as 0 and is raised to 1, so at least one program is made.
  const int total = wanted ? std::max(1, std::atoi(wanted)) : 400;
  const char* seedText = std::getenv("MIRVEL_FORMAT_SEED");
  // Base 0 lets the seed be given in decimal or as 0x hexadecimal.
  const std::uint64_t seed = seedText ? std::strtoull(seedText, nullptr, 0) : 0x5EED0000u;
  int parsed = 0;
  std::string first;
  std::vector<int> failed;
  for (int i = 0; i < total; ++i) {
    // Each program has its own generator, so its text depends on seed + i alone. Program 7 of seed
    // S can be had as program 0 of seed S + 7, though with the options of index 0.
    ProgramGenerator gen(seed + static_cast<std::uint64_t>(i));
    const std::string text = gen.program();
    if (!parse("", text).ok) continue;
    ++parsed;
    // Widths run from 2 to 8 and IDs are added for every third program. Since 7 and 3 share no
    // factor, 21 programs in a row meet all pairs; i = 9 gives width 4 with IDs.
    const Options options{static_cast<std::uint64_t>(2 + i % 7), i % 3 == 0};
    std::string failure = propertyFailure("program " + std::to_string(i), "", text, options);
    if (failure.empty()) continue;
    if (first.empty()) first = std::move(failure);
    failed.push_back(i);
  }
  std::string names;
  for (const int i : failed) names += " " + std::to_string(i);
  // EXPECT rather than ASSERT, so the share of parsed programs is still checked below. For 400
  // programs that check needs at least 301.
  EXPECT_TRUE(failed.empty()) << failed.size() << " of " << parsed << " programs fail:" << names << "\n" << first;
  // Most generated programs are well formed; the check is only as strong as
  // the share that parses.
  EXPECT_GT(parsed, total * 3 / 4);
}

}  // namespace
