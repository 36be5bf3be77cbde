/*
 * Tests how a question gets from its description onto a dialog, and how one record keeps track of
 * what is being asked. The same Dialog is reused from question to question, so anything left
 * behind by an earlier one would show. ActiveDialog::ask shows a question, keeps its subject and
 * continuation, and returns a ticket; answer later runs that continuation, which may itself ask
 * again. The remaining tests cover the registers listing, built through a lookup by name, and the
 * location list's preview, which takes an open tab's text ahead of the file on disk.
 */
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "dialogs/active_dialog.h"
#include "support/test_support.h"

namespace {

using dialogs::ActiveDialog;
using dialogs::Kind;
using dialogs::LocationListDialog;
using ui::Dialog;

// A question is shown by what it holds alone: a prompt with its field, a
// message with lines, buttons and Return's answer, a location list with its
// first row highlighted; nothing of an earlier dialog is left.
TEST(Question, ShowsWhatItHolds) {
  Dialog dialog;
  // Dirty the dialog first: a showIn that set just the prompt's own fields would leave these three
  // behind.
  dialog.input.setText("left over");
  dialog.lines.push_back({"old line"});
  dialog.enter_button = ui::DialogButton::cancel;
  dialogs::Question::prompt("New file name:").showIn(dialog);
  EXPECT_TRUE(dialog.visible);
  EXPECT_EQ(dialog.layout, Dialog::Layout::prompt);
  EXPECT_EQ(dialog.title, "New file name:");
  EXPECT_EQ(dialog.buttons, (std::vector{ui::DialogButton::ok, ui::DialogButton::cancel}));
  EXPECT_TRUE(dialog.input.text.empty());
  EXPECT_EQ(dialog.input.cursor, 0u);
  EXPECT_TRUE(dialog.lines.empty());
  EXPECT_FALSE(dialog.enter_button);

  dialogs::Question::prompt("Rename:", "a.md").showIn(dialog);
  EXPECT_EQ(dialog.input.text, "a.md");
  // The cursor goes after the prefilled text, so typing appends: "a.md" is four characters, hence
  // 4.
  EXPECT_EQ(dialog.input.cursor, 4u);

  dialogs::Question message = dialogs::Question::message("Changed.", {ui::DialogButton::save, ui::DialogButton::cancel});
  message.lines.push_back({"a.qorl"});
  message.enter_button = ui::DialogButton::cancel;
  std::move(message).showIn(dialog);
  EXPECT_EQ(dialog.layout, Dialog::Layout::message);
  EXPECT_TRUE(dialog.input.text.empty());
  ASSERT_EQ(dialog.lines.size(), 1u);
  EXPECT_EQ(dialog.lines[0].text, "a.qorl");
  EXPECT_EQ(dialog.enter_button, ui::DialogButton::cancel);

  dialogs::Question list;
  list.layout = Dialog::Layout::location_list;
  list.title = "References";
  list.rows = {{"a.qorl:3", {}}, {"b.qorl:1", {}}};
  std::move(list).showIn(dialog);
  EXPECT_EQ(dialog.selected_row, 0u);
  EXPECT_EQ(dialog.rows.size(), 2u);
  EXPECT_TRUE(dialog.lines.empty());
}

// The record holds what a question is about until it is answered or
// replaced; a ticket tells whether the question asked with it is still open.
TEST(ActiveDialog, HoldsTheSubjectUntilReplaced) {
  // The subject can be a type local to the caller; as<T>() gives a null pointer when the record
  // holds some other type.
  struct About {
    std::string path;
  };
  ActiveDialog active;
  Dialog dialog;
  // Too long for a std::string to keep inline, so the subject owns heap memory that each
  // replacement has to release.
  const std::string big(4096, 'x');
  const ActiveDialog::Ticket first = active.ask(dialog, dialogs::Question::prompt("Name:"), nullptr, About{big});
  EXPECT_EQ(active.kind(), Kind::question);
  ASSERT_TRUE(active.as<About>());
  EXPECT_EQ(active.as<About>()->path, big);
  EXPECT_FALSE(active.as<LocationListDialog>());
  EXPECT_TRUE(active.holds(first));
  // Swaps the record between two kinds of subject several times, checking after each step that the
  // previous one can no longer be reached.
  for (int round = 0; round < 3; ++round) {
    LocationListDialog list;
    list.locations.push_back({big, 3, 1});
    active.ask(dialog, dialogs::Question{}, nullptr, std::move(list));
    EXPECT_FALSE(active.as<About>());
    EXPECT_EQ(active.as<LocationListDialog>()->locations.size(), 1u);
    dialogs::RegistersDialog::show(active, dialog, [&](char) { return std::optional<std::string_view>(big); });
    EXPECT_EQ(active.kind(), Kind::registers);
    EXPECT_FALSE(active.as<LocationListDialog>());
  }
  // The ticket belongs to the first question alone; later dialogs in the same record do not revive
  // it.
  EXPECT_FALSE(active.holds(first));
  active.setKind(Kind::about);
  EXPECT_EQ(active.kind(), Kind::about);
  active.deinit();
  EXPECT_EQ(active.kind(), Kind::none);
}

// The answer runs the question's continuation once; an answer that asks the
// next question leaves that one in the record.
TEST(ActiveDialog, AnswerRunsTheContinuationOfItsQuestion) {
  ActiveDialog active;
  Dialog dialog;
  int runs = 0;
  // The continuation calls ask while answer is still running it, so the record must not be cleared
  // once it returns: by then it already holds the second question.
  active.ask(dialog, dialogs::Question::prompt("First:"), [&](const dialogs::DialogResult&) {
    ++runs;
    active.ask(dialog, dialogs::Question::prompt("Second:"), nullptr);
    return dialogs::AnswerOutcome::acted;
  });
  dialogs::DialogResult text;
  text.kind = dialogs::DialogResult::Kind::text;
  text.text = "a";
  active.answer(text, false);
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(active.kind(), Kind::question);
  EXPECT_EQ(dialog.title, "Second:");
  active.answer(text, false);  // no continuation: closed, the record goes
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(active.kind(), Kind::none);
}

TEST(RegistersDialog, LinesInOrder) {
  // The map iterates in character order (" - / 3 a z), which differs from the order expected
  // below, so the listing has to impose its own.
  std::map<char, std::string> held = {
      {'a', "alpha"}, {'"', "unnamed"}, {'/', "search"}, {'-', "small"}, {'3', "three"}, {'z', ""}};
  ActiveDialog active;
  Dialog dialog;
  // The return type is spelled out because the two returns differ in type. The view points into
  // `held`, not into a temporary, so it outlives the call.
  dialogs::RegistersDialog::show(active, dialog, [&](char name) -> std::optional<std::string_view> {
    const auto it = held.find(name);
    if (it == held.end()) return std::nullopt;
    return it->second;
  });
  EXPECT_EQ(active.kind(), Kind::registers);
  EXPECT_EQ(dialog.layout, Dialog::Layout::lines);
  EXPECT_TRUE(dialog.buttons.empty());
  EXPECT_TRUE(dialog.visible);
  // The heading plus five registers: 'z' is found but empty, and gets no line.
  ASSERT_EQ(dialog.lines.size(), 6u);
  EXPECT_EQ(dialog.lines[0].text, "Registers");
  EXPECT_TRUE(dialog.lines[0].emphasis);
  EXPECT_EQ(dialog.lines[1].text, "\"\"   unnamed");
  EXPECT_EQ(dialog.lines[2].text, "\"3   three");
  EXPECT_EQ(dialog.lines[3].text, "\"-   small");
  EXPECT_EQ(dialog.lines[4].text, "\"a   alpha");
  EXPECT_EQ(dialog.lines[5].text, "\"/   search");
  EXPECT_FALSE(dialog.lines[5].emphasis);

  dialogs::RegistersDialog::show(active, dialog, [](char) { return std::nullopt; });
  ASSERT_EQ(dialog.lines.size(), 2u);
  EXPECT_EQ(dialog.lines[0].text, "Registers");
  EXPECT_EQ(dialog.lines[1].text, "(no registers)");
}

TEST(RegistersDialog, LineFormat) {
  const std::string long200(200, 'q');
  const std::string line = dialogs::RegistersDialog::formatLine('a', long200);
  // The prefix takes 5 characters and the cut text up to 79, which makes 84; three dots bring it
  // to 87.
  EXPECT_GE(line.size(), 84u);
  EXPECT_LE(line.size(), 87u);
  EXPECT_TRUE(line.ends_with("..."));
  EXPECT_TRUE(line.starts_with("\"a   qqq"));
  // Control characters are written as a caret and the character 64 higher, newline (10) as ^J (74)
  // and 1 as ^A (65), which keeps the entry on one line. A tab stays as it is.
  EXPECT_EQ(dialogs::RegistersDialog::formatLine('b', "one\ntwo\x01\tend"), "\"b   one^Jtwo^A\tend");
  const std::string exact(79, 'e');  // 5 + 79 = 84: nothing left, no dots
  EXPECT_EQ(dialogs::RegistersDialog::formatLine('c', exact).size(), 84u);
  // One character over the limit: 80 are cut to 79 and the dots come on top, so the result is 87
  // long.
  EXPECT_EQ(dialogs::RegistersDialog::formatLine('c', exact + "f"), "\"c   " + exact + "...");
}

// Gives each preview test two files in a temporary folder, a list with one location and a dialog
// to draw into.
class Preview : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string text;
    for (int i = 1; i <= 12; ++i) text += "line " + std::to_string(i) + "\n";
    // No newline at the end, so the file has exactly 13 lines and "last" is the thirteenth.
    text += "last";
    testsupport::writeAll(dir / "a.qorl", text);
    testsupport::writeAll(dir / "crlf.qorl", "one\r\ntwo\r\nthree");
  }
  std::vector<std::string> shown() const {
    // Entries past preview_count are not part of the preview, so they are left out of the
    // comparison.
    return std::vector<std::string>(dialog.preview.begin(), dialog.preview.begin() + dialog.preview_count);
  }
  void select(std::string path, std::size_t line, bool oneBased = true) {
    list.locations = {{std::move(path), line, 1}};
    list.one_based = oneBased;
    dialog.selected_row = 0;
  }
  testsupport::TempDir dir;
  LocationListDialog list;
  Dialog dialog;
  // Left unset: with no open tab to ask, the text comes from disk.
  dialogs::OpenTabLookup none;
};

