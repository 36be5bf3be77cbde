// A story played with its own compiled English table installed plays exactly
// what it plays from its source: the table holds each line as the source
// writes it (escapes and all), and the machine resolves it as the compiler
// resolves the line. Checked on small lines that hold each kind of escape,
// and on every story of the repository that can be stamped and generated.
// The tables are installed as a host that reads the file plainly would:
// each text as the file holds it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "backend/pipeline.h"
#include "frontend/ast.h"
#include "locale/locale.h"
#include "module/module.h"
#include "module/path.h"
#include "runtime/transcript.h"
#include "support/run_header.h"
#include "support/test_support.h"
#include "utils/random.h"

namespace {

namespace fs = std::filesystem;
using locale::Locale;

std::uint32_t u32At(const std::string& s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 4; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

// A host that installs a compiled file's texts as the machine's table, as
// they stand in the file: ID to text, entry by entry.
runtime::vm::LocaleTable tableAsWritten(const std::string& bytes) {
  runtime::vm::LocaleTable table;
  if (bytes.size() < locale::kLocaleHeaderBytes || bytes.substr(0, 4) != locale::kLocaleMagic) {
    ADD_FAILURE() << "not a compiled locale file";
    return table;
  }
  const std::size_t count = u32At(bytes, 6);
  const std::size_t block = locale::kLocaleHeaderBytes + locale::kLocaleEntryBytes * count;
  for (std::size_t i = 0; i < count; ++i) {
    const std::size_t at = locale::kLocaleHeaderBytes + locale::kLocaleEntryBytes * i;
    table.texts.emplace(bytes.substr(at, 17), bytes.substr(block + u32At(bytes, at + 17), u32At(bytes, at + 21)));
  }
  return table;
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) out.push_back(line);
  return out;
}

using testsupport::RunArgs;

// How a story is played: its run line, or without one the first choice at
// each of the first forks.
RunArgs runArgsOf(const std::string& source) {
  if (auto args = testsupport::runHeader(source)) return *args;
  RunArgs args;
  args.picks.assign(8, 1);
  return args;
}

// What a story whose main file is `mainPath` plays, with `table` installed
// when given.
runtime::transcript::Outcome play(const std::string& mainPath, const RunArgs& args,
                                  const runtime::vm::LocaleTable* table) {
  auto mod = module::Module::init(mainPath);
  if (!mod) return {"", "cannot load", -1};
  auto bytecode = backend::pipeline::generateBytecode(**mod);
  if (!bytecode) return {"", "cannot compile", -1};
  std::string bough = args.bough.value_or("");
  if (!args.bough) {
    for (const auto& st : (*mod)->main_file->statements) {
      if (const auto* b = st.getIf<frontend::ast::BoughStatement>()) {
        bough = std::string(b->name);
        break;
      }
    }
  }
  runtime::transcript::Hooks hooks;
  hooks.beforeStart = [table](runtime::vm::Vm& m) -> Result<void> {
    m.locale = table;
    return {};
  };
  utils::random::seedThreadGenerator(utils::random::Stream::Builtins, args.seed.value_or(1));
  return runtime::transcript::play(*bytecode, bough, args.picks, hooks);
}

// Stamps every file of the story, exports their CSVs and generates the
// compiled files. The English file's bytes, or why the story cannot be
// localized.
Result<std::string> localize(const std::string& mainPath, std::string* why) {
  auto mod = module::Module::init(mainPath);
  if (!mod) return std::unexpected(mod.error());
  if (auto r = backend::pipeline::generateBytecode(**mod); !r) {
    *why = "does not compile";
    return std::unexpected(r.error());
  }
  std::vector<std::string> files;
  for (const module::File* f : (*mod)->files) files.push_back(module::path::resolve((*mod)->root_path, f->path));
  for (const std::string& file : files) {
    auto stamped = Locale::validateFileAtPath(file);
    if (!stamped) {
      *why = "cannot be stamped: " + std::string(errorName(stamped.error()));
      return std::unexpected(stamped.error());
    }
    testsupport::writeAll(file, *stamped);
  }
  for (const std::string& file : files) {
    if (auto r = Locale::exportCsvFile(file); !r) {
      *why = "cannot be exported: " + std::string(errorName(r.error()));
      return std::unexpected(r.error());
    }
  }
  const fs::path main(mainPath);
  const std::string out = locale::formatLocalesDir(main.parent_path().string(), locale::localeStem(mainPath));
  fs::create_directories(out);
  std::ostringstream errors;
  auto generated = Locale::generateFromModuleWithIo(mainPath, out, errors);
  if (!generated) {
    *why = "cannot be generated: " + errors.str();
    return std::unexpected(generated.error());
  }
  return testsupport::readAll(out + "/" + locale::localeStem(mainPath) + ".en.qorll");
}

// Plays the story from its source and with its English table installed, as
// the file holds it and as Locale::readCompiled reads it; the three must
// agree line by line. False when the story cannot be localized.
bool expectTheTablePlaysAsTheSource(const std::string& mainPath, std::string* why) {
  auto en = localize(mainPath, why);
  if (!en) return false;
  const RunArgs args = runArgsOf(testsupport::readAll(mainPath));
  const auto source = play(mainPath, args, nullptr);
  EXPECT_NE(source.status, -1) << source.err;
  const runtime::vm::LocaleTable asWritten = tableAsWritten(*en);
  if (asWritten.texts.empty()) {
    *why = "has no line to translate";
    return false;
  }
  const auto translated = play(mainPath, args, &asWritten);
  EXPECT_EQ(linesOf(translated.out), linesOf(source.out));
  EXPECT_EQ(translated.err, source.err);
  EXPECT_EQ(translated.status, source.status);
  std::string unread;
  auto read = Locale::readCompiled(*en, &unread);
  EXPECT_TRUE(read) << unread;
  if (read) {
    EXPECT_EQ(linesOf(play(mainPath, args, &*read).out), linesOf(source.out));
  }
  return true;
}

TEST(EnglishTable, EscapedLinesPlayAsTheirSource) {
  struct Case {
    const char* name;
    const char* body;  // inside "=== a { var n = 3 ... }"
    const char* played;
  };
  const Case cases[] = {
      {"an escaped quote", R"(:: "Yours says \"Zoë\".")", "Yours says \"Zoë\"."},
      {"a tab and a line feed", R"(:Ann: "a\tb\nc")", "Ann: a\tb"},
      {"escaped braces", R"(:: "\{step\}")", "{step}"},
      {"escaped braces beside a value", R"(:: "{n} \{n\} \\ {n}")", "3 {n} \\ 3"},
      {"a backslash before another byte", R"(:: "\q\\")", "q\\"},
      {"a choice", "fork {\n~ \"Say \\\"{n}\\\" \\{x}\" {\n:: \"ok\"\n}\n}", "  1) Say \"3\" {x}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const std::string main = dir / "main.qorl";
    testsupport::writeAll(main, "// run: --choose 1\n=== a {\nvar n = 3\n" + std::string(c.body) + "\n}\n");
    const auto source = play(main, runArgsOf(testsupport::readAll(main)), nullptr);
    ASSERT_NE(source.out.find(c.played), std::string::npos) << source.out << source.err;
    std::string why;
    EXPECT_TRUE(expectTheTablePlaysAsTheSource(main, &why)) << why;
  }
}

// A machine resolves a translation the first time it plays the line, and
// reads the table afresh when another one is installed (or none); a text it
// cannot read stops the story at that line, naming the text.
TEST(EnglishTable, AMachineReadsEachInstalledTableAfresh) {
  testsupport::TempDir dir;
  const std::string main = dir / "main.qorl";
  testsupport::writeAll(main, "=== a {\nvar i = 0\nwhile i < 4 {\n:: \"Hello {i}\" @AAAAAAAA-00000001\ni += 1\n}\n}\n");
  auto mod = module::Module::init(main);
  ASSERT_TRUE(mod);
  auto bytecode = backend::pipeline::generateBytecode(**mod);
  ASSERT_TRUE(bytecode);
  runtime::vm::LocaleTable one, two, unreadable;
  one.texts["AAAAAAAA-00000001"] = R"(Un \"{0}\")";
  two.texts["AAAAAAAA-00000001"] = R"(Deux\t\{{0}\})";
  unreadable.texts["AAAAAAAA-00000001"] = "{you}";
  struct Host {
    runtime::vm::Runner runner;
    std::vector<const runtime::vm::LocaleTable*> next;  // installed after each line
    std::vector<std::string> lines;
  } host;
  host.next = {&two, nullptr, &unreadable};
  host.runner.onLine = [](runtime::vm::Runner& r, runtime::vm::Vm& m, const runtime::vm::StoryLine& line) {
    auto& self = reinterpret_cast<Host&>(r);
    self.lines.emplace_back(line.content);
    m.locale = self.next[self.lines.size() - 1];
    m.paused = false;
  };
  auto made = runtime::vm::Vm::init(*bytecode, host.runner);
  ASSERT_TRUE(made);
  runtime::vm::Vm& m = **made;
  m.locale = &one;
  ASSERT_TRUE(m.start("a"));
  bool failed = false;
  while (m.canContinue() && !m.paused && !failed) failed = !m.run();
  EXPECT_TRUE(failed);
  EXPECT_EQ(host.lines, (std::vector<std::string>{"Un \"0\"", "Deux\t{1}", "Hello 2"}));
  EXPECT_EQ(m.error_message, "Cannot read the interpolation placeholder at byte 1 of the translation '{you}'");
}

// Every story of the repository that can be stamped, exported and generated,
// each played from a copy of its folder.
TEST(EnglishTable, EveryStoryPlaysAsItsSource) {
  const fs::path root(MIRVEL_SOURCE_DIR);
  struct Group {
    fs::path folder;   // copied whole: its stories include files beside or below them
    bool recursive;    // stories in its subfolders too
    bool every_story;  // each of its stories must be localizable
  };
  const Group groups[] = {
      {"examples", false, true},
      {"tests/stories", false, true},
      {"tests/e2e/fixtures", true, false},
      {"tests/views/fixtures", false, false},
      {"tests/backend/golden/compiler", false, false},
      {"tests/module/fixtures", true, false},
      {"tests/frontend/format", false, false},
  };
  std::size_t played = 0;
  std::string skipped;
  for (const Group& g : groups) {
    testsupport::TempDir dir;
    const fs::path copy = fs::path(std::string(dir / "copy"));
    fs::copy(root / g.folder, copy, fs::copy_options::recursive);
    std::vector<fs::path> mains;
    const auto consider = [&](const fs::directory_entry& e) {
      if (e.path().extension() == ".qorl" && testsupport::readAll(e.path().string()).find("===") != std::string::npos)
        mains.push_back(e.path());
    };
    if (g.recursive) {
      for (const auto& e : fs::recursive_directory_iterator(copy)) consider(e);
    } else {
      for (const auto& e : fs::directory_iterator(copy)) consider(e);
    }
    std::sort(mains.begin(), mains.end());
    for (const fs::path& main : mains) {
      const std::string name = (g.folder / fs::relative(main, copy)).string();
      SCOPED_TRACE(name);
      std::string why;
      if (expectTheTablePlaysAsTheSource(main.string(), &why)) {
        ++played;
      } else {
        EXPECT_FALSE(g.every_story) << why;
        skipped += name + ": " + why + "\n";
      }
    }
  }
  // Most of the repository's stories take part (it cannot pass on none).
  EXPECT_GE(played, 30u) << skipped;
  std::cout << "[ info ] " << played << " stories played with their English table; left out:\n" << skipped;
}

}  // namespace
