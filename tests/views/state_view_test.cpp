#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "config/json.h"
#include "config/theme.h"
#include "platform/clipboard.h"
#include "rendering/recording_canvas.h"
#include "support/test_support.h"
#include "ui/views/state_view.h"

namespace {

using ui::StateView;
using Symbol = analysis::SymbolIndex::Symbol;
using Kind = analysis::SymbolIndex::SymbolKind;
using Tag = analysis::SymbolIndex::TypeHint::Tag;

// The right panel's area for the view drawn into x, y, w, h, not scrolled.
ui::ViewArea stateArea(float x, float y, float w, float h) { return ui::ViewArea::fromRect({x, y, w, h}, 0, 0, 0); }

// Records hold views of their names: hand-built ones keep theirs here.
analysis::NamePool& stateViewNames() {
  static analysis::NamePool pool;
  return pool;
}

Symbol global(const std::string& name, std::optional<Tag> tag) {
  Symbol s;
  s.name = stateViewNames().intern(name);
  s.kind = Kind::variable;
  s.line = 1;
  if (tag) s.value_type = analysis::SymbolIndex::TypeHint{*tag, *tag == Tag::instance ? "Basket" : ""};
  return s;
}

Symbol bough(const std::string& name, std::uint32_t line, std::optional<std::string> id) {
  Symbol s;
  s.name = stateViewNames().intern(name);
  s.kind = Kind::divert_location;
  s.line = line;
  if (id) {
    std::copy(id->begin(), id->end(), s.line_id.begin());
    s.has_line_id = true;
    s.line_id_written = true;
  }
  return s;
}

const std::string kGate = "AAAAAAAA-00000001";

struct Project {
  testsupport::TempDir dir;
  std::vector<Symbol> mainSymbols;
  std::vector<Symbol> otherSymbols;
  StateView view;

