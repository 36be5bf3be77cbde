/*
 * Checks how a story's globals, objects and variation states are written to a JSON save state and
 * read back, and how such a document is put on disk. Program builds by hand the bytecode that
 * State needs to see, and Machine holds the changing part: globals, states and the objects they
 * point to. A test fills a Machine, saves it, and loads the document into another Machine over the
 * same or a rebuilt Program. Reading yields a separate result that Machine::load applies only on
 * success, so a refused document must leave the machine as it was. The remaining tests give State
 * documents written by hand, from older programs or malformed, and check the error, the message or
 * the fallback value.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "backend/bytecode.h"
#include "runtime/state.h"
#include "support/test_support.h"
#include "types/class.h"
#include "types/value.h"

namespace {

using namespace types::value;
using backend::bytecode::Bytecode;
using backend::bytecode::GlobalSymbol;
using runtime::builtins::VariationState;
using runtime::state::Loaded;
using runtime::state::MachineView;
using runtime::state::State;
using runtime::state::VariationStates;
using types::class_::Class;
using types::class_::ClassObj;
using types::class_::Instance;
using types::class_::InstanceObj;

// The anchor "intro" carries this as an ID written in its source, so its visit count is saved
// under this text and the documents below use it as a key.
constexpr std::string_view kIntroId = "INTRO000-00000001";

// A compiled program as far as save states see it: global records and the
// constants that classes and enums are resolved against.
struct Program {
  Bytecode bc;
  // These three point at objects owned by bc.objects, so they are valid as long as this Program
  // is.
  ClassObj* door = nullptr;
  EnumObj* mood = nullptr;
  ListObj* doorDefaultKeys = nullptr;

  // The order must be that of the add calls in the constructor, because a slot is used directly as
  // an index into the globals. The last one added, the unnamed choice, is lever.
  enum Slot : std::uint32_t { score, name, intro, introChoice, limit, inventory, doors, shared, spare, lever, count };

  Program() {
    auto add = [&](std::string n, bool isMutable, UUID id = UUID::nil(), bool written = false) {
      GlobalSymbol g;
      g.name = std::move(n);
      // The index is the position in the list, which is what ties each record to its Slot.
      g.index = static_cast<std::uint32_t>(bc.globals.size());
      g.id = id;
      g.isMutable = isMutable;
      g.idWritten = written;
      bc.globals.push_back(std::move(g));
    };
    add("score", true);
    add("name", true);
    add("intro", false, UUID::fromString(kIntroId), true);
    // Another Program gets another ID here, as a new parse would, so a save must not depend on it.
    add("intro.choice", false, UUID::make(), false);  // ID made up by the parser
    add("LIMIT", false);
    add("inventory", true);
    add("doors", true);
    add("shared", true);
    add("spare", true);
    // An unnamed choice: named by its place, saved under its text.
    add("intro.fork-1.choice-1", false, UUID::make(), false);
    // The saved key holds the choice's text in quotes instead of its place, "choice-1".
    bc.globals.back().saveKey = "intro.fork-1.\"Pull\"";

    // A fixed ID, unlike the made-up ones of the list and the class below. The values are calm 0,
    // angry 1, sad 2, and the tests count on these positions.
    mood = &bc.objects.make<EnumObj>(UUID::create(7), "Mood", std::vector<std::string>{"calm", "angry", "sad"});
    // The default of the field "keys": a list object of the program, which an instance must copy
    // and not share.
    doorDefaultKeys = &bc.objects.make<ListObj>(UUID::make());
    doorDefaultKeys->items.push_back(Value::makeNumber(1));
    Class c;
    c.name = "Door";
    // The order gives the field positions the tests read: open is 0, keys 1, label 2.
    c.fields.push_back({"open", Value::makeBool(false)});
    c.fields.push_back({"keys", Value::makeObj(doorDefaultKeys)});
    c.fields.push_back({"label", Value::makeConstString("door")});
    door = &bc.objects.make<ClassObj>(UUID::make(), std::move(c));
    // The reader looks in the constants for the story's own enum and class, so leaving one out
    // would make it count as unknown to the program.
    bc.constants.push_back(Value::makeObj(mood));
    bc.constants.push_back(Value::makeObj(door));
  }
};

// The parts of a machine a save state reads and writes, with a plain list
// standing in for the collector.
struct Machine {
  // Held by reference, so the Program must outlive the Machine.
  const Program& program;
  std::vector<Value> globals;
  VariationStates states;
  // Owns the objects that the globals point to by raw pointer, both those a test makes and those a
  // load brings in.
  std::vector<std::unique_ptr<Obj>> heap;

  explicit Machine(const Program& p) : program(p), globals(p.bc.globals.size()) {
    // The anchors start with a visit count of 0, which is not written: a new machine saves as
    // nothing but the version.
    globals[Program::intro] = Value::makeVisit(0);
    globals[Program::introChoice] = Value::makeVisit(0);
    globals[Program::lever] = Value::makeVisit(0);
  }

  template <class T, class... Args>
  T* make(Args&&... args) {
    // The object gets a new ID as its first constructor argument. The raw pointer stays good when
    // the heap vector grows, because only the unique_ptr moves and not the object.
    auto obj = std::make_unique<T>(UUID::make(), std::forward<Args>(args)...);
    T* raw = obj.get();
    heap.push_back(std::move(obj));
    return raw;
  }
  Value str(std::string s) { return Value::makeObj(make<StringObj>(std::move(s))); }
  Value list(std::vector<Value> items) { return Value::makeObj(make<ListObj>(std::move(items))); }

  std::string save() const {
    std::string out;
    auto r = State::write(MachineView{program.bc, globals, states}, out);
    // For states that must be writable; tests of a failing write call State::write themselves.
    EXPECT_TRUE(r.has_value()) << out;
    return out;
  }

  // What the machine layer does with a successful read.
  Result<void> load(std::string_view doc, std::string* message = nullptr) {
    auto loaded = State::read(program.bc, doc, message);
    // Returns before the machine is touched, so a failed read changes nothing.
    if (!loaded) return std::unexpected(loaded.error());
    // The machine takes over the restored objects, since the globals set next point to them.
    // Globals and states the document does not mention keep what they hold.
    for (auto& o : loaded->objects) heap.push_back(std::move(o));
    for (auto& [i, v] : loaded->globals) globals[i] = v;
    for (auto& [k, s] : loaded->variationStates) states[{k, s.kind}] = std::move(s);
    return {};
  }
};

// The fields must come in the class's order, since they are found by position.
Instance instanceOf(ClassObj* cls, std::vector<Value> fields) {
  Instance inst;
  inst.klass = cls;
  inst.fields = std::move(fields);
  return inst;
}

TEST(StateWriter, DocumentShapes) {
  Program p;
  Machine m(p);
  EXPECT_EQ(m.save(), "{\"__version\":2}");

  // Numbers are written with five decimals. The members follow the order of the slots, so score
  // comes before name and name before intro, whatever order they are set in here.
  m.globals[Program::score] = Value::makeNumber(3);
  m.globals[Program::limit] = Value::makeNumber(10);  // a constant number is not saved
  m.globals[Program::intro] = Value::makeVisit(1);
  // Covers what JSON must escape, the quotes and the newline, and a character beyond ASCII that is
  // written as it is.
  m.globals[Program::name] = m.str("say \"hi\"\nthen ü");
  EXPECT_EQ(m.save(), "{\"__version\":2,\"score\":{\"number\":3.00000},\"name\":{\"string\":\"say \\\"hi\\\"\\nthen ü\"},"
                      "\"INTRO000-00000001\":{\"visit\":1}}");

  // Two globals sharing a list give one entry; a self-containing list refers
  // to its own ID; a function in a list is written with padded Base64.
  Machine n(p);
  auto* l = n.make<ListObj>();
  auto* f = n.make<FunctionObj>();
  // One byte, so that its Base64 needs padding: 0x2A becomes "Kg==".
  f->inst = {0x2A};
  f->arity = 1;
  f->localsCount = 2;
  f->debug.push_back({"main.qorl", {{0, 1, 7}}});
  // The list holds itself, so a writer that followed references without noting the ones it had
  // already met would not end.
  l->items = {Value::makeObj(l), Value::makeObj(f), Value::makeNumber(-0.25f)};
  n.globals[Program::inventory] = Value::makeObj(l);
  n.globals[Program::shared] = Value::makeObj(l);
  const std::string id(l->id.view());
  const std::string fid(f->id.view());
  // Objects get entries of their own after the globals, in the order they are reached: first the
  // list, then the function found inside it. The list is reached three times, from two globals and
  // from itself, and still has one entry.
  EXPECT_EQ(n.save(), "{\"__version\":2,\"inventory\":{\"ref\":\"" + id + "\"},\"shared\":{\"ref\":\"" + id + "\"},\"" +
                          id + "\":{\"list\":[{\"ref\":\"" + id + "\"},{\"ref\":\"" + fid +
                          "\"},{\"number\":-0.25000}]},\"" + fid +
                          "\":{\"function\":{\"arity\":1,\"inst\":\"Kg==\",\"debug\":[{\"file\":\"main.qorl\",\"ranges\":"
                          "[0,1,7]}],\"locals_count\":2,\"is_method\":false}}}");
}

TEST(StateWriter, ValuesWithoutSavedFormFail) {
  // The message names the global and the type it cannot write.
  Program p;
  // Neither of these two value types has a form in the document.
  for (Value bad : {Value::makeRange(1, 3), Value::makeTimestamp(5)}) {
    Machine m(p);
    // The bad value sits behind a good one in a list, so the message says "contains", with the
    // name of the global that leads to it.
    m.globals[Program::inventory] = m.list({Value::makeNumber(1), bad});
    std::string out;
    std::string message;
    EXPECT_EQ(State::write(MachineView{p.bc, m.globals, m.states}, out, &message).error(), Error::NotImplemented);
    EXPECT_EQ(message, "global 'inventory' contains a value of type '" + std::string(types::value::tagName(bad.tag())) +
                           "', which a save state cannot hold");
  }
  Machine m(p);
  // An anchor is an object, unlike the two values above, and is refused in the same way.
  auto* anchor = m.make<AnchorObj>("start", 0u);
  m.globals[Program::inventory] = m.list({Value::makeObj(anchor)});
  std::string out;
  std::string message;
  EXPECT_EQ(State::write(MachineView{p.bc, m.globals, m.states}, out, &message).error(), Error::NotImplemented);
  EXPECT_EQ(message, "global 'inventory' contains a value of type 'anchor', which a save state cannot hold");
  Machine direct(p);
  // Held by the global itself, so the message says "holds" and not "contains".
  direct.globals[Program::shared] = Value::makeRange(2, 4);
  EXPECT_EQ(State::write(MachineView{p.bc, direct.globals, direct.states}, out, &message).error(),
            Error::NotImplemented);
  EXPECT_EQ(message, "global 'shared' holds a value of type 'range', which a save state cannot hold");
}

// Every value kind survives a save and a load: the reloaded machine saves to
// the same document, and the identities that matter hold.
TEST(StateRoundTrip, EveryValueKind) {
  Program p;
  Machine m(p);
  // The list that contains itself is also used below as a map key, a list item and a second
  // global, to show that one object comes back in all these places.
  auto* self = m.make<ListObj>();
  self->items.push_back(Value::makeObj(self));
  auto* map = m.make<MapObj>();
  auto* set = m.make<SetObj>();
  auto* inst = m.make<InstanceObj>(instanceOf(p.door, {Value::makeBool(true), m.list({Value::makeNumber(4)}),
                                                       m.str("front")}));
  // The entries keep their order, and the checks below rely on it: entry 0 leads back to the map,
  // entry 2 has the list as its key.
  map->entries.put(m.str("k"), Value::makeObj(map));  // a map that holds itself
  map->entries.put(Value::makeNumber(2), Value::makeObj(inst));
  map->entries.put(Value::makeObj(self), Value::makeNil());
  set->entries.insert(Value::makeObj(set));
  set->entries.insert(Value::makeBool(false));
  set->entries.insert(Value::makeEnumValue(p.mood, 2));
  // An enum the program does not have among its constants. It must come back from its own entry in
  // the document, with its name and its sequence flag.
  auto* own = m.make<EnumObj>("Local", std::vector<std::string>{"a", "b"}, true);
  // The checks below address these 18 items by position, so a new kind belongs at the end, with
  // the size check raised. The visit count of 4000000000 is too large for a signed 32-bit number
  // but fits an unsigned one.
  m.globals[Program::inventory] = m.list({
      Value::makeVoid(),
      Value::makeNil(),
      Value::makeBool(true),
      Value::makeNumber(2.5f),
      Value::makeNumber(-1e30f),
      Value::makeNumber(std::numeric_limits<float>::quiet_NaN()),
      Value::makeNumber(std::numeric_limits<float>::infinity()),
      Value::makeNumber(-std::numeric_limits<float>::infinity()),
      Value::makeVisit(4000000000u),
      Value::makeEnumValue(p.mood, 1),
      Value::makeEnumValue(own, 1),
      Value::makeConstString("constant"),
      m.str("heap string"),
      Value::makeObj(self),
      Value::makeObj(map),
      Value::makeObj(set),
      Value::makeObj(inst),
      Value::makeObj(p.door),
  });
  m.globals[Program::shared] = Value::makeObj(self);
  m.globals[Program::doors] = Value::makeObj(p.door);
  // NaN in a global itself as well as in a list; it is checked with isnan because NaN does not
  // equal itself.
  m.globals[Program::score] = Value::makeNumber(std::numeric_limits<float>::quiet_NaN());
  m.globals[Program::intro] = Value::makeVisit(3);
  m.globals[Program::introChoice] = Value::makeVisit(2);
  // A state's key is a hash and a kind. 17 is an ordinary hash, 4294967295 the largest 32-bit one,
  // and the shuffle has an order to restore besides its index.
  m.states[{17, VariationState::Kind::cycle}] = VariationState{VariationState::Kind::cycle, 2, {}};
  m.states[{4294967295u, VariationState::Kind::shuffle}] = VariationState{VariationState::Kind::shuffle, 1, {2, 0, 1}};
  const std::string doc = m.save();

  Machine back(p);
  std::string message;
  ASSERT_TRUE(back.load(doc, &message).has_value()) << message << "\n" << doc;
  // Comparing text covers every item at once: the objects kept their IDs, so the second document
  // can be equal character for character.
  EXPECT_EQ(back.save(), doc);
  EXPECT_EQ(back.states, m.states);

  const auto& items = back.globals[Program::inventory].asObj()->as<ListObj>().items;
  ASSERT_EQ(items.size(), 18u);
  EXPECT_TRUE(std::isnan(items[5].asNumber()));
  EXPECT_EQ(items[6].asNumber(), std::numeric_limits<float>::infinity());
  EXPECT_EQ(items[7].asNumber(), -std::numeric_limits<float>::infinity());
  EXPECT_TRUE(std::isnan(back.globals[Program::score].asNumber()));
  // Enum values of the program's enums compare equal to the story's own.
  EXPECT_TRUE(Value::Adapter::eql(items[9], Value::makeEnumValue(p.mood, 1)));
  EXPECT_EQ(items[10].asEnumValue().base->as<EnumObj>().name, "Local");
  EXPECT_TRUE(items[10].asEnumValue().base->as<EnumObj>().isSeq);
  // Every restored string is a heap string.
  EXPECT_TRUE(items[11].isObj(ObjKind::string));
  // Cycles close on the restored objects themselves.
  const Obj* loadedSelf = items[13].asObj();
  // A new object under the old ID: references in the document go by ID, while the pointers lead to
  // the copy in the new machine.
  EXPECT_NE(loadedSelf, self);
  EXPECT_EQ(loadedSelf->id, self->id);
  EXPECT_EQ(loadedSelf->as<ListObj>().items[0].asObj(), loadedSelf);
  EXPECT_EQ(back.globals[Program::shared].asObj(), loadedSelf);
  const auto& loadedMap = items[14].asObj()->as<MapObj>();
  EXPECT_EQ(loadedMap.entries.at(0).value.asObj(), items[14].asObj());
  EXPECT_EQ(loadedMap.entries.at(2).key.asObj(), loadedSelf);
  EXPECT_EQ(items[15].asObj()->as<SetObj>().entries.at(0).key.asObj(), items[15].asObj());
  // The instance is of the program's class, which stays one object.
  const auto& loadedInst = items[16].asObj()->as<InstanceObj>().instance;
  // Made with the class object of the program and not with a rebuilt one, so the identity of the
  // class survives the load.
  EXPECT_EQ(loadedInst.klass, p.door);
  EXPECT_EQ(items[17].asObj(), p.door);
  EXPECT_EQ(back.globals[Program::doors].asObj(), p.door);
  EXPECT_EQ(back.globals[Program::introChoice].asVisit(), 2u);
}

// Byte-wise string methods can cut a character in two; such text still
// comes back byte for byte, and names with such bytes keep the file readable.
TEST(StateRoundTrip, TextThatIsNotUtf8) {
  Program p;
  Machine m(p);
  // The text ends in the first byte of a two-byte character, whose second byte is missing.
  const std::string cut = "caf\xC3";
  // Three kinds of bytes that UTF-8 does not allow: bytes that cannot start a character, an
  // encoded surrogate, and a code point above U+10FFFF. The plain " ok " between them must survive
  // too.
  const std::string odd = "\xFF\x80 \xED\xA0\x80 ok \xF4\x90\x80\x80";
  auto* e = m.make<EnumObj>("Bad\xC3", std::vector<std::string>{"v\xFF"});
  m.globals[Program::inventory] = m.list({m.str(cut), m.str(odd), Value::makeConstString("\xC3\xA9 fine"),
                                          Value::makeEnumValue(e, 0)});
  const std::string doc = m.save();
  // Text that is not UTF-8 goes into a "bytes" member as Base64. The four bytes of "caf" and 0xC3
  // give "Y2Fm" and "ww==".
  EXPECT_NE(doc.find("{\"string\":{\"bytes\":\"Y2Fmww==\"}}"), std::string::npos) << doc;
  EXPECT_NE(doc.find("{\"string\":\"\xC3\xA9 fine\"}"), std::string::npos) << doc;
  // A name has no "bytes" form: its bad byte is replaced by U+FFFD, the bytes EF BF BD. The loaded
  // enum therefore has the changed name, which is written the same way again, so the second save
  // still equals the first.
  EXPECT_NE(doc.find("\"name\":\"Bad\xEF\xBF\xBD\""), std::string::npos) << doc;
  Machine back(p);
  std::string message;
  ASSERT_TRUE(back.load(doc, &message).has_value()) << message;
  const auto& items = back.globals[Program::inventory].asObj()->as<ListObj>().items;
  EXPECT_EQ(items[0].text(), cut);
  EXPECT_EQ(items[1].text(), odd);
  EXPECT_EQ(items[2].text(), "\xC3\xA9 fine");
  EXPECT_EQ(back.save(), doc);
}

// A chain of lists each holding the next is read without recursion.
TEST(StateRoundTrip, LongChainOfReferences) {
  Program p;
  Machine m(p);
  Value next = Value::makeNil();
  // Built from the inside out, so the global ends up with the outermost list. The depth lies in
  // references between entries and not in nested JSON, so the limit on nesting does not come into
  // play.
  for (int i = 0; i < 20000; ++i) next = m.list({next});
  m.globals[Program::inventory] = next;
  const std::string doc = m.save();
  Machine back(p);
  ASSERT_TRUE(back.load(doc).has_value());
  // Saving the loaded chain again also sends the writer through all 20000 lists.
  EXPECT_EQ(back.save(), doc);
}

TEST(StateReader, VisitCountsOfAnchorsWithoutWrittenIdsAreKeyedByName) {
  Program p;
  Machine m(p);
  // The ID of this anchor was made up and not written in the source, so the key in the document
  // must be its name.
  m.globals[Program::introChoice] = Value::makeVisit(5);
  const std::string doc = m.save();
  EXPECT_NE(doc.find("\"intro.choice\":{\"visit\":5}"), std::string::npos) << doc;

  // The next parse makes up another ID; the count is found all the same.
  Program again;
  Machine back(again);
  ASSERT_TRUE(back.load(doc).has_value());
  EXPECT_EQ(back.globals[Program::introChoice].asVisit(), 5u);

  // A count saved by name before the ID was written into the source loads.
  Machine stamped(p);
  // Here the program has a written ID for the anchor while the document still uses the name. The
  // document also has no version member, which is accepted.
  ASSERT_TRUE(stamped.load("{\"intro\":{\"visit\":9}}").has_value());
  EXPECT_EQ(stamped.globals[Program::intro].asVisit(), 9u);
}

// An unnamed choice's count is saved under its save key (its text); a save
// that keeps it under its place, as saves did before, loads as it did.
TEST(StateReader, UnnamedChoicesAreKeyedByTheirText) {
  Program p;
  Machine m(p);
  m.globals[Program::lever] = Value::makeVisit(2);
  const std::string doc = m.save();
  // The quotes around the choice's text are part of the key and so are escaped in the JSON.
  EXPECT_EQ(doc, "{\"__version\":2,\"intro.fork-1.\\\"Pull\\\"\":{\"visit\":2}}");
  Machine back(p);
  ASSERT_TRUE(back.load(doc).has_value());
  EXPECT_EQ(back.globals[Program::lever].asVisit(), 2u);

  // With both keys present, the order in the document must not matter, so the second and third
  // rows hold the same pair in both orders. In the last row the text belongs to no choice of this
  // program, and its count is ignored like that of a removed global.
  const struct {
    const char* doc;
    std::uint32_t visits;
  } cases[] = {
      {"{\"intro.fork-1.choice-1\":{\"visit\":3}}", 3},  // by place, as older saves have it
      {"{\"intro.fork-1.choice-1\":{\"visit\":3},\"intro.fork-1.\\\"Pull\\\"\":{\"visit\":4}}", 4},  // the text wins
      {"{\"intro.fork-1.\\\"Pull\\\"\":{\"visit\":4},\"intro.fork-1.choice-1\":{\"visit\":3}}", 4},
      {"{\"intro.fork-1.\\\"Push\\\"\":{\"visit\":4}}", 0},  // another choice's text
  };
  for (const auto& c : cases) {
    Machine loaded(p);
    std::string message;
    ASSERT_TRUE(loaded.load(c.doc, &message).has_value()) << c.doc << ": " << message;
    EXPECT_EQ(loaded.globals[Program::lever].asVisit(), c.visits) << c.doc;
    // Saved again under the text.
    if (c.visits != 0) {
      EXPECT_EQ(loaded.save(), "{\"__version\":2,\"intro.fork-1.\\\"Pull\\\"\":{\"visit\":" +
                                                    std::to_string(c.visits) + "}}");
    }
  }
}

TEST(StateReader, SavesFromAnEarlierProgram) {
  Program p;
  Machine m(p);
  std::string message;
  // A removed global and a removed anchor's count are ignored; the instance's
  // class now lacks x and has keys, which starts as a copy of its default; a
  // class the program no longer has is made up from the saved field names.
  const std::string doc =
      "{\"__version\":2,\"gone\":{\"number\":1.00000},\"ZZZZZZZZ-00000001\":{\"visit\":3},"
      "\"doors\":{\"ref\":\"AAAAAAAA-00000001\"},\"spare\":{\"ref\":\"AAAAAAAA-00000002\"},"
      "\"AAAAAAAA-00000001\":{\"instance\":{\"class_name\":\"Door\",\"fields\":[{\"name\":\"x\",\"value\":{\"nil\":null}},"
      "{\"name\":\"open\",\"value\":{\"bool\":true}}]}},"
      "\"AAAAAAAA-00000002\":{\"instance\":{\"class_name\":\"Gate\",\"fields\":[{\"name\":\"w\",\"value\":"
      "{\"number\":2.00000}}]}}}";
  ASSERT_TRUE(m.load(doc, &message).has_value()) << message;
  const auto& d = m.globals[Program::doors].asObj()->as<InstanceObj>().instance;
  EXPECT_EQ(d.klass, p.door);
  // Matched by name: "open" is the second field in the document but the first in the class.
  EXPECT_TRUE(d.fields[0].asBool());
  ASSERT_TRUE(d.fields[1].isObj(ObjKind::list));
  // If the instance shared the default list, adding to it in the story would change the default
  // for other instances too.
  EXPECT_NE(d.fields[1].asObj(), p.doorDefaultKeys);  // its own copy
  EXPECT_EQ(d.fields[1].asObj()->as<ListObj>().items.size(), 1u);
  EXPECT_EQ(d.fields[2].asConstString(), "door");
  const auto& g = m.globals[Program::spare].asObj()->as<InstanceObj>().instance;
  EXPECT_EQ(g.cls().name, "Gate");
  ASSERT_EQ(g.cls().fields.size(), 1u);
  // The saved instance tells the field names of the vanished class but not their defaults, so
  // these are void.
  EXPECT_TRUE(g.cls().fields[0].defaultValue.isVoid());
  EXPECT_EQ(g.fields[0].asNumber(), 2.0f);

  // Enum values are matched by name against the program's enum; a value it
  // no longer has loads as void.
  Machine e(p);
  // The saved enum lists glad and sad. Index 1 therefore means sad, which is index 2 in the
  // program's Mood, while index 0 means glad, which Mood lacks.
  ASSERT_TRUE(e.load("{\"inventory\":{\"ref\":\"AAAAAAAA-00000003\"},\"AAAAAAAA-00000003\":{\"list\":["
                     "{\"enum_value\":{\"base\":{\"ref\":\"" +
                         std::string(p.mood->id.view()) +
                         "\"},\"index\":1}},{\"enum_value\":{\"base\":{\"ref\":\"" + std::string(p.mood->id.view()) +
                         "\"},\"index\":0}}]},\"" + std::string(p.mood->id.view()) +
                         "\":{\"enum\":{\"name\":\"Mood\",\"is_seq\":false,\"values\":[\"glad\",\"sad\"]}}}",
                     &message)
                  .has_value())
      << message;
  const auto& items = e.globals[Program::inventory].asObj()->as<ListObj>().items;
  EXPECT_TRUE(Value::Adapter::eql(items[0], Value::makeEnumValue(p.mood, 2)));
  EXPECT_TRUE(items[1].isVoid());
}

// A saved enum value that the story's enum no longer has (a value deleted
// since): the global keeps what the machine holds (its declared value, once
// the story starts), an instance field its class's default, a collection
// item loads as void; each is reported with the global that reached it.
TEST(StateReader, EnumValuesTheStoryNoLongerHasAreKeptAndReported) {
  Program p;
  const std::string moodId(p.mood->id.view());
  // Index 3 is read against the value list saved in the document, where "sly" is the fourth name.
  // The program's Mood ends at sad, index 2.
  const std::string sly = "{\"enum_value\":{\"base\":{\"ref\":\"" + moodId + "\"},\"index\":3}}";
  const std::string calm = "{\"enum_value\":{\"base\":{\"ref\":\"" + moodId + "\"},\"index\":0}}";
  const std::string doc =
      "{\"__version\":2,\"score\":" + sly + ",\"inventory\":{\"ref\":\"AAAAAAAA-00000003\"},"
      "\"doors\":{\"ref\":\"AAAAAAAA-00000001\"},"
      "\"AAAAAAAA-00000003\":{\"list\":[" + sly + "," + calm + "]},"
      "\"AAAAAAAA-00000001\":{\"instance\":{\"class_name\":\"Door\",\"fields\":[{\"name\":\"label\",\"value\":" + sly +
      "},{\"name\":\"open\",\"value\":{\"bool\":true}}]}},\"" + moodId +
      "\":{\"enum\":{\"name\":\"Mood\",\"is_seq\":false,\"values\":[\"calm\",\"angry\",\"sad\",\"sly\"]}}}";
  std::string message;
  // Read directly and not through Machine::load, which does not pass on the list of lost values.
  auto loaded = State::read(p.bc, doc, &message);
  ASSERT_TRUE(loaded.has_value()) << message;
  std::vector<std::string> lines;
  for (const auto& lost : loaded->lostEnumValues) lines.push_back(runtime::state::describe(lost));
  const std::string gone = " was saved as Mood.sly, which enum Mood no longer has: ";
  // The order of the reports is checked as well: score, then doors, then inventory, although the
  // document names inventory before doors.
  EXPECT_EQ(lines, (std::vector<std::string>{"'score'" + gone + "it keeps its declared value",
                                             "field 'label' of 'doors'" + gone + "it keeps the class's default",
                                             "an item of 'inventory'" + gone + "it loads as void"}));

  Machine m(p);
  // A value unlike the one in the document. load() overwrites each global that the read returns,
  // so the 5 stays because score is not among them.
  m.globals[Program::score] = Value::makeNumber(5);
  ASSERT_TRUE(m.load(doc, &message).has_value()) << message;
  EXPECT_EQ(m.globals[Program::score].asNumber(), 5.0f);
  const auto& d = m.globals[Program::doors].asObj()->as<InstanceObj>().instance;
  EXPECT_TRUE(d.fields[0].asBool());
  EXPECT_EQ(d.fields[2].asConstString(), "door");
  const auto& items = m.globals[Program::inventory].asObj()->as<ListObj>().items;
  // The lost item still takes its place as void, so the items after it keep their positions.
  ASSERT_EQ(items.size(), 2u);
  EXPECT_TRUE(items[0].isVoid());
  EXPECT_TRUE(Value::Adapter::eql(items[1], Value::makeEnumValue(p.mood, 0)));
}

TEST(StateReader, VersionsAndEmptyDocuments) {
  Program p;
  // A missing version and whole numbers up to 2 are accepted, even 0 and negative ones. Saving
  // again writes the current version, 2.
  for (const char* ok : {"{}", "{\"__version\":2}", "{\"__version\":0}", "{\"__version\":-4}"}) {
    Machine m(p);
    EXPECT_TRUE(m.load(ok).has_value()) << ok;
    EXPECT_EQ(m.save(), "{\"__version\":2}");
  }
  // Refused are a version above 2 and anything that is not a whole number: 2.0 counts as a
  // fraction here, and "2" as a string.
  for (const char* bad : {"{\"__version\":3}", "{\"__version\":2.0}", "{\"__version\":\"2\"}", "{\"__version\":null}"}) {
    Machine m(p);
    EXPECT_EQ(m.load(bad).error(), Error::UnsupportedStateVersion) << bad;
  }
}

struct Malformed {
  Error error;
  const char* message;  // a part of the message
};

// Each bad document is refused with its error and message, and the machine
// keeps what it had.
TEST(StateReader, MalformedDocumentsAreRefused) {
  // L is the ID of a list entry in most cases, E that of an enum, class, instance or map entry.
  const std::string L = "AAAAAAAA-00000001";
  const std::string E = "AAAAAAAA-00000002";
  // Wraps the items in a list that inventory refers to, so that a case shows just the faulty part.
  // Further entries go in through the second argument, which must begin with a comma, as enumEntry
  // does.
  auto withList = [&](const std::string& items, const std::string& more = "") {
    return "{\"inventory\":{\"ref\":\"" + L + "\"},\"" + L + "\":{\"list\":[" + items + "]}" + more + "}";
  };
  // This enum has the single value "a", so index 0 is its last valid one and index 1 is already
  // too far.
  const std::string enumEntry = ",\"" + E + "\":{\"enum\":{\"name\":\"Other\",\"is_seq\":false,\"values\":[\"a\"]}}";
  // Each document is sound apart from one fault, so that it is this fault which decides the error.
  // Several cases sit right at a limit: 4294967296 is one more than a 32-bit count can hold, and
  // 4194305 letters are one more than 4 MiB. The 130 brackets stand where a member name belongs
  // and are a plain parse error, while the 200 brackets are a value and meet the limit on nesting.
  const std::vector<std::pair<std::string, Malformed>> cases = {
      {"not json", {Error::InvalidJson, "parse error"}},
      {"{\"score\":{\"number\":1}} x", {Error::InvalidJson, "parse error"}},
      {"[1,2]", {Error::InvalidFormat, "must be a JSON object"}},
      {"{\"score\":{\"number\":1},\"score\":{\"number\":2}}", {Error::DuplicateField, "\"score\" appears twice"}},
      {"{\"score\":{\"number\":1,\"nil\":null}}", {Error::InvalidFormat, "exactly one member"}},
      {"{\"score\":{}}", {Error::InvalidFormat, "exactly one member"}},
      {"{\"score\":{\"numbr\":1}}", {Error::InvalidFormat, "unknown kind \"numbr\""}},
      {"{\"score\":5}", {Error::UnexpectedToken, "global \"score\" must be an object"}},
      {"{\"score\":{\"number\":\"5\"}}", {Error::UnexpectedToken, "must be a number or one of"}},
      {"{\"score\":{\"number\":\"NaN\"}}", {Error::UnexpectedToken, "must be a number or one of"}},
      {"{\"score\":{\"bool\":1}}", {Error::UnexpectedToken, "must be true or false"}},
      {"{\"score\":{\"nil\":0}}", {Error::UnexpectedToken, "must be null"}},
      {"{\"score\":{\"string\":null}}", {Error::UnexpectedToken, "must be a string"}},
      {"{\"score\":{\"string\":{\"bytes\":\"Y2Fmw\"}}}", {Error::InvalidFormat, "not padded Base64"}},
      {"{\"score\":{\"string\":{\"bytes\":\"Y2=m\"}}}", {Error::InvalidFormat, "not padded Base64"}},
      {"{\"score\":{\"string\":{\"bytes\":\"Y2Fm\",\"x\":1}}}", {Error::InvalidFormat, "unknown key \"x\""}},
      {"{\"score\":{\"string\":\"\xC3\"}}", {Error::InvalidJson, "parse error"}},
      {"{\"score\":{\"visit\":-1}}", {Error::InvalidNumber, "between 0 and 4294967295"}},
      {"{\"score\":{\"visit\":4294967296}}", {Error::InvalidNumber, "between 0 and 4294967295"}},
      {"{\"score\":{\"visit\":1.5}}", {Error::UnexpectedToken, "a whole number"}},
      {"{\"INTRO000-00000001\":{\"number\":1}}", {Error::InvalidFormat, "must be a visit count"}},
      // An unnamed choice's count, under its text or its place.
      {"{\"intro.fork-1.\\\"Pull\\\"\":{\"number\":1}}",
       {Error::InvalidFormat, "global \"intro.fork-1.\\\"Pull\\\"\" must be a visit count"}},
      {"{\"intro.fork-1.\\\"Pull\\\"\":{\"visit\":-1}}", {Error::InvalidNumber, "between 0 and 4294967295"}},
      {"{\"intro.fork-1.\\\"Pull\\\"\":[]}",
       {Error::UnexpectedToken, "global \"intro.fork-1.\\\"Pull\\\"\" must be an object"}},
      {"{\"intro.fork-1.\\\"Pull\\\"\":{\"visit\":1},\"intro.fork-1.\\\"Pull\\\"\":{\"visit\":2}}",
       {Error::DuplicateField, "appears twice"}},
      {"{\"intro.fork-1.choice-1\":{\"string\":\"x\"}}",
       {Error::InvalidFormat, "global \"intro.fork-1.choice-1\" must be a visit count"}},
      {"{\"score\":{\"ref\":\"AAAAAAAA-00000009\"}}", {Error::InvalidFormat, "which the file does not hold"}},
      // Sound globals before the fault are not applied either.
      {"{\"score\":{\"number\":1},\"inventory\":{\"ref\":\"AAAAAAAA-00000009\"}}",
       {Error::InvalidFormat, "global \"inventory\".ref refers to AAAAAAAA-00000009"}},
      {"{\"score\":{\"number\":1},\"__variation_state\":{\"2\":{\"cycle\":1},\"x\":{\"cycle\":1}}}",
       {Error::InvalidFormat, "not a 32-bit unsigned"}},
      {"{\"score\":{\"ref\":\"nope\"}}", {Error::InvalidFormat, "not a well-formed object ID"}},
      {"{\"score\":{\"ref\":\"" + L + "\"},\"" + L + "\":{\"number\":1}}",
       {Error::InvalidFormat, "is not an object entry"}},
      {"{\"score\":{\"ref\":\"" + L + "\"},\"" + L + "\":{\"ref\":\"" + L + "\"}}",
       {Error::InvalidFormat, "is not an object entry"}},
      {"{\"score\":{\"ref\":\"" + L + "\"},\"" + L + "\":{\"list\":{}}}",
       {Error::UnexpectedToken, "must be an array"}},
      {withList("{\"number\":1},{\"string\":2}"), {Error::UnexpectedToken, "list[1].string must be a string"}},
      {withList("{\"enum_value\":{\"base\":{\"ref\":\"" + E + "\"},\"index\":1}}", enumEntry),
       {Error::InvalidFormat, "index 1 is past the enum's 1 values"}},
      {withList("{\"enum_value\":{\"base\":{\"ref\":\"" + E + "\"},\"index\":256}}", enumEntry),
       {Error::InvalidNumber, "between 0 and 255"}},
      {withList("{\"enum_value\":{\"base\":{\"ref\":\"" + E + "\"}}}", enumEntry),
       {Error::MissingField, "lacks \"index\""}},
      {withList("{\"enum_value\":{\"base\":{\"ref\":\"" + L + "\"},\"index\":0}}"),
       {Error::InvalidFormat, "does not refer to an enum"}},
      {withList("{\"enum_value\":{\"base\":{\"number\":1},\"index\":0}}"),
       {Error::InvalidFormat, "must refer to an enum"}},
      {"{\"score\":{\"ref\":\"" + E + "\"},\"" + E + "\":{\"enum\":{\"name\":\"X\",\"values\":[]}}}",
       {Error::MissingField, "lacks \"is_seq\""}},
      {"{\"score\":{\"ref\":\"" + E + "\"},\"" + E + "\":{\"enum\":{\"name\":\"X\",\"is_seq\":false,\"values\":[1]}}}",
       {Error::UnexpectedToken, "values[0] must be a string"}},
      {"{\"score\":{\"ref\":\"" + E + "\"},\"" + E +
           "\":{\"enum\":{\"name\":\"X\",\"is_seq\":false,\"values\":[],\"extra\":1}}}",
       {Error::InvalidFormat, "unknown key \"extra\""}},
      {"{\"score\":{\"ref\":\"" + E + "\"},\"" + E + "\":{\"class\":{\"name\":\"X\"}}}",
       {Error::MissingField, "lacks \"field_names\""}},
      {"{\"score\":{\"ref\":\"" + E + "\"},\"" + E + "\":{\"instance\":{\"class_name\":\"Door\",\"fields\":[{}]}}}",
       {Error::MissingField, "fields[0] lacks \"name\""}},
      {"{\"score\":{\"ref\":\"" + E + "\"},\"" + E + "\":{\"instance\":{\"fields\":[]}}}",
       {Error::MissingField, "lacks \"class_name\""}},
      {"{\"score\":{\"ref\":\"" + E + "\"},\"" + E + "\":{\"map\":[{\"key\":{\"nil\":null}}]}}",
       {Error::MissingField, "lacks \"value\""}},
      // An entry nothing refers to is checked as well.
      {"{\"" + E + "\":{\"list\":[{\"number\":true}]}}", {Error::UnexpectedToken, "must be a number"}},
      {"{\"__variation_state\":[]}", {Error::UnexpectedToken, "__variation_state must be an object"}},
      {"{\"__variation_state\":{\"abc\":{\"cycle\":1}}}", {Error::InvalidFormat, "not a 32-bit unsigned"}},
      {"{\"__variation_state\":{\"4294967296\":{\"cycle\":1}}}",
       {Error::InvalidFormat, "not a 32-bit unsigned"}},
      {"{\"__variation_state\":{\"1\":{\"spin\":1}}}", {Error::InvalidFormat, "unknown kind \"spin\""}},
      {"{\"__variation_state\":{\"1\":{\"cycle\":-1}}}", {Error::InvalidNumber, "between 0 and"}},
      {"{\"__variation_state\":{\"1\":{\"sequence\":\"2\"}}}", {Error::UnexpectedToken, "a whole number"}},
      {"{\"__variation_state\":{\"1\":{\"shuffle\":{\"index\":4,\"order\":[1,0]}}}}",
       {Error::InvalidFormat, "index is past the order's length"}},
      {"{\"__variation_state\":{\"1\":{\"shuffle\":{\"index\":0,\"order\":[1,1]}}}}",
       {Error::InvalidFormat, "repeats the position 1"}},
      {"{\"__variation_state\":{\"1\":{\"shuffle\":{\"index\":0,\"order\":[0,2]}}}}",
       {Error::InvalidFormat, "past the order's length"}},
      {"{\"__variation_state\":{\"1\":{\"shuffle\":{\"index\":0,\"seed\":2}}}}",
       {Error::InvalidFormat, "unknown key \"seed\""}},
      // The member of this build: each list's states, one member per kind.
      {"{\"__variations\":[]}", {Error::UnexpectedToken, "__variations must be an object"}},
      {"{\"__variations\":{\"x1\":{\"cycle\":1}}}", {Error::InvalidFormat, "not a 32-bit unsigned"}},
      {"{\"__variations\":{\"1\":{}}}", {Error::InvalidFormat, "holds no cycle, sequence or shuffle"}},
      {"{\"__variations\":{\"1\":[]}}", {Error::UnexpectedToken, "__variations.1 must be an object"}},
      {"{\"__variations\":{\"1\":{\"cycle\":0,\"spin\":1}}}", {Error::InvalidFormat, "unknown kind \"spin\""}},
      {"{\"__variations\":{\"1\":{\"cycle\":0,\"cycle\":1}}}", {Error::DuplicateField, "appears twice"}},
      {"{\"__variations\":{\"1\":{\"sequence\":0,\"shuffle\":{\"index\":2,\"order\":[0]}}}}",
       {Error::InvalidFormat, "index is past the order's length"}},
      {"{\"score\":{\"number\":1}," + std::string(130, '[') + std::string(130, ']') + "}",
       {Error::InvalidJson, "parse error"}},
      {"{\"spare\":" + std::string(200, '[') + std::string(200, ']') + "}",
       {Error::InvalidJson, "nested too deeply"}},
      {"{\"score\":{\"string\":\"" + std::string(4194305, 'a') + "\"}}", {Error::InvalidJson, "longer than 4 MiB"}},
  };

  Program p;
  for (const auto& [doc, want] : cases) {
    Machine m(p);
    // A global and a variation state that differ from those in the documents, so that a load which
    // applied a part before failing would show in the second save.
    m.globals[Program::score] = Value::makeNumber(42);
    m.states[{1, VariationState::Kind::sequence}] = VariationState{VariationState::Kind::sequence, 1, {}};
    const std::string before = m.save();
    std::string message;
    auto result = m.load(doc, &message);
    // The text shown is cut to 200 characters because one document is over 4 MiB long. The
    // assertion has to stop the test, as error() may only be asked of a failed result.
    ASSERT_FALSE(result.has_value()) << doc.substr(0, 200);
    EXPECT_EQ(result.error(), want.error) << doc.substr(0, 200) << "\n" << message;
    EXPECT_NE(message.find(want.message), std::string::npos) << doc.substr(0, 200) << "\n" << message;
    EXPECT_EQ(m.save(), before);
    // The machine made no objects of its own, so one found here could only come from the refused
    // document.
    EXPECT_TRUE(m.heap.empty());
  }
}

TEST(StateReader, LenientWhereTheFormatAllows) {
  Program p;
  Machine m(p);
  std::string message;
  // Whole numbers for numbers, a shuffle without index or order, and
  // entries of kinds that load as nothing (a function in a list).
  const std::string L = "AAAAAAAA-00000001";
  const std::string F = "AAAAAAAA-00000002";
  // The function's entry must still be well formed, with its five members, although it does not
  // come back as a function.
  ASSERT_TRUE(m.load("{\"score\":{\"number\":7},\"inventory\":{\"ref\":\"" + L + "\"},\"" + L +
                         "\":{\"list\":[{\"ref\":\"" + F + "\"}]},\"" + F +
                         "\":{\"function\":{\"arity\":0,\"inst\":\"\",\"debug\":[],\"locals_count\":0,\"is_method\":"
                         "false}},\"__variations\":{\"5\":{\"shuffle\":{}}}}",
                     &message)
                  .has_value())
      << message;
  EXPECT_EQ(m.globals[Program::score].asNumber(), 7.0f);
  // The item keeps its place in the list as void.
  EXPECT_TRUE(m.globals[Program::inventory].asObj()->as<ListObj>().items[0].isVoid());
  // A shuffle with neither member starts at index 0 with an empty order.
  EXPECT_EQ(m.states.at({5, VariationState::Kind::shuffle}), (VariationState{VariationState::Kind::shuffle, 0, {}}));
}

using testsupport::readAll;
using testsupport::TempDir;

TEST(StateFile, WritesThroughATemporaryFile) {
  TempDir dir;
  const std::string target = dir / "save.json";
  ASSERT_TRUE(State::writeFileAtomic(target, "{\"__version\":2}").has_value());
  EXPECT_EQ(readAll(target), "{\"__version\":2}");
  // The second text is shorter than the first, so a remainder of the old content would show.
  ASSERT_TRUE(State::writeFileAtomic(target, "{}").has_value());
  EXPECT_EQ(readAll(target), "{}");
  EXPECT_EQ(dir.entries(), 1u);  // no temporary file left behind

  // A target that cannot be replaced leaves everything as it was.
  const std::filesystem::path blocked = dir / "blocked";
  // A directory that is not empty cannot be replaced by a file, which makes the last step of the
  // write fail even when the tests run as root, where permissions would not.
  std::filesystem::create_directory(blocked);
  std::ofstream(blocked / "inside") << "keep";
  EXPECT_FALSE(State::writeFileAtomic(blocked.string(), "x").has_value());
  EXPECT_EQ(readAll((blocked / "inside").string()), "keep");
  // The entries are save.json and the directory itself; what lies inside it is not counted. A
  // temporary file left by the failed write would make three.
  EXPECT_EQ(dir.entries(), 2u);
  // The folder of the target must exist already: it is not created, and its absence is reported as
  // FileNotFound.
  EXPECT_EQ(State::writeFileAtomic(dir / "missing/save.json", "x").error(), Error::FileNotFound);
}

}  // namespace
