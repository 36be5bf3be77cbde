// The locale view: statistics of a story file and its CSV, buttons, painting.
#include "ui/views/locale_view.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "config/theme.h"
#include "support/test_support.h"
#include "view_canvas.h"

namespace {

using rendering::FontSlot;
using ui::LocaleAction;
using ui::LocaleView;

// Three dialogue lines and two choices; the second line carries the nil ID.
constexpr const char* kStory = R"(=== start @SRN8D177-C07CS4HT {
    :: "One" @8D44AUOL-L2PZ6N1O
    :: "Two" @00000000-00000000
    :A: "Three" #t @V9HADR7O-JEQC8J26
    fork @O2ZSV8IR-EWUEPVIE {
        ~ "Yes" @K00KCW1G-0PEUKWUQ {
            fin
        }
        ~ "No" @BCSOD7IM-SOZTDE55 {
            fin
        }
    }
}
)";

constexpr const char* kHeader = "id,speaker,raw,en\n";

// The same lines, every one with a valid ID.
const std::vector<std::string> kStampedIds = {"8D44AUOL-L2PZ6N1O", "TWOTWOTW-00000002", "V9HADR7O-JEQC8J26",
                                              "K00KCW1G-0PEUKWUQ", "BCSOD7IM-SOZTDE55"};
const std::string kStamped = [] {
  std::string s = kStory;
  s.replace(s.find("00000000-00000000"), 17, kStampedIds[1]);
  return s;
}();

// The text of the stamped story's line of `id` ("x" for an ID it has not).
std::string textOf(const std::string& id) {
  const char* texts[] = {"One", "Two", "Three", "Yes", "No"};
  for (std::size_t i = 0; i < kStampedIds.size(); ++i) {
    if (id.starts_with(kStampedIds[i])) return texts[i];
  }
  return "x";
}

// A CSV with a row for each of `ids`, each with its line's text.
std::string rowsFor(const std::vector<std::string>& ids, std::string_view eol = "\n", bool finalBreak = true) {
  std::string out = "id,speaker,raw,en";
  out += eol;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    const std::string text = textOf(ids[i]);
    out += "\"" + ids[i] + "\",A,\"" + text + "\",\"" + text + "\"";
    if (i + 1 < ids.size() || finalBreak) out += eol;
  }
  return out;
}
std::string stampedRows(std::string_view eol, bool finalBreak) { return rowsFor(kStampedIds, eol, finalBreak); }

std::string fiveRows(std::string_view eol, bool finalBreak) {
  std::string out = "id,speaker,raw,en";
  out += eol;
  for (int i = 0; i < 5; ++i) {
    out += "ID" + std::to_string(i) + ",A,\"x\",\"x\"";
    if (i < 4 || finalBreak) out += eol;
  }
  return out;
}

class LocaleViewTest : public viewtest::ViewCanvasTest {
 protected:
  std::string write(const std::string& name, const std::string& text) {
    const std::string path = dir.path() + "/" + name;
    testsupport::writeAll(path, text);
    return path;
  }
  testsupport::TempDir dir;
  const config::Theme& theme = config::Theme::themes[0];
};

TEST(LocaleViewRows, CsvRowTable) {
  struct Case {
    std::string text;
    std::uint64_t rows;
  };
  const Case cases[] = {
      {fiveRows("\n", true), 5},
      {fiveRows("\n", false), 5},
      {fiveRows("\r\n", true), 5},            // a CR LF pair is one break
      {fiveRows("\r\n", false), 5},
      {"id\rA\rB\r", 2},                       // a CR alone is a break
      {"id\r\n\r\n\rx\n", 3},                   // an empty line, a lone CR, a row
      {"id,raw\n\"a\nb\",x\nc,y\n", 2},        // a quoted LF adds nothing
      {"", 0},
      {"id,raw", 0},                           // a header alone
      {kHeader, 0},
      {"id\n\n", 1},                           // an empty line is a row
  };
  for (const Case& c : cases) EXPECT_EQ(LocaleView::countCsvRows(c.text), c.rows) << testing::PrintToString(c.text);
}