TEST_F(Preview, LinesAroundTheTarget) {
  struct Case {
    std::size_t line;
    bool oneBased;
    std::size_t first;
    std::vector<std::string> lines;
    std::optional<std::size_t> highlight;
  };
  const Case cases[] = {
      {2, true, 0, {"line 1", "line 2", "line 3", "line 4", "line 5"}, 1},
      {1, true, 0, {"line 1", "line 2", "line 3", "line 4", "line 5"}, 0},
      {8, true, 5, {"line 6", "line 7", "line 8", "line 9", "line 10"}, 2},
      {12, false, 10, {"line 11", "line 12", "last"}, 2},
      {13, true, 10, {"line 11", "line 12", "last"}, 2},
      {0, true, 0, {"line 1", "line 2", "line 3", "line 4", "line 5"}, std::nullopt},  // malformed line 0
      {40, true, 37, {}, std::nullopt},  // past the end
  };
  for (const Case& c : cases) {
    select(dir / "a.qorl", c.line, c.oneBased);
    list.updatePreview(dialog, none);
    EXPECT_EQ(dialog.preview_first_line, c.first) << c.line;
    EXPECT_EQ(shown(), c.lines) << c.line;
    EXPECT_EQ(dialog.preview_highlight, c.highlight) << c.line;
  }
}

