// Story flow: lines, forks, choices, diverts and the walk to their target.
#include <gtest/gtest.h>

#include "runtime/vm.h"
#include "vm_fixture.h"

namespace vmtest {
namespace {

using Lines = std::vector<std::string>;

// Runs hand-assembled stories and compares the transcript, visit counts and leftover stacks with
// exact expectations. A test makes its anchors, emits boughs through the assembler, then boots the
// machine, which closes the code and queues the start, and finally drives it until the story ends
// or a fork goes unanswered. All code has to be emitted before booting, since that step appends
// the closing OP_END. Tests that need to touch the machine's state before the start build it
// themselves instead.
struct Story {
  Asm a;
  Recorder rec;
  // Declared last so that it is destroyed first: the machine is built on the bytecode and the
  // runner held by the two members above.
  std::unique_ptr<runtime::vm::Vm> m;

  // Picks count from one, as the transcript prints them; the recorder subtracts one before calling
  // choose(). With no picks, the first fork leaves the machine paused.
  runtime::vm::Vm& boot(const std::string& start, std::vector<std::size_t> picks = {}) {
    a.finish();
    rec.picks = std::move(picks);
    auto made = runtime::vm::Vm::init(a.bc, rec.runner);
    EXPECT_TRUE(made.has_value());
    m = std::move(*made);
    // Set before start() so that stress mode already covers whatever starting and running
    // allocate.
    if (std::getenv("MIRVEL_GC_STRESS") != nullptr) m->gc.stress = true;
    EXPECT_TRUE(m->start(start).has_value()) << m->error_message;
    return *m;
  }
  // Takes the constant index that anchor() returned, not a global index; the anchor object leads
  // to the slot of its counter.
  std::uint32_t visits(std::uint32_t anchor) {
    return m->globals[a.anchorObj(anchor).globalIndex].asVisit();
  }
};

TEST(StoryFlow, LinesWithSpeakersAndTagsThenEnd) {
  Story s;
  const auto intro = s.a.anchor("intro");
  s.a.bough(intro, [&] {
    s.a.line("Hello", "Ann", {"a", "b"});
    s.a.line("Plain");
  });
  auto& m = s.boot("intro");
  ASSERT_TRUE(m.run());
  EXPECT_TRUE(m.paused == false);  // the recorder let it go on
  ASSERT_TRUE(drive(m));
  EXPECT_EQ(s.rec.transcript, (Lines{"Ann: Hello #a #b", "Plain"}));
  EXPECT_FALSE(m.canContinue());
  EXPECT_TRUE(m.error_message.empty());
  EXPECT_EQ(s.visits(intro), 1u);
}

TEST(StoryFlow, UnknownStartPath) {
  Story s;
  // With no instructions, finish() adds no OP_END either, so the machine is built on empty code
  // with no anchor to find.
  s.a.finish();
  auto m = runtime::vm::Vm::init(s.a.bc, s.rec.runner);
  ASSERT_TRUE(m);
  auto r = (*m)->start("nowhere");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::BoughNotFound);
  EXPECT_EQ((*m)->error_message, "Could not find starting path nowhere");
  EXPECT_TRUE((*m)->trace.empty());
}

TEST(StoryFlow, ForkOffersChoicesAndResumesAtThePick) {
  Story s;
  const auto start = s.a.anchor("start");
  // A parent is given by its constant index, so anchors have to be made from the outside in.
  const auto f = s.a.anchor("start.f", start);
  const auto c1 = s.a.anchor("start.f.one", f);
  const auto c2 = s.a.anchor("start.f.two", f);
  const auto c3 = s.a.anchor("start.f.three", f);
  const auto left = s.a.anchor("left");
  s.a.bough(start, [&] {
    s.a.line("Pick");
    s.a.fork(f, [&] {
      s.a.choice(c1, "Left", [&] { s.a.divert(left); }, false, {"x"});
      s.a.choice(c2, "Once", [&] { s.a.line("only once"); s.a.divert(start); }, true);
      s.a.choice(c3, "Again", [&] { s.a.divert(start); });
    });
  });
  s.a.bough(left, [&] { s.a.line("went left"); });
  // The same number can mean different choices. The first 2 takes "Once", which diverts back to
  // start; being unique and now visited, it is not offered again, so the second 2 takes "Again".
  // The last 1 goes left.
  auto& m = s.boot("start", {2, 2, 1});
  ASSERT_TRUE(drive(m)) << m.error_message;
  EXPECT_EQ(s.rec.transcript, (Lines{"Pick", "? [Left #x] [Once] [Again]", "> 2", "only once", "Pick",
                                     "? [Left #x] [Again]", "> 2", "Pick", "? [Left #x] [Again]", "> 1",
                                     "went left"}));
  // One visit from the start and one from each of the two diverts back; the fork is passed on each
  // of those rounds.
  EXPECT_EQ(s.visits(start), 3u);
  EXPECT_EQ(s.visits(f), 3u);
  EXPECT_EQ(s.visits(c2), 1u);
  EXPECT_FALSE(m.canContinue());
}

TEST(StoryFlow, ChoosingOutOfRangeIsRefusedAndKeepsTheFork) {
  Story s;
  const auto start = s.a.anchor("start");
  const auto f = s.a.anchor("start.f", start);
  const auto c1 = s.a.anchor("start.f.c", f);
  s.a.bough(start, [&] { s.a.fork(f, [&] { s.a.choice(c1, "Only", [&] { s.a.line("x"); }); }); });
  auto& m = s.boot("start");
  ASSERT_TRUE(drive(m));
  ASSERT_TRUE(m.paused);
  // choose() counts from zero, so with one choice on offer only 0 is valid and 1 is just past the
  // end. The refusal must leave the pause and the choices alone, so the host can ask again.
  auto r = m.choose(1);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), Error::InvalidChoice);
  EXPECT_TRUE(m.paused);
  EXPECT_EQ(m.choices.size(), 1u);
}

