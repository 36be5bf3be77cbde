// Save states of running stories: save at a fork, load into a machine built
// on a fresh compile of the same sources, and go on from there.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "backend/compile_support.h"
#include "runtime/state.h"
#include "runtime/transcript.h"
#include "support/test_support.h"
#include "utils/wyhash.h"
#include "runtime/vm.h"
#include "runtime/vm_fixture.h"

namespace {

using compile_support::compileSource;
using runtime::state::State;
using types::value::ListObj;
using types::value::ObjKind;
using types::value::Value;

const char* kStory = R"(
enum Mood { Calm, Angry }
class Basket {
    apples = 0
    tags = List{"ripe"}
}
var score = 0
var items = List{1, 2}
var mood = Mood.Calm
var basket = new Basket{ apples = 1 }
var fresh = new Basket{ apples = 2 }
var line = ""

=== start @START000-00000001 {
    score += 5
    items.add(3)
    mood = Mood.Angry
    basket.apples = 4
    line = cycle(List{"x", "y", "z"})
    :: "{line} {score}"
    fork choose {
        ~ "Again" {
            => start
        }
    }
}
)";

struct Running {
  compile_support::Compiled compiled;
  vmtest::Recorder rec;
  std::unique_ptr<runtime::vm::Vm> vm;

  Running() : compiled(compileSource(kStory)) {
    EXPECT_TRUE(compiled.ok()) << (compiled.firstError() ? compiled.firstError()->message : "");
    auto m = runtime::vm::Vm::init(*compiled.bytecode, rec.runner);
    EXPECT_TRUE(m.has_value());
    vm = std::move(*m);
  }
  Value global(std::string_view name) const {
    for (const auto& g : compiled.bytecode->globals) {
      if (g.name == name) return vm->globals[g.index];
    }
    ADD_FAILURE() << "no global " << name;
    return Value();
  }
  // Plays from the start bough to the fork.
  void play() {
    ASSERT_TRUE(vm->start("start").has_value());
    ASSERT_TRUE(vmtest::drive(*vm).has_value()) << vm->error_message;
  }
  std::string saved() const {
    std::string out;
    EXPECT_TRUE(State::serialize(*vm, out).has_value());
    return out;
  }
};

using testsupport::readAll;
using testsupport::TempDir;

TEST(StateMachine, SaveAtAForkAndGoOnAfterLoading) {
  TempDir dir;
  const std::string file = dir / "save.json";
  Running first;
  first.play();
  ASSERT_EQ(first.rec.transcript.size(), 2u);
  EXPECT_EQ(first.rec.transcript[0], "x 5");
  ASSERT_TRUE(State::saveToFile(*first.vm, file).has_value());
  const std::string doc = readAll(file);
  EXPECT_EQ(doc, first.saved());
  EXPECT_NE(doc.find("\"score\":{\"number\":5.00000}"), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"START000-00000001\":{\"visit\":1}"), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"start.choose\":{\"visit\":1}"), std::string::npos) << doc;
  EXPECT_NE(doc.find("\"__variations\":{"), std::string::npos) << doc;

  // A fresh compile of the same sources, as when the story is played again.
  Running second;
  std::string message;
  ASSERT_TRUE(State::loadFromFile(*second.vm, file, &message).has_value()) << message;
  EXPECT_EQ(second.saved(), doc);
  EXPECT_EQ(second.global("score").asNumber(), 5.0f);
  EXPECT_EQ(second.global("items").asObj()->as<ListObj>().items.size(), 3u);
  // Enum values are the program's own.
  Value angry;
  for (const auto& c : second.compiled.bytecode->constants) {
    if (c.isObj(ObjKind::enum_)) angry = Value::makeEnumValue(c.asObj(), 1);
  }
  EXPECT_TRUE(Value::Adapter::eql(second.global("mood"), angry));
  // Instances keep their values and have collections of their own.
  const auto& basket = second.global("basket").asObj()->as<types::class_::InstanceObj>().instance;
  EXPECT_EQ(basket.fields[0].asNumber(), 4.0f);
  const auto& fresh = second.global("fresh").asObj()->as<types::class_::InstanceObj>().instance;
  EXPECT_NE(basket.fields[1].asObj(), fresh.fields[1].asObj());
  EXPECT_NE(basket.fields[1].asObj(), basket.cls().fields[1].defaultValue.asObj());

  // Declarations keep the loaded values; the cycle goes on where it was.
  second.play();
  ASSERT_FALSE(second.rec.transcript.empty());
  EXPECT_EQ(second.rec.transcript[0], "y 10");
  EXPECT_EQ(second.global("items").asObj()->as<ListObj>().items.size(), 4u);
}

