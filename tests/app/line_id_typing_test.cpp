// A stamped line's ID as the writer meets it in the editor: drawn collapsed
// after the line's text, reached with End, Backspace and the arrows, typed
// next to, then saved with Ctrl+S. Every key arrives as SDL sends it (the
// press, then the text input for printable keys) and the file is read back:
// whatever the save does (format, stamp), every byte the writer typed and
// every byte of the ID that was left is on disk, and the editor marks an ID
// that is no longer one.
#include <algorithm>
#include <string>
#include <vector>

#include "app/indexed_project.h"
#include "config/settings.h"
#include "support/app_peer.h"

namespace apptest {
namespace {
using testsupport::peer;

constexpr std::string_view kBoughId = "B0UGH000-00000001";
constexpr std::string_view kLineId = "K7Q2M9XD-4FH8ZP3G";

std::string story(std::string_view line) {
  return "=== start @" + std::string(kBoughId) + " {\n    " + std::string(line) + "\n}\n";
}

class LineIdTyping : public IndexedProjectTest {};

// The ways a writer's keys meet the ID at the end of a line, saved with each
// setting that rewrites a story on save. Nothing typed is lost, and nothing
// of the ID but what the writer deleted; a stamp on save leaves the marker as
// typed instead of putting a new ID in its place (its translations would be
// orphaned).
TEST_F(LineIdTyping, EveryTypedByteAndTheIdReachTheDisk) {
  const std::string id(kLineId);
  struct Case {
    const char* name;
    std::vector<std::string> keys;  // chords before the text
    std::string text;               // typed after them
    std::string line;               // how the line as the writer left it begins
  };
  const std::vector<Case> cases = {
      {"past the end, two Backspaces, !\"", {"end", "backspace", "backspace"}, "!\"",
       ":Narrator: \"The end.\" @" + id.substr(0, 15) + "!\""},
      {"letters typed straight after the ID", {"end"}, "xyz", ":Narrator: \"The end.\" @" + id + "xyz"},
      {"Backspace alone", {"end", "backspace"}, "", ":Narrator: \"The end.\" @" + id.substr(0, 16)},
  };
  struct Setting {
    const char* name;
    bool format;
    bool stamp;
  };
  const Setting settings[] = {{"format on save", true, false},
                              {"format and stamp on save", true, true},
                              {"stamp on save", false, true}};
  const std::string path = write("main.qorl", story(":Narrator: \"The end.\" @" + id));
  openProject();
  for (const Setting& s : settings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(std::string(s.name) + ": " + c.name);
      config::Settings::program.format_on_save = s.format;
      config::Settings::program.stamp_ids_on_save = s.stamp;
      while (!peer(app).tabs.bar().tabs.empty()) peer(app).documents.close(0);
      testsupport::writeAll(path, story(":Narrator: \"The end.\" @" + id));
      openAt(path, 1, 0);
      for (const std::string& k : c.keys) chord(k);
      typeKeys(c.text);
      // The editor closes a typed quote with a second one: the line is
      // what the writer sees, whatever the editor added.
      const std::string typed = peer(app).code_editor->buffer().fileText();
      ASSERT_TRUE(peer(app).code_editor->buffer().line(1).starts_with("    " + c.line)) << peer(app).code_editor->buffer().line(1);
      chord("ctrl+s");
      EXPECT_EQ(testsupport::readAll(path), typed);
      EXPECT_EQ(peer(app).code_editor->buffer().fileText(), typed);
    }
  }
}

// A space typed inside the ID (End, Left, Left, then " again", meant to go
// before the full stop) splits it: the marker's first part stays on the line
// and the word with the ID's last two characters follows on a line of its
// own; no byte is dropped.
TEST_F(LineIdTyping, ASpaceTypedInsideTheIdKeepsBothParts) {
  const std::string id(kLineId);
  const std::string path = write("main.qorl", story(":Narrator: \"The end.\" @" + id));
  openProject();
  openAt(path, 1, 0);
  chord("end");
  chord("left");
  chord("left");
  typeKeys(" again");
  chord("ctrl+s");
  EXPECT_EQ(testsupport::readAll(path), "=== start @" + std::string(kBoughId) + " {\n    :Narrator: \"The end.\" @" +
                                            id.substr(0, 15) + "\n    again" + id.substr(15) + "\n}\n");
}

// After the save the editor marks the marker that is no longer an ID on its
// line, saying what an ID looks like; the story still compiles.
TEST_F(LineIdTyping, AMarkerThatIsNoIdIsMarkedOnItsLine) {
  const std::string id(kLineId);
  const std::string path = write("main.qorl", story(":Narrator: \"The end.\" @" + id));
  openProject();
  openAt(path, 1, 0);
  EXPECT_TRUE(compilerDiagnostics(path).empty());
  chord("end");
  chord("backspace");
  chord("ctrl+s");
  const std::vector<std::string> found = compilerDiagnostics(path);
  ASSERT_EQ(found.size(), 1u) << testsupport::readAll(path);
  EXPECT_EQ(found[0], "1 @" + id.substr(0, 16) +
                          " is not a line ID: a line ID is \"@\" and 17 characters: eight, a dash and eight more, "
                          "each from 0-9 and A-Z");
  const auto* list = peer(app).diagnostics->find(path);
  EXPECT_EQ(list->front().severity, frontend::error::Severity::warning);
  EXPECT_EQ(list->front().start_column, 26u);
  EXPECT_EQ(list->front().end_column, 26u + 17u);
  // Mended by hand, the mark goes.
  typeKeys(id.substr(16));
  chord("ctrl+s");
  EXPECT_TRUE(compilerDiagnostics(path).empty());
}

}  // namespace
}  // namespace apptest