TEST(StoryFlow, EmptyForkIsStillHandedOver) {
  Story s;
  const auto start = s.a.anchor("start");
  const auto f = s.a.anchor("start.f", start);
  const auto c1 = s.a.anchor("start.f.c", f);
  s.a.bough(start, [&] {
    s.a.fork(f, [&] { s.a.choice(c1, "Gone", [&] { s.a.divert(start); }, true); });
  });
  // The single pick uses up the only choice, which is unique, and diverts back to start. The
  // second round therefore has nothing to offer, but the host is still called with an empty list,
  // recorded as a bare "?", and the machine waits there.
  auto& m = s.boot("start", {1});
  ASSERT_TRUE(drive(m));
  EXPECT_EQ(s.rec.transcript, (Lines{"? [Gone]", "> 1", "?"}));
  EXPECT_TRUE(m.paused);
}

// Starting in a nested bough walks through its parent silently: both are
// visited once and none of the parent's earlier lines reach the host.
TEST(StoryFlow, StartInNestedBoughRunsParentSilently) {
  Story s;
  const auto outer = s.a.anchor("outer");
  const auto inner = s.a.anchor("outer.inner", outer);
  const auto other = s.a.anchor("other");
  // Placed ahead of the target, so a walk that strayed into an unrelated bough would show up as a
  // visit here.
  s.a.bough(other, [&] { s.a.line("other"); });
  s.a.bough(outer, [&] {
    s.a.line("outer says");
    s.a.bough(inner, [&] { s.a.line("inner says"); });
    s.a.line("after inner");
  });
  auto& m = s.boot("outer.inner");
  ASSERT_TRUE(drive(m)) << m.error_message;
  // A bough's end with no return point ends the story.
  EXPECT_EQ(s.rec.transcript, (Lines{"inner says"}));
  EXPECT_EQ(s.visits(outer), 1u);
  EXPECT_EQ(s.visits(inner), 1u);
  EXPECT_EQ(s.visits(other), 0u);
}

// An if or a loop in the top-level code must not take the queued start: the
// declarations after it still run.
TEST(StoryFlow, TopLevelIfAndLoopDoNotConsumeTheStart) {
  Story s;
  const auto start = s.a.anchor("start");
  const auto g = s.a.global("after_if");
  const auto h = s.a.global("after_loop");
  // if true { } (no else)
  s.a.op(OP_TRUE);
  // The condition is true, so control falls to the next jump, which passes over the NIL and POP
  // standing in for the absent else.
  const auto e = s.a.jump(OP_JUMP_IF_FALSE);
  const auto x = s.a.jump(OP_JUMP);
  s.a.patch(e);
  s.a.op(OP_NIL).op(OP_POP);
  s.a.patch(x);
  // If one of the jumps above had taken the queued start, control would have left for the bough
  // and this declaration would never run.
  s.a.num(7).op(OP_DECL_GLOBAL).u32(g);
  // while false { }
  const auto loop = s.a.here();
  s.a.op(OP_FALSE);
  const auto exit = s.a.jump(OP_JUMP_IF_FALSE);
  // A backward jump knows its target already, so it is written directly; patch() serves only
  // forward jumps, as it fills in the current position.
  s.a.op(OP_JUMP).u32(loop);
  s.a.patch(exit);
  s.a.num(8).op(OP_DECL_GLOBAL).u32(h);
  s.a.bough(start, [&] { s.a.line("hi"); });
  auto& m = s.boot("start");
  ASSERT_TRUE(drive(m)) << m.error_message;
  EXPECT_EQ(s.rec.transcript, (Lines{"hi"}));
  EXPECT_EQ(m.globals[g].asNumber(), 7.0f);
  EXPECT_EQ(m.globals[h].asNumber(), 8.0f);
}

