// The open documents as the shell keeps them: the tab set with each tab's
// buffer, the change marks of each opened path against its baseline, the
// marked lines of each file, and the editor widget that shows the active tab
// (the scratch buffer while no tab is active). Opening, switching, saving and
// closing over them is the documents' work (app/documents.h); a part that
// reads the active tab or moves the editor takes these records whole, not
// each of them.
//
// The editor and the scratch buffer are made once the window has its canvas
// (App::create); a test builds the records with neither.
#pragma once

#include <memory>

#include "analysis/path_map.h"
#include "app/bookmarks.h"
#include "app/tab_manager.h"
#include "core/line_diff.h"
#include "core/text_buffer.h"
#include "editor/code_editor.h"

namespace app {

struct OpenDocuments {
  TabManager tabs;  // the open files, the active one and their buffers
  analysis::PathMap<core::line_diff::FileDiff> gutter_diffs;  // per opened path: baseline and change marks
  Bookmarks bookmarks;  // the marked lines of each file and their bookmarks.json
  // What the editor shows without an active tab.
  std::unique_ptr<core::TextBuffer> scratch;
  std::unique_ptr<editor::CodeEditor> editor;

  // The tab set reads large files through the loader and tells the listener
  // of each buffer's change.
  explicit OpenDocuments(TabManager::Parts tab_parts) : tabs(tab_parts) {}
  OpenDocuments(const OpenDocuments&) = delete;
  OpenDocuments& operator=(const OpenDocuments&) = delete;
};

}  // namespace app