TEST_F(LocaleViewTest, StatisticsOfAFileAndItsCsv) {
  LocaleView view;
  const std::string path = write("story.qorl", kStory);
  view.setActiveTab(path);
  EXPECT_EQ(view.localizableLines, 5u);
  // The nil ID is a marker that is no ID: Stamp IDs leaves it, so it is
  // counted apart from the lines without one.
  EXPECT_EQ(view.missingIds, 0u);
  EXPECT_EQ(view.damagedIds, 1u);
  EXPECT_FALSE(view.csvExists);
  EXPECT_FALSE(view.buttonEnabled(LocaleAction::stamp_ids));
  EXPECT_FALSE(view.buttonEnabled(LocaleAction::export_csv));
  EXPECT_FALSE(view.buttonEnabled(LocaleAction::generate));
  EXPECT_TRUE(view.buttonEnabled(LocaleAction::generate_all));
  EXPECT_EQ(view.buttonLabel(LocaleAction::export_csv), "Export CSV");

  write("story.qorl.csv", fiveRows("\n", false));
  view.updateStats();
  EXPECT_TRUE(view.csvExists);
  EXPECT_EQ(view.csvRows, 5u);
  EXPECT_TRUE(view.csvOutOfDate) << "five rows, but none of them is a line's";
  EXPECT_EQ(view.buttonLabel(LocaleAction::export_csv), "Re-export CSV");
  EXPECT_TRUE(view.buttonEnabled(LocaleAction::generate));

  // Rows for the file's lines, whatever their line ends.
  const std::string stamped = write("stamped.qorl", kStamped);
  view.setActiveTab(stamped);
  write("stamped.qorl.csv", stampedRows("\n", false));
  view.updateStats();
  EXPECT_EQ(view.csvRows, 5u);
  EXPECT_FALSE(view.csvOutOfDate);
  write("stamped.qorl.csv", stampedRows("\r\n", true));
  view.updateStats();
  EXPECT_EQ(view.csvRows, 5u);
  EXPECT_FALSE(view.csvOutOfDate);
  write("stamped.qorl.csv", stampedRows("\n", true) + "ID5,A,\"x\",\"x\"\r\n");
  view.updateStats();
  EXPECT_EQ(view.csvRows, 6u);
  EXPECT_TRUE(view.csvOutOfDate);
  EXPECT_EQ(view.csvRowsText(), " (6 rows, 1 left over)");

  // An unreadable CSV exists but counts no rows.
  if (::geteuid() != 0) {
    ::chmod((stamped + ".csv").c_str(), 0);
    view.updateStats();
    EXPECT_TRUE(view.csvExists);
    EXPECT_EQ(view.csvRows, 0u);
  }

  // A file that does not parse counts nothing.
  view.setActiveTab(write("bad.qorl", "=== start {\n  var = = 1\n}\n"));
  EXPECT_EQ(view.localizableLines, 0u);
  EXPECT_EQ(view.missingIds, 0u);
}