// Diverting to a named fork inside another bough: the fork is visited and
// offered once, with each choice once.
TEST(StoryFlow, DivertToNamedForkInAnotherBough) {
  Story s;
  const auto hall = s.a.anchor("hall");
  const auto door = s.a.anchor("hall.door", hall);
  const auto open = s.a.anchor("hall.door.open", door);
  const auto shut = s.a.anchor("hall.door.shut", door);
  const auto yard = s.a.anchor("yard");
  s.a.bough(hall, [&] {
    s.a.line("You are in the hall.");
    s.a.fork(door, [&] {
      s.a.choice(open, "Open it", [&] { s.a.line("It opens."); s.a.op(OP_FIN); });
      s.a.choice(shut, "Leave it", [&] { s.a.line("Fine."); s.a.op(OP_FIN); });
    });
  });
  s.a.bough(yard, [&] {
    s.a.line("In the yard.");
    // The fork lies inside hall, so the walk goes through hall first. That counts as a visit to
    // hall, but its opening line stays unsaid.
    s.a.divert(door);
  });
  auto& m = s.boot("yard", {2});
  ASSERT_TRUE(drive(m)) << m.error_message;
  EXPECT_EQ(s.rec.transcript, (Lines{"In the yard.", "? [Open it] [Leave it]", "> 2", "Fine."}));
  EXPECT_EQ(s.visits(door), 1u);
  EXPECT_EQ(s.visits(hall), 1u);
  EXPECT_EQ(s.visits(shut), 1u);
  // Both stops of the walk, hall and then door, have been used up.
  EXPECT_TRUE(m.pending_jumps.empty());
}

// A fork passed on the way to a later target is dropped, not merged into the
// next fork.
TEST(StoryFlow, ForkPassedOnTheWayLeavesNoChoicesBehind) {
  Story s;
  const auto room = s.a.anchor("room");
  const auto first = s.a.anchor("room.first", room);
  const auto a1 = s.a.anchor("room.first.a", first);
  const auto second = s.a.anchor("room.second", room);
  const auto b1 = s.a.anchor("room.second.b", second);
  s.a.bough(room, [&] {
    s.a.fork(first, [&] { s.a.choice(a1, "First fork", [&] { s.a.op(OP_FIN); }); });
    s.a.fork(second, [&] { s.a.choice(b1, "Second fork", [&] { s.a.op(OP_FIN); }); });
  });
  // The walk enters room and has to get past the first fork to reach the second. No pick is given,
  // so the story stops at the fork whose choices are being checked.
  auto& m = s.boot("room.second");
  ASSERT_TRUE(drive(m)) << m.error_message;
  EXPECT_EQ(s.rec.transcript, (Lines{"? [Second fork]"}));
  EXPECT_EQ(s.visits(second), 1u);
}