  Project() {
    mainSymbols.push_back(global("gold", Tag::number));
    mainSymbols.push_back(global("name", Tag::string));
    mainSymbols.push_back(global("brave", Tag::bool_));
    mainSymbols.push_back(global("when", std::nullopt));
    mainSymbols.push_back(bough("gate", 3, kGate));
    mainSymbols.push_back(bough("gate.crossing", 7, std::nullopt));
    otherSymbols.push_back(global("gold", Tag::string));  // the first one wins
    otherSymbols.push_back(global("xAbcY", std::nullopt));
    view.setProjectRoot(dir.path());
  }
  std::string saves() const { return dir / ".mirvel/saves"; }
  void write(const std::string& name, const std::string& text) { testsupport::writeAll(saves() + "/" + name, text); }
  void index() {
    view.setIndex(std::vector<StateView::IndexFile>{{"main.qorl", mainSymbols}, {"other.qorl", otherSymbols}});
  }
  const StateView::Entry& row(const std::string& name) {
    for (const auto& e : view.entries) {
      if (e.name == name) return e;
    }
    ADD_FAILURE() << "no row " << name;
    static StateView::Entry none;
    return none;
  }
  std::size_t rowIndex(const std::string& name) {
    for (std::size_t i = 0; i < view.entries.size(); ++i) {
      if (view.entries[i].name == name) return i;
    }
    ADD_FAILURE() << "no row " << name;
    return 0;
  }
};

const std::string kSave = "{\"__version\":2,\"gold\":{\"number\":12},\"when\":{\"range\":[1,2]},\"" + kGate +
                          "\":{\"visit\":3},\"OLDOLDOL-00000009\":{\"visit\":1},\"__variation_state\":{}}";

TEST(StateView, SavesListCopiesAndNewSaves) {
  Project p;
  p.write("a.json", "{}");
  p.write("a-copy-1.json", "{}");
  p.write("x.json.json", "{}");
  p.write("notes.txt", "x");
  p.view.refreshSavesList();
  std::vector<std::string> names;
  for (const auto& s : p.view.saves) names.push_back(s.second);
  EXPECT_EQ(names, (std::vector<std::string>{"a", "a-copy-1", "x.json"}));
  EXPECT_EQ(p.view.saves[0].first, p.saves() + "/a.json");

  p.view.openSave(p.saves() + "/a.json");
  p.view.copyCurrent();
  EXPECT_EQ(p.view.open_path, p.saves() + "/a-copy-2.json");
  p.view.copyCurrent();
  EXPECT_EQ(p.view.open_path, p.saves() + "/a-copy-2-copy-1.json");
  p.view.openSave(p.saves() + "/x.json.json");
  p.view.copyCurrent();
  EXPECT_EQ(p.view.open_path, p.saves() + "/x.json-copy-1.json");

  // The copy holds the file as stored, not the unsaved edits.
  p.write("b.json", "{\"gold\":{\"number\":1}}");
  p.index();
  p.view.openSave(p.saves() + "/b.json");
  p.view.startEdit(p.rowIndex("gold"));
  p.view.edit_field.text = "5";
  p.view.commitEdit();
  ASSERT_TRUE(p.view.dirty);
  p.view.copyCurrent();
  EXPECT_EQ(testsupport::readAll(p.saves() + "/b-copy-1.json"), "{\"gold\":{\"number\":1}}");

  p.write("untitled-1.json", "{}");
  p.write("untitled-3.json", "{}");
  p.view.newSave();
  EXPECT_EQ(p.view.open_path, p.saves() + "/untitled-2.json");
  EXPECT_EQ(testsupport::readAll(p.saves() + "/untitled-2.json"), "{}");
  EXPECT_EQ(p.row("gold").kind, StateView::unset);
  EXPECT_EQ(StateView::visitCount(p.view.slotOf(p.row("gate"))), 0);

  StateView lonely;
  lonely.newSave();
  EXPECT_EQ(lonely.status, "Open a project first.");
  lonely.setProjectRoot(p.dir.path());
  lonely.copyCurrent();
  EXPECT_EQ(lonely.status, "Load a save first.");
  EXPECT_TRUE(lonely.status_is_error);
}

TEST(StateView, RowsKindsOrphansAndFilters) {
  Project p;
  p.write("s.json", kSave);
  p.view.openSave(p.saves() + "/s.json");
  EXPECT_EQ(p.view.status, "Loaded 's.json'");
  EXPECT_TRUE(p.view.entries.empty());  // no index yet
  p.index();
  std::vector<std::string> order;
  for (const auto& e : p.view.entries) order.push_back(e.name);
  EXPECT_EQ(order, (std::vector<std::string>{"brave", "gold", "name", "when", "xAbcY", "OLDOLDOL-00000009", "gate",
                                             "gate.crossing"}));
  EXPECT_EQ(p.row("gold").kind, StateView::number);
  EXPECT_EQ(p.row("gold").declared->tag, Tag::number);  // first declaration wins
  EXPECT_EQ(p.row("when").kind, StateView::unsupported);
  EXPECT_EQ(p.row("gate").kind, StateView::visit);
  EXPECT_EQ(p.row("gate").key, kGate);
  EXPECT_EQ(p.row("gate").bough_line, 3u);
  EXPECT_TRUE(p.row("OLDOLDOL-00000009").orphan);
  // A bough without a written ID is keyed by its name, not left as an orphan.
  EXPECT_EQ(p.row("gate.crossing").key, "gate.crossing");
  EXPECT_FALSE(p.row("gate.crossing").orphan);

  auto matching = [&p] {
    std::vector<std::string> out;
    for (const auto& e : p.view.entries) {
      if (p.view.entryMatchesFilter(e)) out.push_back(e.name);
    }
    return out;
  };
  p.view.filter.text = "ABC";
  EXPECT_EQ(matching(), std::vector<std::string>{"xAbcY"});
  p.view.filter.text.clear();
  p.view.type_filter = 1;  // Number: stored or declared
  EXPECT_EQ(matching(), std::vector<std::string>{"gold"});
  p.view.type_filter = 5;  // Visit
  EXPECT_EQ(matching(), (std::vector<std::string>{"OLDOLDOL-00000009", "gate", "gate.crossing"}));
  EXPECT_EQ(StateView::kFilterLabels[5], "Visit");

  p.write("arr.json", "[1,2]");
  p.view.openSave(p.saves() + "/arr.json");
  EXPECT_EQ(p.view.status, "Save root is not a JSON object");
  EXPECT_TRUE(p.view.entries.empty());
  p.write("broken.json", "{\"a\":");
  p.view.openSave(p.saves() + "/broken.json");
  EXPECT_EQ(p.view.status, "Invalid JSON in 'broken.json': it has a syntax error");
  p.view.openSave(p.saves() + "/none.json");
  EXPECT_EQ(p.view.status, "Failed to read save 'none.json': no such file");
}

// The rows use the keys the story's own saves use: the line ID only when it
// was written in the source, else the qualified name; a count kept under the
// name before the ID was written is still the bough's.
TEST(StateView, VisitRowsUseTheSavesOwnKeys) {
  Project p;
  Symbol cave = bough("cave", 5, "MADEUP00-00000001");
  cave.line_id_written = false;  // made up by the parser, new on every parse
  Symbol fork = bough("cave.MADEUP00-00000002", 6, "MADEUP00-00000002");
  fork.line_id_written = false;  // an unnamed fork: its name holds the made-up ID
  p.mainSymbols.clear();
  p.mainSymbols.push_back(bough("gate", 3, kGate));
  p.mainSymbols.push_back(std::move(cave));
  p.mainSymbols.push_back(std::move(fork));
  p.mainSymbols.push_back(bough("hall", 9, "HALL0000-00000001"));
  p.write("s.json", "{\"__version\":2,\"cave\":{\"visit\":4},\"gate\":{\"visit\":2},"
                    "\"HALL0000-00000001\":{\"visit\":1},\"hall\":{\"visit\":7}}");
  p.view.openSave(p.saves() + "/s.json");
  p.index();
  std::vector<std::string> rows;
  for (const auto& e : p.view.entries) {
    if (!e.visit) continue;
    rows.push_back(e.name + " " + e.key + " " + std::to_string(StateView::visitCount(p.view.slotOf(e))) +
                   (e.orphan ? " orphan" : ""));
  }
  // The name-keyed "hall" count is the one the story ignores (its ID wins).
  EXPECT_EQ(rows, (std::vector<std::string>{"cave cave 4", "gate gate 2", "hall HALL0000-00000001 1",
                                            "hall hall 7 orphan"}));

  // An edited count goes under the row's key; a new one under the story's.
  p.view.startEdit(p.rowIndex("cave"));
  p.view.edit_field.text = "9";
  p.view.commitEdit();
  p.mainSymbols.push_back(bough("well", 12, std::nullopt));
  p.index();
  p.view.startEdit(p.rowIndex("well"));
  p.view.edit_field.text = "2";
  p.view.commitEdit();
  p.view.saveChanges();
  EXPECT_EQ(testsupport::readAll(p.saves() + "/s.json"),
            "{\"__version\":2,\"cave\":{\"visit\":9},\"gate\":{\"visit\":2},"
            "\"HALL0000-00000001\":{\"visit\":1},\"hall\":{\"visit\":7},\"well\":{\"visit\":2}}");
}

struct EditCase {
  const char* row;
  std::string text;
  std::string status;   // expected status prefix ("" when it succeeds)
  std::string stored;   // the row's value as JSON after the commit
};

TEST(StateView, EditsAndCompactSave) {
  Project p;
  p.write("s.json", kSave);
  p.view.openSave(p.saves() + "/s.json");
  p.index();
  const std::vector<EditCase> cases = {
      {"gate", "-3", "", "{\"visit\":-3}"},
      {"gate", "3.5", "Not an integer: 3.5", "{\"visit\":-3}"},
      {"gate", "1_000", "", "{\"visit\":1000}"},
      {"gold", "1e3", "", "{\"number\":1000.0}"},
      {"gold", "nan", "Not a number: nan", "{\"number\":1000.0}"},
      {"gold", "inf", "Not a number: inf", "{\"number\":1000.0}"},
      {"gold", "1e999", "Not a number: 1e999", "{\"number\":1000.0}"},
      {"gold", "-2.5", "", "{\"number\":-2.5}"},
      {"name", "Mara \"the\" bold", "", "{\"string\":\"Mara \\\"the\\\" bold\"}"},
      {"gate.crossing", "2", "", "{\"visit\":2}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    p.view.status.clear();
    const std::size_t i = p.rowIndex(c.row);
    p.view.startEdit(i);
    ASSERT_TRUE(p.view.edit_active);
    p.view.edit_field.text = c.text;
    p.view.commitEdit();
    EXPECT_EQ(p.view.status, c.status);
    const auto* slot = p.view.slotOf(p.view.entries[i]);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->dump(), c.stored);
  }
  EXPECT_EQ(StateView::formatNumber(p.view.slotOf(p.row("gold"))), "-2.5");
  // Toggling an unset global declared bool inserts it.
  p.view.toggleBool(p.rowIndex("brave"));
  EXPECT_EQ(p.row("brave").kind, StateView::boolean);
  p.view.toggleBool(p.rowIndex("brave"));
  EXPECT_EQ(p.view.slotOf(p.row("brave"))->dump(), "{\"bool\":false}");

  // Unsupported rows take no edit; enum arrows only explain.
  p.view.startEdit(p.rowIndex("when"));
  EXPECT_FALSE(p.view.edit_active);
  p.view.cycleEnum();
  EXPECT_FALSE(p.view.status_is_error);

  p.view.saveChanges();
  EXPECT_EQ(p.view.status, "Saved 's.json'.");
  EXPECT_FALSE(p.view.dirty);
  EXPECT_EQ(testsupport::readAll(p.saves() + "/s.json"),
            "{\"__version\":2,\"gold\":{\"number\":-2.5},\"when\":{\"range\":[1,2]},\"" + kGate +
                "\":{\"visit\":1000},\"OLDOLDOL-00000009\":{\"visit\":1},\"__variation_state\":{},"
                "\"name\":{\"string\":\"Mara \\\"the\\\" bold\"},\"gate.crossing\":{\"visit\":2},"
                "\"brave\":{\"bool\":false}}");
  // Revert reads the file again.
  p.view.startEdit(p.rowIndex("gold"));
  p.view.edit_field.text = "7";
  p.view.commitEdit();
  p.view.revertChanges();
  EXPECT_FALSE(p.view.dirty);
  EXPECT_EQ(StateView::formatNumber(p.view.slotOf(p.row("gold"))), "-2.5");
}

// Inserting a key moves the root's members: rows find their values by key.
TEST(StateView, InsertedSlotThenAnotherRowEdited) {
  Project p;
  p.write("s.json", kSave);
  p.view.openSave(p.saves() + "/s.json");
  p.index();
  p.view.startEdit(p.rowIndex("name"));
  p.view.edit_field.text = "Ada";
  p.view.commitEdit();  // inserts "name"
  for (int i = 0; i < 20; ++i) (*p.view.doc)["pad" + std::to_string(i)] = i;  // more reallocations
  p.view.startEdit(p.rowIndex("gold"));
  p.view.edit_field.text = "4";
  p.view.commitEdit();
  p.view.saveChanges();
  const std::string saved = testsupport::readAll(p.saves() + "/s.json");
  EXPECT_NE(saved.find("\"gold\":{\"number\":4"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\"name\":{\"string\":\"Ada\"}"), std::string::npos) << saved;
}

TEST(StateView, NumberTexts) {
  using V = StateView::Value;
  EXPECT_EQ(StateView::formatNumber(nullptr), "0");
  for (const char* s : {"nan", "inf", "-inf"}) {
    V v = {{"number", s}};
    EXPECT_EQ(StateView::formatNumber(&v), s);
  }
  V huge = {{"number", 1e300}};
  EXPECT_EQ(StateView::formatNumber(&huge).size(), 301u);
  V neg = {{"number", -7}};
  EXPECT_EQ(StateView::formatNumber(&neg), "-7");
  V visit = {{"visit", 4.9}};
  EXPECT_EQ(StateView::visitCount(&visit), 4);
  EXPECT_EQ(StateView::kindOfSlot(&visit), StateView::visit);
  V plain = 3;
  EXPECT_EQ(StateView::kindOfSlot(&plain), StateView::unsupported);
}

// Counts as a save file may hold them: past the signed range they show as the
// nearest count held, never wrapped into a negative one.
TEST(StateView, VisitCountsOfHostileSaves) {
  constexpr auto kMax = std::numeric_limits<std::int64_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int64_t>::min();
  const struct {
    std::string_view json;
    std::int64_t count;
  } cases[] = {
      {R"({"visit": 4.9})", 4},
      {R"({"visit": -4.9})", -4},
      {R"({"visit": 1e300})", kMax},
      {R"({"visit": -1e300})", kMin},
      {R"({"visit": 9223372036854775807})", kMax},
      {R"({"visit": 9223372036854775808})", kMax},
      {R"({"visit": 18446744073709551615})", kMax},
      {R"({"visit": -9223372036854775808})", kMin},
      {R"({"visit": "12"})", 0},
  };
  for (const auto& c : cases) {
    auto v = config::json::parse(c.json);
    ASSERT_TRUE(v) << c.json;
    EXPECT_EQ(StateView::visitCount(&*v), c.count) << c.json;
  }
  // A number row shows a large unsigned number as written.
  auto big = config::json::parse(R"({"number": 18446744073709551615})");
  ASSERT_TRUE(big);
  EXPECT_EQ(StateView::formatNumber(&*big), "18446744073709551615");
}

TEST(StateView, ProjectRootKeepsSavesBelowItOnly) {
  testsupport::TempDir dir;
  testsupport::writeAll(dir / "proj/.mirvel/saves/a.json", "{}");
  testsupport::writeAll(dir / "proj2/.mirvel/saves/b.json", "{}");
  StateView v;
  v.setProjectRoot(dir / "proj2");
  v.openSave(dir / "proj2/.mirvel/saves/b.json");
  v.setProjectRoot(dir / "proj");
  EXPECT_FALSE(v.open_path);
  EXPECT_FALSE(v.doc);
  v.openSave(dir / "proj/.mirvel/saves/a.json");
  v.setProjectRoot(dir / "proj");
  EXPECT_TRUE(v.doc);
  v.setProjectRoot(std::nullopt);
  EXPECT_FALSE(v.doc);
  EXPECT_TRUE(v.saves.empty());
}

// Presses and painting on the recording canvas with the embedded fonts.
TEST(StateView, PressesAndPainting) {
  auto created = rendering::RecordingCanvas::create();
  ASSERT_TRUE(created);
  auto& canvas = **created;
  ASSERT_TRUE(canvas.loadFonts(14, 15));
  ASSERT_TRUE(canvas.beginFrame());
  Project p;
  p.write("s.json", kSave);
  p.view.refreshSavesList();
  const float x = 680, y = 40, w = 600, h = 700;  // wide enough for the whole toolbar
  const float lh = canvas.fontAtlas(rendering::FontSlot::ui)->lineHeight();
  ASSERT_TRUE(p.view.paint(canvas, stateArea(x, y, w, h), config::activeTheme()));  // nothing open: the placeholders
  EXPECT_FLOAT_EQ(p.view.contentHeight(canvas), 3 * lh + 48);

  // Dropdown: open it, pick the save (item 3 after the two actions and the separator).
  p.view.handleMouseDown(stateArea(x, y, w, h), canvas, x + 20, y + 10);
  ASSERT_TRUE(p.view.dropdown_open);
  ASSERT_TRUE(p.view.paint(canvas, stateArea(x, y, w, h), config::activeTheme()));
  p.view.handleMouseDown(stateArea(x, y, w, h), canvas, x + 20, y + 38 + 28 + 28 + 8 + 5);
  EXPECT_FALSE(p.view.dropdown_open);
  EXPECT_EQ(p.view.open_path, p.saves() + "/s.json");
  p.index();

  // Rows: globals from y + 48, then the "Visits" header.
  const auto g = p.view.geometry(canvas, {x, y, w, h});
  const float goldTop = y + 48 + 30 * p.rowIndex("gold");
  p.view.handleMouseDown(stateArea(x, y, w, h), canvas, g.value_x + 10, goldTop + 10);
  EXPECT_TRUE(p.view.edit_active);
  EXPECT_EQ(p.view.edit_field.text, "12");
  // Typing replaces the selected text; line breaks are dropped; Return commits.
  platform::MemoryClipboard clipboard;
  p.view.handleTextInput("7\n5");
  EXPECT_EQ(p.view.edit_field.text, "75");
  p.view.handleKeyDown(40, {}, clipboard);
  EXPECT_FALSE(p.view.edit_active);
  EXPECT_EQ(StateView::formatNumber(p.view.slotOf(p.row("gold"))), "75");
  EXPECT_TRUE(p.view.dirty);
  const float gateTop = y + 48 + 30 * p.rowIndex("gate") + 8 + lh + 4;
  p.view.handleMouseDown(stateArea(x, y, w, h), canvas, x + 30, gateTop + 10);
  ASSERT_TRUE(p.view.open_request);
  EXPECT_EQ(p.view.open_request->path, "main.qorl");
  EXPECT_EQ(p.view.open_request->line, 3u);
  // Cycler arrows.
  p.view.handleMouseDown(stateArea(x, y, w, h), canvas, g.cycler_right.x + 5, y + 10);
  EXPECT_EQ(p.view.type_filter, 1);
  p.view.handleMouseDown(stateArea(x, y, w, h), canvas, g.cycler_left.x + 5, y + 10);
  p.view.handleMouseDown(stateArea(x, y, w, h), canvas, g.cycler_left.x + 5, y + 10);
  EXPECT_EQ(p.view.type_filter, 10);
  p.view.type_filter = 0;
  ASSERT_TRUE(p.view.paint(canvas, stateArea(x, y, w, h), config::activeTheme()));
  EXPECT_GT(p.view.contentHeight(canvas), 48 + 30 * 8.0f);
  // New save from the dropdown.
  p.view.handleMouseDown(stateArea(x, y, w, h), canvas, x + 20, y + 10);
  p.view.handleMouseDown(stateArea(x, y, w, h), canvas, x + 20, y + 38 + 5);
  EXPECT_EQ(p.view.open_path, p.saves() + "/untitled-1.json");
}

// A save that cannot be read shows why, and only that: the project's
// globals are not in question. A readable save without rows says so on a
// line of its own, above its status.
TEST(StateView, AnUnreadableSaveShowsItsReasonAlone) {
  auto created = rendering::RecordingCanvas::create();
  ASSERT_TRUE(created);
  auto& canvas = **created;
  ASSERT_TRUE(canvas.loadFonts(14, 15));
  ASSERT_TRUE(canvas.beginFrame());
  std::vector<rendering::TextLogEntry> log;
  canvas.setTextLog(&log);
  Project p;
  p.write("arr.json", "[1,2]");
  p.write("broken.json", "{\"a\":");
  p.write("empty.json", "{\"__version\":2}");
  const float x = 680, y = 40, w = 600, h = 700;
  const float lh = canvas.fontAtlas(rendering::FontSlot::ui)->lineHeight();
  struct Case {
    const char* file;
    bool noGlobalsLine;
  };
  for (const Case& c : {Case{"arr.json", false}, Case{"broken.json", false}, Case{"none.json", false},
                        Case{"empty.json", true}}) {
    SCOPED_TRACE(c.file);
    p.view.openSave(p.saves() + "/" + c.file);  // no index: no rows
    ASSERT_FALSE(p.view.status.empty());
    log.clear();
    ASSERT_TRUE(p.view.paint(canvas, stateArea(x, y, w, h), config::activeTheme()));
    const auto drawn = [&](std::string_view text) -> std::optional<float> {
      for (const auto& e : log) {
        if (e.text == text) return e.y;
      }
      return std::nullopt;
    };
    const std::optional<float> status = drawn(p.view.status);
    ASSERT_TRUE(status);
    const std::optional<float> noGlobals = drawn("No globals found in project.");
    EXPECT_EQ(noGlobals.has_value(), c.noGlobalsLine);
    if (noGlobals) {
      EXPECT_GE(*status, *noGlobals + lh);
    }
    EXPECT_GE(y + p.view.contentHeight(canvas), *status + lh);
  }
  canvas.setTextLog(nullptr);
}

// A save of a long playthrough holds thousands of counters. Painting draws
// the rows in sight, whole or in part, and nothing below or above them (the
// status line below the last row included), so a frame costs what the panel
// shows rather than the save's size.
TEST(StateView, ALargeSaveDrawsOnlyTheRowsInSight) {
  auto created = rendering::RecordingCanvas::create();
  ASSERT_TRUE(created);
  auto& canvas = **created;
  ASSERT_TRUE(canvas.loadFonts(14, 15));
  Project p;
  constexpr int kCounters = 3000;
  std::string save = "{\"__version\":2,\"gold\":{\"number\":12}";
  for (int i = 0; i < kCounters; ++i) save += ",\"c" + std::to_string(10000 + i) + "\":{\"visit\":" + std::to_string(i) + "}";
  save += "}";
  p.write("long.json", save);
  p.view.refreshSavesList();
  p.view.openSave(p.saves() + "/long.json");
  p.index();
  ASSERT_GT(p.view.entries.size(), static_cast<std::size_t>(kCounters));

  const float x = 680, y = 40, w = 600, h = 700;
  const float rowsTop = y + 36;
  const float lh = canvas.fontAtlas(rendering::FontSlot::ui)->lineHeight();
  // The first counter's row, below the globals and the "Visits" header.
  const float firstCounterTop = y + 48 + 30 * static_cast<float>(p.rowIndex("c10000")) + 8 + lh + 4;
  for (const float scroll : {0.0f, 30.0f * 1500 + 13, p.view.contentHeight(canvas) - h}) {
    SCOPED_TRACE(scroll);
    ASSERT_TRUE(canvas.beginFrame());
    ASSERT_TRUE(p.view.paint(canvas, ui::ViewArea::fromRect({x, y, w, h}, 0, 0, scroll), config::activeTheme()));
    const auto drawn = canvas.instances();
    ASSERT_TRUE(canvas.endFrame());
    std::size_t inRows = 0;
    // Everything drawn lies in the panel or in a row it cuts.
    for (const auto& i : drawn) {
      EXPECT_LT(i.sprite.y, y + h + 30);
      EXPECT_GT(i.sprite.y + i.sprite.height, y);
      if (i.sprite.y >= rowsTop) ++inRows;
    }
    // The rows in sight are there, the one cut by the toolbar included:
    // about 22 rows of tag, name and value box.
    EXPECT_GT(inRows, 22u * 10u);
    EXPECT_LT(drawn.size(), 5000u);
    // The row under the toolbar's lower edge is drawn: its tag box starts
    // above the edge and reaches below it.
    const float first = firstCounterTop - scroll;
    if (first < rowsTop) {
      const float cut = first + 30 * std::floor((rowsTop - first) / 30);
      bool found = false;
      for (const auto& i : drawn) found = found || (std::abs(i.sprite.y - (cut + 6)) < 0.01f && i.sprite.height == 18);
      EXPECT_TRUE(found) << cut;
    }
  }
}

}  // namespace