// "Up to date" only when the CSV's rows are exactly the file's lines by ID;
// otherwise how many rows are missing and how many are left over.
TEST_F(LocaleViewTest, CsvAgainstTheLinesIds) {
  const auto& id = kStampedIds;
  struct Case {
    const char* name;
    std::string csv;
    bool outOfDate;
    std::string rows;  // the text after "CSV: Up to date" or "CSV: Out of date"
  };
  const std::vector<Case> cases = {
      {"every line, in another order", rowsFor({id[4], id[2], id[0], id[1], id[3]}), false, " (5 rows)"},
      {"one line deleted and another added: as many rows, not the same",
       rowsFor({id[0], id[1], id[2], id[3], "ADDEDADD-00000009"}), true, " (5 rows, 1 missing, 1 left over)"},
      {"a row missing", rowsFor({id[0], id[1], id[2], id[3]}), true, " (4 rows, 1 missing)"},
      {"one line's row twice", rowsFor({id[0], id[1], id[2], id[3], id[4], id[2]}), true, " (6 rows, 1 left over)"},
      {"rows without an ID, a blank line among them",
       rowsFor({id[0], id[1], id[2], id[3], id[4], "00000000-00000000", "short"}) + "\n", true,
       " (8 rows, 3 left over)"},
      {"an ID with trailing text still matches", rowsFor({id[0], id[1], id[2], id[3], id[4] + " (old)"}), false,
       " (5 rows)"},
      {"a header alone", "id,speaker,raw,en", true, " (0 rows, 5 missing)"},
      {"a line revised since the export: its row's text is not the line's",
       "id,speaker,raw,en\n\"" + id[0] + "\",A,\"One\",\"One\"\n\"" + id[1] + "\",A,\"Two (old)\",\"Two (old)\"\n\"" +
           id[2] + "\",A,\"Three\",\"Three\"\n\"" + id[3] + "\",A,\"Yes\",\"Yes\"\n\"" + id[4] + "\",A,\"No\",\"No\"\n",
       true, " (5 rows, 1 changed)"},
      {"a deleted line's row with a translation is held, not out of date",
       rowsFor({id[0], id[1], id[2], id[3], id[4]}) + "\"HELDHELD-00000001\",A,\"Gone\",\"Gone\",\"Parti\"\n", false,
       " (6 rows, 1 held)"},
  };
  LocaleView view;
  view.setActiveTab(write("stamped.qorl", kStamped));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    write("stamped.qorl.csv", c.csv);
    view.updateStats();
    EXPECT_EQ(view.csvOutOfDate, c.outOfDate);
    EXPECT_EQ(view.csvRowsText(), c.rows);
  }
  // A line without an ID never has a row.
  view.setActiveTab(write("story.qorl", kStory));
  write("story.qorl.csv", rowsFor({id[0], id[2], id[3], id[4]}));
  view.updateStats();
  EXPECT_TRUE(view.csvOutOfDate);
  EXPECT_EQ(view.csvRowsText(), " (4 rows, 1 missing)");
}

TEST_F(LocaleViewTest, OtherTabClearsEverything) {
  LocaleView view;
  view.setActiveTab(write("story.qorl", kStory));
  write("story.qorl.csv", fiveRows("\n", true));
  view.updateStats();
  view.setStatus("Exported", false);
  view.setActiveTab(dir.path() + "/notes.md");
  EXPECT_FALSE(view.file);
  EXPECT_EQ(view.localizableLines + view.missingIds + view.csvRows, 0u);
  EXPECT_FALSE(view.csvExists || view.csvOutOfDate || view.statusIsProblem);
  EXPECT_FALSE(view.status);
  const ui::ViewArea area = ui::ViewArea::fromRect({0, 0, 300, 600}, 0, 0, 0);
  EXPECT_FALSE(view.handleMouseDown(area, *canvas, 20, 200));
  EXPECT_FLOAT_EQ(view.contentHeight(*canvas), 2 * lineHeight() + 72);
  ASSERT_TRUE(view.paint(*canvas, area, theme));
  // "No file open" in the header and the two placeholder lines, dimmed.
  std::size_t dimmed = 0, header = 0;
  for (const auto& g : glyphs()) {
    if (std::abs(g.a - 0.6f) < 1e-6f) ++dimmed;
    else ++header;
  }
  EXPECT_EQ(header, std::string_view("Nofileopen").size());
  EXPECT_EQ(dimmed, std::string_view("Opena.qorlfiletoviewlocalizationinfo.").size());
}