// Unnamed forks and choices without a written line ID are named by their
// place in the story, the same at every compile: a '~*' choice taken before
// a save stays taken when the save is loaded into a fresh compile.
TEST(StateMachine, AOnceOnlyChoiceStaysTakenAfterARecompile) {
  const char* story = R"(
=== trap {
  fork {
    ~* "Pull the lever" { => trap }
    ~* "Push the door" { => trap }
    if true {
      ~ "Leave" { fin }
    }
  }
  fork^ {
    ~ Named "Wait" { :: "waited" }
  }
}
)";
  struct Play {
    compile_support::Compiled compiled;
    vmtest::Recorder rec;
    std::unique_ptr<runtime::vm::Vm> vm;
    explicit Play(const char* source) : compiled(compileSource(source)) {
      EXPECT_TRUE(compiled.ok()) << (compiled.firstError() ? compiled.firstError()->message : "");
      vm = std::move(*runtime::vm::Vm::init(*compiled.bytecode, rec.runner));
    }
    std::vector<std::string> names() const {
      std::vector<std::string> out;
      for (const auto& g : compiled.bytecode->globals) out.push_back(g.name);
      return out;
    }
  };
  Play first(story);
  const std::vector<std::string> anchors = {"trap",
                                            "trap.fork-1",
                                            "trap.fork-1.choice-1",
                                            "trap.fork-1.choice-2",
                                            "trap.fork-1.choice-3",
                                            "trap.fork-2",
                                            "trap.fork-2.Named"};
  EXPECT_EQ(first.names(), anchors);
  first.rec.picks = {1};
  ASSERT_TRUE(first.vm->start("trap").has_value());
  ASSERT_TRUE(vmtest::drive(*first.vm).has_value()) << first.vm->error_message;
  ASSERT_EQ(first.rec.transcript.back(), "? [Push the door] [Leave]");
  std::string doc;
  ASSERT_TRUE(State::serialize(*first.vm, doc).has_value());
  EXPECT_NE(doc.find("\"trap.fork-1.\\\"Pull the lever\\\"\":{\"visit\":1}"), std::string::npos) << doc;

  Play second(story);
  EXPECT_EQ(second.names(), anchors);
  std::string message;
  ASSERT_TRUE(State::deserialize(*second.vm, doc, &message).has_value()) << message;
  ASSERT_TRUE(second.vm->start("trap").has_value());
  ASSERT_TRUE(vmtest::drive(*second.vm).has_value()) << second.vm->error_message;
  ASSERT_FALSE(second.rec.transcript.empty());
  EXPECT_EQ(second.rec.transcript.front(), "? [Push the door] [Leave]");

  // A save written before, under a name holding a made-up line ID, still
  // loads: its count matches no anchor and is left out.
  Play third(story);
  const std::string before =
      "{\"__version\":2,\"trap\":{\"visit\":2},\"trap.XI8EP0KD-BMMMIBFA.3J1VXQ6W-UGLVAY54\":{\"visit\":1}}";
  ASSERT_TRUE(State::deserialize(*third.vm, before, &message).has_value()) << message;
  ASSERT_TRUE(third.vm->start("trap").has_value());
  ASSERT_TRUE(vmtest::drive(*third.vm).has_value()) << third.vm->error_message;
  ASSERT_FALSE(third.rec.transcript.empty());
  EXPECT_EQ(third.rec.transcript.front(), "? [Pull the lever] [Push the door] [Leave]");
}