// A hub that loops over a list and diverts out on every pass: nothing piles up
// on the operand or iterator stacks, however often it runs.
TEST(StoryFlow, DivertOutOfForLoopLeaksNothing) {
  Story s;
  const auto hub = s.a.anchor("hub");
  const auto room = s.a.anchor("room");
  const auto count = s.a.global("count");
  // Top-level code, outside both boughs, so the counter is set once and not reset on each return
  // to hub.
  s.a.num(0).op(OP_DECL_GLOBAL).u32(count);
  s.a.locals(1);
  s.a.bough(hub, [&] {
    // for x in [1, 2] { => room }
    s.a.num(1).num(2).op(OP_LIST).u16(2).op(OP_ITER_START);
    const auto head = s.a.here();
    s.a.op(OP_ITER_NEXT);
    const auto exit = s.a.jump(OP_JUMP_IF_FALSE);
    s.a.op(OP_SET_LOCAL).u16(0);
    // A plain divert leaves no return point, so the loop is abandoned on its first element with
    // its iterator still open.
    s.a.divert(room);
    s.a.op(OP_JUMP).u32(head);
    s.a.patch(exit);
    // This cleanup is reached only when the list runs out. The divert in the body bypasses it, so
    // the machine itself has to discard the abandoned iterator and operands.
    s.a.op(OP_POP).op(OP_ITER_END).op(OP_POP);
  });
  s.a.bough(room, [&] {
    // count = count + 1; if count < 600 { => hub } ; fin
    s.a.op(OP_GET_GLOBAL).u32(count).num(1).op(OP_ADD).op(OP_SET_GLOBAL).u32(count);
    // Pushing 600 before count makes this 600 > count, that is, count < 600. At 599 the story goes
    // back to hub; at 600 it falls through to "done".
    s.a.num(600).op(OP_GET_GLOBAL).u32(count).op(OP_GREATER_THAN);
    const auto e = s.a.jump(OP_JUMP_IF_FALSE);
    s.a.divert(hub);
    const auto x = s.a.jump(OP_JUMP);
    s.a.patch(e);
    s.a.op(OP_NIL).op(OP_POP);
    s.a.patch(x);
    s.a.line("done");
    s.a.op(OP_FIN);
  });
  auto& m = s.boot("hub");
  ASSERT_TRUE(drive(m)) << m.error_message;
  EXPECT_EQ(s.rec.transcript, (Lines{"done"}));
  EXPECT_EQ(m.globals[count].asNumber(), 600.0f);
  // Hub's loop was abandoned 600 times, so even one value left behind per pass would show here.
  EXPECT_EQ(m.stack.count, m.localsBase());
  EXPECT_EQ(m.iterators.count, 0u);
}

// A jump-back divert from inside a loop returns into it with the loop intact.
TEST(StoryFlow, JumpBackFromForLoopKeepsTheLoop) {
  Story s;
  const auto main = s.a.anchor("main");
  const auto show = s.a.anchor("show");
  s.a.locals(1);
  s.a.bough(main, [&] {
    s.a.num(1).num(2).num(3).op(OP_LIST).u16(3).op(OP_ITER_START);
    const auto head = s.a.here();
    s.a.op(OP_ITER_NEXT);
    const auto exit = s.a.jump(OP_JUMP_IF_FALSE);
    s.a.op(OP_SET_LOCAL).u16(0);
    // The return point is set before the divert, so the end of show comes back to the jump that
    // continues the loop. Unlike a plain divert, this must keep the iterator and the list alive.
    s.a.divertBack(show);
    s.a.op(OP_JUMP).u32(head);
    s.a.patch(exit);
    s.a.op(OP_POP).op(OP_ITER_END).op(OP_POP);
    s.a.line("done");
  });
  s.a.bough(show, [&] {
    // Reads the slot the loop in main has just set; the two boughs share the same locals.
    s.a.op(OP_GET_LOCAL).u16(0);
    s.a.op(OP_STRING).u32(s.a.string("item {0}")).u8(1);
    s.a.op(OP_DIALOGUE).u8(0).u8(0);
  });
  auto& m = s.boot("main");
  ASSERT_TRUE(drive(m)) << m.error_message;
  EXPECT_EQ(s.rec.transcript, (Lines{"item 1", "item 2", "item 3", "done"}));
  EXPECT_EQ(m.iterators.count, 0u);
  EXPECT_EQ(m.stack.count, m.localsBase());
}

// fork^ returns after the fork once the chosen branch's bough ends.
TEST(StoryFlow, ForkWithReturnComesBack) {
  Story s;
  const auto main = s.a.anchor("main");
  const auto f = s.a.anchor("main.f", main);
  const auto c = s.a.anchor("main.f.c", f);
  const auto side = s.a.anchor("side");
  s.a.bough(main, [&] {
    // The final true puts a return point ahead of the fork. The branch's own divert sets none, so
    // when side ends, control goes to the line after the fork.
    s.a.fork(f, [&] { s.a.choice(c, "Go", [&] { s.a.divert(side); }); }, true);
    s.a.line("back again");
  });
  s.a.bough(side, [&] { s.a.line("aside"); });
  auto& m = s.boot("main", {1});
  ASSERT_TRUE(drive(m)) << m.error_message;
  EXPECT_EQ(s.rec.transcript, (Lines{"? [Go]", "> 1", "aside", "back again"}));
  EXPECT_FALSE(m.canContinue());
}

