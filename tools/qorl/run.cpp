// qorl run FILE [--bough PATH] [--choose LIST] [--seed N] [--save FILE] [--load FILE]
//
// Plays a story on standard output in the format of runtime/transcript.h.
// Without --bough it starts at the first bough of the main file. LIST is
// comma-separated choice numbers counted from 1; --seed seeds the random
// builtins. --load reads a save state into the machine before it starts;
// --save writes the state where the story stopped (its end, or the first fork
// left unanswered). A compile failure prints the diagnostics on stderr and
// nothing on stdout (exit 2); a runtime error exits with 3; a save or load
// that fails exits with 2 and says why on stderr.
#include <unistd.h>

#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "frontend/ast.h"
#include "backend/pipeline.h"
#include "module/module.h"
#include "runtime/state.h"
#include "runtime/transcript.h"
#include "utils/atomic_file.h"
#include "utils/random.h"
#include "utils/read_file.h"

namespace qorl {
namespace {

bool parseNumber(std::string_view text, std::uint64_t& out) {
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
  return ec == std::errc() && ptr == text.data() + text.size() && !text.empty();
}

int runUsage() { return misuse("run"); }

// An option value that does not parse: names both, says what was expected.
int badValue(std::string_view option, std::string_view value, std::string_view expected) {
  std::fprintf(stderr, "qorl: %.*s '%.*s' is not valid: expected %.*s\n", static_cast<int>(option.size()),
               option.data(), static_cast<int>(value.size()), value.data(), static_cast<int>(expected.size()),
               expected.data());
  return 2;
}

// The first bough declared in the main file, or nothing.
std::optional<std::string> firstBough(const module::Module& mod) {
  if (mod.main_file == nullptr) return std::nullopt;
  for (const auto& st : mod.main_file->statements) {
    if (const auto* b = st.getIf<frontend::ast::BoughStatement>()) return std::string(b->name);
  }
  return std::nullopt;
}

}  // namespace

int runStory(std::span<const std::string_view> args) {
  std::optional<std::string_view> file;
  std::optional<std::string> bough;
  std::vector<std::size_t> picks;
  std::optional<std::string> savePath;
  std::optional<std::string> loadPath;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view a = args[i];
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= args.size()) return std::nullopt;
      return args[++i];
    };
    if (a == "--bough") {
      auto v = value();
      if (!v) return runUsage();
      bough = std::string(*v);
    } else if (a == "--choose") {
      auto v = value();
      if (!v) return runUsage();
      std::string_view list = *v;
      while (!list.empty()) {
        const std::size_t comma = list.find(',');
        std::uint64_t n = 0;
        if (!parseNumber(list.substr(0, comma), n)) {
          return badValue(a, *v, "a comma-separated list of choice numbers counted from 1, such as 1,2,1");
        }
        picks.push_back(n);
        if (comma == std::string_view::npos) break;
        list.remove_prefix(comma + 1);
        if (list.empty()) {
          return badValue(a, *v, "a comma-separated list of choice numbers counted from 1, such as 1,2,1");
        }
      }
    } else if (a == "--seed") {
      auto v = value();
      std::uint64_t seed = 0;
      if (!v) return runUsage();
      if (!parseNumber(*v, seed)) return badValue(a, *v, "a whole number from 0 to 18446744073709551615");
      utils::random::seedThreadGenerator(utils::random::Stream::Builtins, seed);
    } else if (a == "--save" || a == "--load") {
      auto v = value();
      if (!v) return runUsage();
      (a == "--save" ? savePath : loadPath) = std::string(*v);
    } else if (!file && !a.starts_with("--")) {
      file = a;
    } else {
      return runUsage();
    }
  }
  if (!file) return runUsage();

  auto mod = loadStory(*file);
  if (!mod) return 2;
  auto bytecode = backend::pipeline::generateBytecode(*mod);
  if (!bytecode) {
    (void)writeListing(*mod);
    return 2;
  }
  if (!bough) bough = firstBough(*mod);
  if (!bough) {
    // Nothing would run: not an empty success.
    std::fprintf(stderr, "qorl: %.*s has no bough to start at; use --bough\n", static_cast<int>(file->size()),
                 file->data());
    return 2;
  }
  runtime::transcript::Hooks hooks;
  if (loadPath) {
    hooks.beforeStart = [&loadPath](runtime::vm::Vm& m) -> Result<void> {
      std::string why;
      std::vector<std::string> notes;
      auto r = runtime::state::State::loadFromFile(m, *loadPath, &why, &notes);
      if (!r) std::fprintf(stderr, "qorl: cannot load %s: %s\n", loadPath->c_str(), why.c_str());
      // What the save held that the story no longer has, one line each.
      for (const auto& note : notes) std::fprintf(stderr, "qorl: %s: %s\n", loadPath->c_str(), note.c_str());
      return r;
    };
  }
  if (savePath) {
    hooks.afterStop = [&savePath](runtime::vm::Vm& m, runtime::transcript::Outcome& o) {
      // A save that would be refused when loaded is not written.
      using runtime::state::State;
      std::string doc;
      std::string why;
      auto r = State::serialize(m, doc, &why);
      if (r) {
        if (auto back = State::read(m.program(), doc, &why); !back) {
          o.err += "qorl: cannot save " + *savePath + ": it would not load back: " + why + '\n';
          if (o.status == 0) o.status = 2;
          return;
        }
        r = utils::writeFileAtomic(*savePath, doc);
      }
      if (!r) {
        o.err += "qorl: cannot save ";
        o.err += *savePath;
        o.err += ": ";
        if (!why.empty()) {
          o.err += why;
        } else {
          o.err += "error.";
          o.err += errorName(r.error());
          if (const auto described = utils::describeFileError(r.error()); !described.empty()) {
            o.err += " (";
            o.err += described;
            o.err += ')';
          }
        }
        o.err += '\n';
        if (o.status == 0) o.status = 2;
      }
    };
  }
  const char* stress = std::getenv("MIRVEL_GC_STRESS");
  // Each item is written as it happens: a terminal sees every line at once
  // (stdout is line-buffered there), a pipe or file gets full blocks.
  const auto outcome =
      runtime::transcript::play(*bytecode, *bough, picks, hooks, stress != nullptr && *stress == '1', stdout);
  std::fflush(stdout);
  std::fwrite(outcome.err.data(), 1, outcome.err.size(), stderr);
  return outcome.status;
}

}  // namespace qorl