TEST_F(LocaleViewTest, ButtonsScrollWithThePanelAndPressesFollowThem) {
  LocaleView view;
  view.setActiveTab(write("story.qorl", kStory));
  const float L = lineHeight();
  for (float scroll : {0.0f, 40.0f}) {
    const ui::ViewArea area = ui::ViewArea::fromRect({10, 20, 300, 600}, 0, 0, scroll);
    // One statistics line more than the three: the nil ID is "Damaged @IDs: 1".
    const float b = 20 - scroll + 3 * L + 100 + (L + 8);
    const float p = b + 80 + 56 + L + 12;
    const float tops[6] = {b, b + 40, b + 80, p, p + 40, p + 80};
    for (std::size_t i = 0; i < 6; ++i) {
      const auto action = static_cast<LocaleAction>(i);
      const ui::Rect r = view.buttonRect(action, area, *canvas);
      EXPECT_FLOAT_EQ(r.y, tops[i]) << i;
      EXPECT_FLOAT_EQ(r.x, 26);
      EXPECT_FLOAT_EQ(r.width, std::min(268.0f, width(view.buttonLabel(action)) + 28));
      const auto pressed = view.handleMouseDown(area, *canvas, r.x, r.y);  // left and top inside
      if (view.buttonEnabled(action)) {
        EXPECT_EQ(pressed, action) << i;
      } else {
        EXPECT_FALSE(pressed) << i;  // Export CSV and Generate are disabled here
      }
      EXPECT_FALSE(view.handleMouseDown(area, *canvas, r.x + r.width, r.y));  // right edge outside
      view.handleMouseMove(area, *canvas, r.x + 1, r.y + 27);
      EXPECT_TRUE(view.hovered[i]);
      EXPECT_EQ(std::count(view.hovered.begin(), view.hovered.end(), true), 1);
    }
    // The header stays put while the statistics move with the scroll.
    ASSERT_TRUE(view.paint(*canvas, area, theme));
    float headerTop = 1e9f, statsTop = 1e9f;
    for (const auto& g : glyphs()) {
      if (g.y < 20 + 36 && g.y > 20) headerTop = std::min(headerTop, g.y);
      if (g.y >= 20 + 36 - scroll + 10 && g.y < b) statsTop = std::min(statsTop, g.y);
    }
    EXPECT_LT(headerTop, 20 + 36);
    EXPECT_NEAR(statsTop, 20 + 52 - scroll, L);
    restart();
  }
}

TEST_F(LocaleViewTest, StatusAndDetailLines) {
  LocaleView view;
  view.setActiveTab(write("story.qorl", kStory));
  const float L = lineHeight();
  const ui::ViewArea area = ui::ViewArea::fromRect({0, 0, 300, 900}, 0, 0, 0);
  // The nil ID's line, "Damaged @IDs: 1", is one statistics line more.
  const float damaged = L + 8;
  EXPECT_FLOAT_EQ(view.contentHeight(*canvas), 4 * L + 374 + damaged + 16);

  view.setStatus("Stamp failed", true);
  view.detail = "first\n\nsecond";
  EXPECT_FLOAT_EQ(view.contentHeight(*canvas), 4 * L + 374 + damaged + (L + 13) + 4 + 2 * L + 16);
  ASSERT_TRUE(view.paint(*canvas, area, theme));
  const float rule = view.buttonRect(LocaleAction::generate_all, area, *canvas).y + 44;
  std::vector<float> problemRows;
  for (const auto& g : glyphs()) {
    if (viewtest::colorOf(g).r == theme.syntax.string.r && viewtest::colorOf(g).g == theme.syntax.string.g &&
        g.y > rule) {
      if (problemRows.empty() || std::abs(problemRows.back() - g.y) > 2) problemRows.push_back(g.y);
    }
  }
  // The status in the problem colour, then two detail lines L apart (the empty one takes no space).
  ASSERT_EQ(problemRows.size(), 3u);
  EXPECT_NEAR(problemRows[1] - problemRows[0], L + 4, 2.0f);
  EXPECT_NEAR(problemRows[2] - problemRows[1], L, 2.0f);

  // A reason longer than the panel is wide wraps at its blanks, within the
  // panel, and the panel scrolls over the lines it takes.
  restart();
  view.detail = "story.qorl.csv could not be replaced (the old file is kept as it was): the disk is full";
  const std::size_t segments = LocaleView::wrap(*canvas, *view.detail, 300 - 32).size();
  EXPECT_GE(segments, 2u);
  EXPECT_FLOAT_EQ(view.contentHeight(*canvas, 300),
                  4 * L + 374 + damaged + (L + 13) + 4 + static_cast<float>(segments) * L + 16);
  ASSERT_TRUE(view.paint(*canvas, area, theme));
  std::vector<float> rows;
  for (const auto& g : glyphs()) {
    if (g.y <= rule) continue;
    EXPECT_LE(g.x + g.width, 300 - 16 + 1.0f);
    if (rows.empty() || std::abs(rows.back() - g.y) > 2) rows.push_back(g.y);
  }
  EXPECT_EQ(rows.size(), 1 + segments);

  // setStatus clears the detail.
  view.setStatus("Exported", false);
  EXPECT_FALSE(view.detail);
  EXPECT_FALSE(view.statusIsProblem);
}

}  // namespace