TEST(StoryFlow, PrepareDivertQueuesAncestorsOutermostLast) {
  Story s;
  const auto a = s.a.anchor("a");
  const auto b = s.a.anchor("a.b", a);
  const auto c = s.a.anchor("a.b.c", b);
  s.a.bough(a, [&] { s.a.bough(b, [&] { s.a.bough(c, [&] { s.a.line("deep"); }); }); });
  auto& m = s.boot("a.b.c");
  // Checked before anything runs. The outermost anchor sits at the back and has to be reached
  // first, because the code of b lies inside a, and that of c inside b.
  EXPECT_EQ(m.pending_jumps, (std::vector<std::uint32_t>{s.a.anchorObj(c).ip, s.a.anchorObj(b).ip,
                                                         s.a.anchorObj(a).ip}));
  ASSERT_TRUE(drive(m));
  EXPECT_EQ(s.rec.transcript, (Lines{"deep"}));
  EXPECT_EQ(s.visits(a), 1u);
  EXPECT_EQ(s.visits(b), 1u);
  EXPECT_EQ(s.visits(c), 1u);
}

TEST(StoryFlow, DivertToBoughOnThePathCutsItAndDropsDeeperForkReturns) {
  Story s;
  const auto a = s.a.anchor("a");
  s.a.finish();
  auto made = runtime::vm::Vm::init(s.a.bc, s.rec.runner);
  ASSERT_TRUE(made);
  auto& m = **made;
  // State is set by hand to look like a story already inside a and something deeper. Diverting to
  // a removes a itself from the path too, leaving it empty.
  m.bough_path = {a, 99};
  m.backups = {{0, 10, true}, {1, 20, false}, {2, 30, true}};
  m.prepareDivert(a);
  EXPECT_TRUE(m.bough_path.empty());
  // Only the last return point goes: it is flagged and lies deeper than the cut path. The middle
  // one is deeper too but not flagged, and the first is flagged but at depth 0, so both stay.
  ASSERT_EQ(m.backups.size(), 2u);
  EXPECT_EQ(m.backups[1].ip, 20u);
}

TEST(StoryFlow, DivertPastTheCodeFails) {
  Story s;
  const auto a = s.a.anchor("a");
  const auto far = s.a.anchor("far");
  s.a.bough(a, [&] { s.a.divert(far); });
  // This anchor has no bough to give it an address, so one far past the end is set by hand.
  // Starting still succeeds; the failure comes when the divert runs.
  s.a.anchorObj(far).ip = 100000;
  auto& m = s.boot("a");
  auto r = drive(m);
  ASSERT_FALSE(r);
  EXPECT_EQ(m.error_message, "Divert 100000 is out of range " + std::to_string(s.a.bc.instructions.size()));
}

TEST(StoryFlow, ValueChangeNoticesForWatchedGlobals) {
  Story s;
  const auto a = s.a.anchor("a");
  const auto g = s.a.global("mood");
  const auto list = s.a.global("bag");
  // Declaring a watched global gives no notice: the expected list begins with the later change to
  // 2.
  s.a.num(1).op(OP_DECL_GLOBAL).u32(g);
  s.a.op(OP_LIST).u16(0).op(OP_DECL_GLOBAL).u32(list);
  s.a.bough(a, [&] {
    // Equality allows a small tolerance: this float differs from 1, yet the assignment does not
    // count as a change.
    s.a.num(1.000001f).op(OP_SET_GLOBAL).u32(g);  // equal: no notice
    s.a.num(2).op(OP_SET_GLOBAL).u32(g);
    // bag.add(5)
    s.a.op(OP_GET_GLOBAL).u32(list).name("add").op(OP_INDEX_CALLEE).num(5).op(OP_CALL).u8(2).op(OP_POP);
  });
  s.a.finish();
  auto made = runtime::vm::Vm::init(s.a.bc, s.rec.runner);
  ASSERT_TRUE(made);
  auto& m = **made;
  // Set between init() and start(), which is why this test does not use boot().
  m.subscriptions = {"mood", "bag"};
  ASSERT_TRUE(m.start("a"));
  ASSERT_TRUE(drive(m)) << m.error_message;
  // The bag is reported although it is never reassigned; adding to the list in place is enough.
  // Values go through toString(), hence the five decimals.
  EXPECT_EQ(s.rec.changes, (std::vector<std::pair<std::string, std::string>>{{"mood", "2.00000"},
                                                                             {"bag", "List{5.00000}"}}));
}

}  // namespace
}  // namespace vmtest
