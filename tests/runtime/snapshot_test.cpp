// Fork snapshots: rewind and redo put the whole machine state back.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <type_traits>

#include "backend/pipeline.h"
#include "module/module.h"
#include "runtime/snapshot.h"
#include "runtime/vm.h"
#include "support/test_support.h"
#include "utils/random.h"

namespace {

namespace fs = std::filesystem;
using runtime::vm::Vm;

struct Compiled {
  std::shared_ptr<testsupport::TempDir> folder;
  std::unique_ptr<module::Module> mod;
  backend::bytecode::Bytecode bytecode;
};

Compiled compile(const std::string& name, const std::string& source) {
  // A folder of its own: ctest runs this file's tests at the same time.
  Compiled c;
  c.folder = std::make_shared<testsupport::TempDir>();
  const fs::path dir = c.folder->path();
  std::ofstream(dir / name) << source;
  c.mod = std::move(*module::Module::init((dir / name).string()));
  auto bc = backend::pipeline::generateBytecode(*c.mod);
  EXPECT_TRUE(bc);
  c.bytecode = std::move(*bc);
  return c;
}

// Everything a snapshot restores, as text (object IDs left out: copies get new ones).
std::string dump(const Vm& m) {
  // Built with appends only (g++ 12 misreports some chained concatenations).
  std::string s;
  auto put = [&s](const auto&... parts) {
    auto one = [&s](const auto& p) {
      if constexpr (std::is_arithmetic_v<std::decay_t<decltype(p)>>) {
        s.append(std::to_string(p));
      } else {
        s.append(p);
      }
    };
    (one(parts), ...);
  };
  for (const auto& v : m.stack.live()) put(v.toString(), "|");
  put("\n");
  for (const auto& f : m.frames.live()) put(f.ip, "@", f.base, " ");
  put("\n");
  for (const auto& it : m.iterators.live()) put(it.iterable.toString(), "#", it.index, " ");
  put("\n");
  for (const auto& b : m.backups) put(b.depth, ":", b.ip, " ");
  for (auto p : m.pending_jumps) put("p", p, " ");
  for (auto p : m.bough_path) put("b", p, " ");
  put("\n");
  for (const auto& v : m.globals) put(v.toString(), "|");
  put("\n");
  std::map<std::pair<std::uint32_t, int>, const runtime::builtins::VariationState*> states;
  for (const auto& [k, v] : m.variation_states) states[{k.hash, static_cast<int>(k.kind)}] = &v;
  for (const auto& [k, v] : states) {
    put(k.first, "=", static_cast<int>(v->kind), "/", v->index);
    for (auto o : v->order) put(",", o);
    put(" ");
  }
  put("\n");
  for (const auto& c : m.choices) put(c.content, " ");
  // The machine's own ip is left out: at a fork it names the fork instruction,
  // after a restore the top frame's position just after it.
  put("\n", m.paused ? " paused" : "", m.can_continue ? " running" : "");
  const auto rng = utils::random::threadGenerator(utils::random::Stream::Builtins).state();
  for (auto w : rng.s) put(" ", w);
  return s;
}

struct Host {
  runtime::vm::Runner runner;
  std::vector<std::string> seen;  // choice lists handed over, joined
  std::vector<std::string> lines;
};

Host makeHost() {
  Host h;
  h.runner.onLine = [](runtime::vm::Runner& r, Vm& m, const runtime::vm::StoryLine& line) {
    reinterpret_cast<Host&>(r).lines.emplace_back(line.content);
    m.paused = false;
  };
  h.runner.onChoices = [](runtime::vm::Runner& r, Vm&, std::span<const runtime::vm::StoryChoice> cs) {
    std::string t;
    for (const auto& c : cs) t += c.content + ";";
    reinterpret_cast<Host&>(r).seen.push_back(t);
  };
  return h;
}

std::size_t global(const Vm& m, std::string_view name) {
  for (const auto& g : m.program().globals) {
    if (g.name == name) return g.index;
  }
  ADD_FAILURE() << "no global " << name;
  return 0;
}

void drive(Vm& m) {
  while (m.canContinue() && !m.paused) ASSERT_TRUE(m.run()) << m.error_message;
}

const char* kStory = R"(
var bag = List{}
var roll = 0
const words = List{"a", "b", "c"}
=== start {
  for 1..3 |k| {
    bag.add(k)
    roll = rnd(1, 1000)
    :: "pass {k}: {cycle(words)} {roll}"
    fork^ {
      ~ "Next" { :: "next" }
      ~ "Other" { :: "other" }
    }
  }
  :: "end"
}
)";