TEST_F(Preview, OpenTabTextUnreadableFileAndCrlf) {
  core::TextBuffer open;
  ASSERT_TRUE(open.load("unsaved 1\nunsaved 2\nunsaved 3"));
  // Null means the file is not open in a tab. The pointer refers to `open`, which has to outlive
  // the lookup.
  const dialogs::OpenTabLookup lookup = [&](std::string_view path) -> const core::TextBuffer* {
    return path.ends_with("a.qorl") ? &open : nullptr;
  };
  select(dir / "a.qorl", 2);
  list.updatePreview(dialog, lookup);
  EXPECT_EQ(shown(), (std::vector<std::string>{"unsaved 1", "unsaved 2", "unsaved 3"}));
  EXPECT_EQ(dialog.preview_highlight, 1u);

  // This path does not end in "a.qorl", so it is read from disk; the carriage returns must not
  // reach the shown lines.
  select(dir / "crlf.qorl", 1);
  list.updatePreview(dialog, lookup);
  EXPECT_EQ(shown(), (std::vector<std::string>{"one", "two", "three"}));

  select(dir / "missing.qorl", 3);
  list.updatePreview(dialog, lookup);
  EXPECT_EQ(dialog.preview_count, 0u);
  EXPECT_FALSE(dialog.preview_highlight);
  select(dir.path(), 3);  // a folder cannot be read as a file
  list.updatePreview(dialog, lookup);
  EXPECT_EQ(dialog.preview_count, 0u);

  // No selection, or a selection past the list: nothing shown.
  select(dir / "a.qorl", 3);
  list.updatePreview(dialog, lookup);
  // The list has a single location, so row 4 is out of range. The update just before filled the
  // preview, so the checks below prove that it is emptied, text included.
  dialog.selected_row = 4;
  list.updatePreview(dialog, lookup);
  EXPECT_EQ(dialog.preview_count, 0u);
  EXPECT_TRUE(dialog.preview[0].empty());
}

}  // namespace