// The writer edits the story between a save and its load. A choice without a
// name or a written ID is saved under its fork's path and its text (with a
// count after the text when the fork has that text twice), so a '~*' choice
// taken before the save stays taken wherever it moved, and a choice added
// since is offered. Saves that keep such a count under the choice's place
// load as they did.
TEST(StateMachine, ATakenChoiceStaysTakenAfterTheStoryIsEdited) {
  struct Case {
    const char* name;
    const char* before;  // the story as saved, played with `picks`
    std::vector<std::size_t> picks;
    const char* key;    // the taken choice's member in the save
    const char* after;  // the story as loaded, played with `then`
    std::vector<std::size_t> then;
    const char* played;
  };
  const Case cases[] = {
      {"a choice inserted above",
       "=== pier {\n  fork {\n    ~* \"Ask about the ship\" { => pier }\n    ~ \"Leave\" { fin }\n  }\n}\n",
       {1},
       "pier.fork-1.\\\"Ask about the ship\\\"",
       "=== pier {\n  fork {\n    ~ \"Look at the sea\" { => pier }\n    ~* \"Ask about the ship\" { => pier }\n"
       "    ~ \"Leave\" { fin }\n  }\n}\n",
       {},
       "?\n  1) Look at the sea\n  2) Leave\n-- stopped at fork --\n"},
      {"the second of two choices of one text",
       "=== pier {\n  fork {\n    ~* \"Wait\" {\n      :: \"first\"\n      => pier\n    }\n"
       "    ~* \"Wait\" {\n      :: \"second\"\n      => pier\n    }\n    ~ \"Leave\" { fin }\n  }\n}\n",
       {2},
       "pier.fork-1.\\\"Wait\\\".2",
       "=== pier {\n  fork {\n    ~ \"Shout\" { => pier }\n    ~* \"Wait\" {\n      :: \"first\"\n      => pier\n    }\n"
       "    ~* \"Wait\" {\n      :: \"second\"\n      => pier\n    }\n    ~ \"Leave\" { fin }\n  }\n}\n",
       {2},
       "?\n  1) Shout\n  2) Wait\n  3) Leave\n> 2\nfirst\n?\n  1) Shout\n  2) Leave\n-- stopped at fork --\n"},
      {"a choice inside a choice inserted above",
       "=== inn {\n  fork {\n    ~ \"Talk\" {\n      fork {\n        ~* \"Ask about the road\" { => inn }\n"
       "        ~ \"Leave\" { fin }\n      }\n    }\n  }\n}\n",
       {1, 1},
       "inn.fork-1.\\\"Talk\\\".fork-1.\\\"Ask about the road\\\"",
       "=== inn {\n  fork {\n    ~ \"Drink\" { => inn }\n    ~ \"Talk\" {\n      fork {\n"
       "        ~* \"Ask about the road\" { => inn }\n        ~ \"Leave\" { fin }\n      }\n    }\n  }\n}\n",
       {2},
       "?\n  1) Drink\n  2) Talk\n> 2\n?\n  1) Leave\n-- stopped at fork --\n"},
      {"a line ID written into the choice since",
       "=== pier {\n  fork {\n    ~* \"Ask about the ship\" { => pier }\n    ~ \"Leave\" { fin }\n  }\n}\n",
       {1},
       "pier.fork-1.\\\"Ask about the ship\\\"",
       "=== pier {\n  fork {\n    ~ \"Look at the sea\" { => pier }\n"
       "    ~* \"Ask about the ship\" @K3M9Q2XA-7T4D1B8C { => pier }\n    ~ \"Leave\" { fin }\n  }\n}\n",
       {},
       "?\n  1) Look at the sea\n  2) Leave\n-- stopped at fork --\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto first = compileSource(c.before);
    ASSERT_TRUE(first.ok()) << (first.firstError() ? first.firstError()->message : "");
    std::string doc;
    runtime::transcript::Hooks save;
    save.afterStop = [&](runtime::vm::Vm& m, runtime::transcript::Outcome&) {
      EXPECT_TRUE(State::serialize(m, doc).has_value());
    };
    const auto bough = first.bytecode->globals.front().name;
    EXPECT_EQ(runtime::transcript::play(*first.bytecode, bough, c.picks, save).status, 0);
    EXPECT_NE(doc.find("\"" + std::string(c.key) + "\":{\"visit\":1}"), std::string::npos) << doc;
    EXPECT_EQ(doc.find("choice-"), std::string::npos) << doc;

    auto second = compileSource(c.after);
    ASSERT_TRUE(second.ok()) << (second.firstError() ? second.firstError()->message : "");
    runtime::transcript::Hooks load;
    load.beforeStart = [&](runtime::vm::Vm& m) { return State::deserialize(m, doc); };
    const auto played = runtime::transcript::play(*second.bytecode, bough, c.then, load);
    EXPECT_EQ(played.out, c.played);
    EXPECT_EQ(played.err, "");
  }

  // A save that keeps the count under the choice's place loads as before.
  auto same = compileSource(cases[0].before);
  ASSERT_TRUE(same.ok());
  runtime::transcript::Hooks old;
  old.beforeStart = [](runtime::vm::Vm& m) {
    return State::deserialize(m, "{\"__version\":2,\"pier\":{\"visit\":1},\"pier.fork-1.choice-1\":{\"visit\":1}}");
  };
  EXPECT_EQ(runtime::transcript::play(*same.bytecode, "pier", {}, old).out, "?\n  1) Leave\n-- stopped at fork --\n");
}

// A sequence and a cycle over one list each keep their place in a save and
// go on from there after loading.
TEST(StateMachine, EachVariationGoesOnAfterLoading) {
  const std::string hi = "List{\"Hi.\", \"Hi again.\", \"You again?\"}";
  const std::string story = "var seen = 0\n=== start {\n    seen += 1\n    :: \"{seen}: {sequence(" + hi +
                            ")} {cycle(" + hi + ")}\"\n    fork {\n        ~ \"Again\" { => start }\n    }\n}\n";
  auto compiled = compileSource(story);
  ASSERT_TRUE(compiled.ok()) << (compiled.firstError() ? compiled.firstError()->message : "");
  // Plays to the fork from `doc` (none: from the start) and saves there.
  auto playFrom = [&](const std::string& doc, std::string& saved, std::string& message,
                      std::vector<std::string>& notes) {
    runtime::transcript::Hooks hooks;
    hooks.beforeStart = [&](runtime::vm::Vm& vm) -> Result<void> {
      if (doc.empty()) return {};
      return State::deserialize(vm, doc, &message, &notes);
    };
    hooks.afterStop = [&](runtime::vm::Vm& vm, runtime::transcript::Outcome&) {
      saved.clear();
      EXPECT_TRUE(State::serialize(vm, saved).has_value());
    };
    const auto outcome = runtime::transcript::play(*compiled.bytecode, "start", {}, hooks);
    const std::string fork = "\n?\n  1) Again\n-- stopped at fork --\n";
    EXPECT_TRUE(outcome.out.ends_with(fork)) << outcome.out << outcome.err;
    return outcome.out.substr(0, outcome.out.size() - fork.size());
  };

  std::string first, second, third, message;
  std::vector<std::string> notes;
  EXPECT_EQ(playFrom("", first, message, notes), "1: Hi. Hi.");
  EXPECT_NE(first.find("\":{\"cycle\":1,\"sequence\":1}}"), std::string::npos) << first;
  EXPECT_EQ(playFrom(first, second, message, notes), "2: Hi again. Hi again.");
  EXPECT_EQ(playFrom(second, third, message, notes), "3: You again? You again?");
  EXPECT_EQ(message, "");
  EXPECT_EQ(notes, std::vector<std::string>{});
}

// A save in the format older builds write: one state a list under a hash of
// the items' bytes alone. It loads without a word, its globals are restored,
// and its lists start again from their first item.
TEST(StateMachine, AnOlderSavesVariationsStartAgain) {
  const std::string hi = "List{\"Hi.\", \"Hi again.\", \"You again?\"}";
  const std::string story = "var seen = 0\n=== start {\n    seen += 1\n    :: \"{seen}: {cycle(" + hi +
                            ")} {typeOf(shuffle(" + hi + "))}\"\n    fork {\n        ~ \"Again\" { => start }\n    }\n}\n";
  auto compiled = compileSource(story);
  ASSERT_TRUE(compiled.ok()) << (compiled.firstError() ? compiled.firstError()->message : "");
  const std::string bytes = "Hi.Hi again.You again?";
  const auto oldKey = std::to_string(static_cast<std::uint32_t>(utils::wyhash::hash(0, bytes.data(), bytes.size())));
  const std::string older = "{\"__version\":2,\"seen\":{\"number\":4.00000},\"__variation_state\":{\"" + oldKey +
                            "\":{\"cycle\":2},\"7\":{\"shuffle\":{\"index\":1,\"order\":[2,0,1]}}}}";
  std::string message;
  std::vector<std::string> notes;
  runtime::transcript::Hooks hooks;
  hooks.beforeStart = [&](runtime::vm::Vm& vm) { return State::deserialize(vm, older, &message, &notes); };
  std::string resaved;
  hooks.afterStop = [&](runtime::vm::Vm& vm, runtime::transcript::Outcome&) {
    EXPECT_TRUE(State::serialize(vm, resaved).has_value());
  };
  const auto outcome = runtime::transcript::play(*compiled.bytecode, "start", {}, hooks);
  EXPECT_EQ(outcome.out, "5: Hi. string\n?\n  1) Again\n-- stopped at fork --\n") << outcome.err;
  EXPECT_EQ(outcome.err, "");
  EXPECT_EQ(message, "");
  EXPECT_EQ(notes, std::vector<std::string>{});
  // The older member is not written back; the lists' new places are.
  EXPECT_EQ(resaved.find("__variation_state"), std::string::npos) << resaved;
  EXPECT_NE(resaved.find("\"__variations\":{"), std::string::npos) << resaved;
}

TEST(StateMachine, ABadFileChangesNothing) {
  TempDir dir;
  Running first;
  first.play();
  const std::string good = first.saved();

  Running second;
  ASSERT_TRUE(State::deserialize(*second.vm, "{\"score\":{\"number\":1.00000}}").has_value());
  const std::string before = second.saved();
  const auto objects = second.vm->gc.object_count;
  // A sound document up to a dangling reference in its last global.
  std::string bad = good;
  bad.insert(bad.size() - 1, ",\"line\":{\"ref\":\"ZZZZZZZZ-ZZZZZZZZ\"}");
  const auto at = bad.find("\"line\":{\"string\"");
  ASSERT_NE(at, std::string::npos) << bad;
  bad.erase(at, bad.find('}', at) + 2 - at);
  std::string message;
  auto r = State::deserialize(*second.vm, bad, &message);
  ASSERT_FALSE(r.has_value()) << bad;
  EXPECT_EQ(r.error(), Error::InvalidFormat);
  EXPECT_EQ(message, "global \"line\".ref refers to ZZZZZZZZ-ZZZZZZZZ, which the file does not hold");
  EXPECT_EQ(second.saved(), before);
  EXPECT_EQ(second.vm->gc.object_count, objects);

  EXPECT_EQ(State::deserialize(*second.vm, "{\"__version\":3,\"score\":{\"number\":2.00000}}").error(),
            Error::UnsupportedStateVersion);
  EXPECT_EQ(second.saved(), before);

  message.clear();
  EXPECT_EQ(State::loadFromFile(*second.vm, dir / "none.json", &message).error(),
            Error::FileNotFound);
  EXPECT_NE(message.find("none.json"), std::string::npos);
  EXPECT_EQ(second.saved(), before);
}

TEST(StateMachine, AFailedSaveKeepsTheOldFile) {
  TempDir dir;
  const std::string file = dir / "save.json";
  Running m;
  m.play();
  ASSERT_TRUE(State::saveToFile(*m.vm, file).has_value());
  const std::string old = readAll(file);
  // A range has no saved form.
  for (const auto& g : m.compiled.bytecode->globals) {
    if (g.name == "line") m.vm->globals[g.index] = Value::makeRange(1, 3);
  }
  EXPECT_EQ(State::saveToFile(*m.vm, file).error(), Error::NotImplemented);
  EXPECT_EQ(readAll(file), old);
  EXPECT_EQ(dir.entries(), 1u);
}

}  // namespace