TEST(Snapshot, RewindAndRedoRestoreTheWholeState) {
  auto c = compile("rewind.qorl", kStory);
  Host h = makeHost();
  auto m = std::move(*Vm::init(c.bytecode, h.runner));
  m->snapshot_limit = 32;
  if (std::getenv("MIRVEL_GC_STRESS") != nullptr) m->gc.stress = true;
  ASSERT_TRUE(m->start("start"));
  std::vector<std::string> atFork;
  for (int i = 0; i < 3; ++i) {
    drive(*m);
    ASSERT_TRUE(m->paused);
    atFork.push_back(dump(*m));
    ASSERT_TRUE(m->choose(0));
  }
  drive(*m);
  EXPECT_FALSE(m->canContinue());
  EXPECT_EQ(m->snapshots.size(), 3u);
  EXPECT_EQ(m->snapshot_cursor, 3u);

  // Back from the third fork's outcome: the second fork exactly as it was.
  m->snapshot_cursor = 3;
  ASSERT_TRUE(runtime::snapshot::rewind(*m));
  EXPECT_EQ(dump(*m), atFork[1]);
  EXPECT_EQ(h.seen.back(), "Next;Other;");
  ASSERT_TRUE(runtime::snapshot::rewind(*m));
  EXPECT_EQ(dump(*m), atFork[0]);
  EXPECT_FALSE(runtime::snapshot::rewind(*m));  // the first fork has nothing before it
  ASSERT_TRUE(runtime::snapshot::redo(*m));
  EXPECT_EQ(dump(*m), atFork[1]);
  ASSERT_TRUE(runtime::snapshot::redo(*m));
  EXPECT_EQ(dump(*m), atFork[2]);
  EXPECT_FALSE(runtime::snapshot::redo(*m));

  // The same path again draws the same numbers and reaches the same state.
  ASSERT_TRUE(runtime::snapshot::rewind(*m));
  ASSERT_TRUE(runtime::snapshot::rewind(*m));
  h.lines.clear();
  ASSERT_TRUE(m->choose(0));
  drive(*m);
  EXPECT_EQ(dump(*m), atFork[1]);
  // Going on differently drops the redo tail.
  ASSERT_TRUE(m->choose(1));
  drive(*m);
  EXPECT_EQ(m->snapshots.size(), 3u);
  EXPECT_EQ(m->snapshot_cursor, 3u);
  EXPECT_FALSE(runtime::snapshot::redo(*m));
}

TEST(Snapshot, RestoredCollectionsAreFreshCopiesSharedAsBefore) {
  auto c = compile("share.qorl", R"(
var one = List{1}
var two = List{}
=== start {
  two = one
  one.add(one)
  fork {
    ~ "Go" { one.add(2)
      fin }
  }
}
)");
  Host h = makeHost();
  auto m = std::move(*Vm::init(c.bytecode, h.runner));
  m->snapshot_limit = 4;
  ASSERT_TRUE(m->start("start"));
  drive(*m);
  ASSERT_TRUE(m->choose(0));
  drive(*m);
  const auto& snap = m->snapshots.front();
  for (int round = 0; round < 2; ++round) {
    runtime::gc::Gc::Pause pause(m->gc);
    ASSERT_TRUE(snap.restore(*m));
    const auto one = m->globals[global(*m, "one")];
    const auto two = m->globals[global(*m, "two")];
    ASSERT_TRUE(one.isObj());
    EXPECT_EQ(one.asObj(), two.asObj());  // still one list
    const auto& items = one.asObj()->as<types::value::ListObj>().items;
    ASSERT_EQ(items.size(), 2u);  // the add after the fork is gone
    EXPECT_EQ(items[1].asObj(), one.asObj());  // and it still holds itself
  }
}

