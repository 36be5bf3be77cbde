// The application's background work, each on threads of its own: the
// semantic colouring of a long active story, the reading and lexing of large
// files, and the release check (an opened project's first compile is the
// project's own, app/project_model.h). The shell posts to them and takes their results once
// a frame (the hand-overs in app/update.cpp); their threads are stopped and
// joined in order at shutdown, before what they write into is freed.
#pragma once

#include "editor/file_loader.h"
#include "editor/semantic_worker.h"
#include "updates/checker.h"
#include "utils/write_queue.h"

namespace app {

struct Workers {
  // Semantic colouring of a long active story, parsed off the main thread.
  editor::SemanticWorker semantic;
  // Large files are read, split and lexed off the main thread; their tabs
  // show an empty read-only buffer until the text arrives.
  editor::FileLoader file_loader;
  updates::Checker update_checker;
  // The writer's own files (workspace, bookmarks, settings) are written
  // here, in the order asked, so the window never waits on the disk.
  utils::WriteQueue file_writer;
  // Test hook: each frame waits for the writes its commands and answers
  // asked, and takes their results before it follows up on them, as when
  // the window wrote its files itself (the writes still go on the writer's
  // thread). Off in the program.
  bool settle_writes_each_frame = false;

  Workers() = default;
  Workers(const Workers&) = delete;
  Workers& operator=(const Workers&) = delete;

  // Whether analysis of the open text runs in the background (semantic
  // colouring not yet caught up with the last edit, or a file still loading).
  bool analysisPending() const { return semantic.busy() || file_loader.busy(); }
};

}  // namespace app
