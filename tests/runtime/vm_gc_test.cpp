// The collector: roots, thresholds, cycles and objects it does not own.
#include <gtest/gtest.h>

#include "runtime/gc.h"
#include "runtime/vm.h"
#include "vm_fixture.h"

namespace vmtest {
namespace {

using types::value::ListObj;
using types::value::MapObj;

// Tests the collector on a machine that is built but never started: objects are allocated through
// it, some are rooted in globals, and the counters are compared after a collection. Globals have
// to be declared before booting so that their slots exist, and at most four are made.
struct Machine {
  Asm a;
  Recorder rec;
  std::unique_ptr<runtime::vm::Vm> m;
  explicit Machine(std::size_t globals = 1) {
    const char* names[] = {"g0", "g1", "g2", "g3"};
    for (std::size_t i = 0; i < globals && i < 4; ++i) a.global(names[i]);
  }
  runtime::vm::Vm& boot() {
    a.finish();
    m = std::move(*runtime::vm::Vm::init(a.bc, rec.runner));
    return *m;
  }
};

TEST(Gc, SmallStoriesNeverCollect) {
  Machine t;
  auto& m = t.boot();
  for (int i = 0; i < 1000; ++i) m.makeString("x");
  EXPECT_EQ(m.gc.collections, 0u);
  EXPECT_EQ(m.gc.object_count, 1000u);
  // Each string costs its one byte of text plus the fixed overhead per node. None is reachable,
  // but the total stays below the first threshold.
  EXPECT_EQ(m.gc.bytes_allocated, 1000u * (1 + runtime::gc::Gc::kNodeOverhead));
}

TEST(Gc, UnreachableCyclesAreFreedReachableOnesKept) {
  Machine t(2);
  auto& m = t.boot();
  auto* kept = m.make<ListObj>();
  kept->items.push_back(Value::makeObj(kept));
  m.globals[0] = Value::makeObj(kept);
  // Holds itself and a string but hangs from no root, so both objects must go, leaving only the
  // kept list.
  auto* lost = m.make<ListObj>();
  lost->items.push_back(Value::makeObj(lost));
  lost->items.push_back(m.makeString("inner"));
  m.gc.collect(m);
  EXPECT_EQ(m.gc.object_count, 1u);
  EXPECT_EQ(m.globals[0].asObj(), kept);
  // Marks are cleared again, so the next collection does not mistake old marks for reachability.
  EXPECT_FALSE(kept->marked);
}

TEST(Gc, ThresholdGrowsWithTheLiveSize) {
  Machine t;
  auto& m = t.boot();
  auto* big = m.make<ListObj>();
  m.globals[0] = Value::makeObj(big);
  m.gc.bytes_allocated = 2 * 1048576;  // what survives counts as live
  // Matches the faked total: the overhead is counted on top of gcSize, so this one list accounts
  // for all 2 MiB.
  big->gcSize = 2 * 1048576 - runtime::gc::Gc::kNodeOverhead;
  m.gc.collect(m);
  EXPECT_EQ(m.gc.next_gc, 3u * 1048576);
  m.globals[0] = Value();
  m.gc.collect(m);
  EXPECT_EQ(m.gc.next_gc, 1048576u);
}

// Objects reachable only through an enum value, a map pair, or a constant
// (a constant list a story added to) survive a collection.
TEST(Gc, TracesEnumBasesMapPairsAndConstants) {
  Machine t(3);
  auto& constantList = t.a.bc.objects.make<ListObj>(utils::uuid::UUID::make());
  t.a.constant(Value::makeObj(&constantList));
  auto& m = t.boot();
  auto* e = m.make<types::value::EnumObj>("Mood", std::vector<std::string>{"a", "b"});
  m.globals[0] = Value::makeEnumValue(e, 1);
  auto* map = m.make<MapObj>();
  map->entries.put(m.makeString("k"), m.makeString("v"));
  // The global holds only the pair, not the map, so the pair has to keep the map and its strings
  // alive.
  m.globals[1] = Value::makeObj(map).getAtIndex(0);
  constantList.items.push_back(m.makeString("added"));
  m.gc.collect(m);
  // The enum, the map, its key and value, and the added string. The constant list belongs to the
  // bytecode and is not counted.
  EXPECT_EQ(m.gc.object_count, 5u);
  EXPECT_EQ(m.globals[1].mapPairValue()->toString(), "v");
  EXPECT_EQ(constantList.items[0].toString(), "added");
  EXPECT_EQ(m.globals[0].toString(), "Mood.b");
}

TEST(Gc, CollectionOffWhilePaused) {
  Machine t;
  auto& m = t.boot();
  m.gc.stress = true;
  {
    runtime::gc::Gc::Pause pause(m.gc);
    m.makeString("a");
    m.makeString("b");
    EXPECT_EQ(m.gc.collections, 0u);
  }
  m.makeString("c");
  // The first allocation after the pause collects "a" and "b"; "c" itself survives.
  EXPECT_EQ(m.gc.collections, 1u);
  EXPECT_EQ(m.gc.object_count, 1u);
}

}  // namespace
}  // namespace vmtest