TEST(Snapshot, LimitDropsTheOldest) {
  auto c = compile("limit.qorl", R"(
=== start {
  fork {
    ~ "Again" { => start }
  }
}
)");
  Host h = makeHost();
  auto m = std::move(*Vm::init(c.bytecode, h.runner));
  m->snapshot_limit = 2;
  ASSERT_TRUE(m->start("start"));
  for (int i = 0; i < 3; ++i) {
    drive(*m);
    ASSERT_TRUE(m->choose(0));
  }
  drive(*m);
  EXPECT_EQ(m->snapshots.size(), 2u);
  EXPECT_EQ(m->snapshot_cursor, 2u);

  Host off = makeHost();
  auto n = std::move(*Vm::init(c.bytecode, off.runner));
  ASSERT_TRUE(n->start("start"));
  drive(*n);
  EXPECT_TRUE(n->snapshots.empty());
  EXPECT_FALSE(runtime::snapshot::rewind(*n));
}

TEST(Snapshot, IdentitiesHoldAcrossRewindAndRedo) {
  // A map keyed by a list, walked by pair across two forks; the list that is
  // watched changes after each fork.
  auto c = compile("identity.qorl", R"(
var watched = List{}
var keyed = Map{}
=== start {
  var key = List{1}
  keyed.add(key, "kept")
  for keyed |p| {
    fork^ {
      ~ "A" { :: "first {p.value}" }
    }
    watched.add(1)
    fork^ {
      ~ "B" { :: "second {p.value} {keyed[key]}" }
    }
    watched.add(2)
  }
}
)");
  struct Watcher {
    Host host = makeHost();
    int notices = 0;
  } w;
  w.host.runner.onValueChanged = [](runtime::vm::Runner& r, Vm&, std::string_view name, const types::value::Value&) {
    if (name == "watched") ++reinterpret_cast<Watcher&>(r).notices;
  };
  auto m = std::move(*Vm::init(c.bytecode, w.host.runner));
  m->snapshot_limit = 8;
  m->subscriptions.insert("watched");
  ASSERT_TRUE(m->start("start"));
  drive(*m);
  ASSERT_TRUE(m->choose(0));
  drive(*m);
  EXPECT_EQ(w.notices, 1);
  ASSERT_EQ(w.host.seen.back(), "B;");

  ASSERT_TRUE(runtime::snapshot::rewind(*m));
  ASSERT_TRUE(m->choose(0));
  drive(*m);
  EXPECT_EQ(w.notices, 2);  // the restored list is still the watched one
  ASSERT_TRUE(runtime::snapshot::rewind(*m));
  ASSERT_TRUE(runtime::snapshot::redo(*m));
  ASSERT_TRUE(m->choose(0));
  drive(*m);
  EXPECT_EQ(w.notices, 3);
  EXPECT_FALSE(m->canContinue());
  // The pair still names its entry, and the list still finds it as a key.
  EXPECT_EQ(w.host.lines, (std::vector<std::string>{"first kept", "first kept", "second kept kept"}));
}

TEST(Snapshot, DeeplyNestedDataIsCopiedWithoutRecursion) {
  // Each pass wraps the list in a new one: 100,000 levels at the fork.
  auto c = compile("deep.qorl", R"(
var deep = List{}
=== start {
  var i = 0
  while i < 100000 {
    deep = List{deep}
    i += 1
  }
  fork^ {
    ~ "Once" { :: "once" }
  }
  deep = List{deep}
  fork^ {
    ~ "Twice" { :: "twice" }
  }
}
)");
  Host h = makeHost();
  auto m = std::move(*Vm::init(c.bytecode, h.runner));
  m->snapshot_limit = 4;
  ASSERT_TRUE(m->start("start"));
  drive(*m);
  ASSERT_TRUE(m->choose(0));
  drive(*m);
  ASSERT_TRUE(runtime::snapshot::rewind(*m));
  ASSERT_TRUE(runtime::snapshot::redo(*m));
  std::size_t depth = 0;
  for (auto v = m->globals[global(*m, "deep")]; v.isObj();) {
    const auto& items = v.asObj()->as<types::value::ListObj>().items;
    ++depth;
    if (items.empty()) break;
    v = items[0];
  }
  EXPECT_EQ(depth, 100002u);
}

}  // namespace
