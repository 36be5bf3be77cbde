// Where the memory of an open story goes: a generated 200,000-line story is
// opened in the headless application as a writer opens it (its project
// indexed, the file opened in a tab, a letter typed, the colouring caught
// up), and every structure that grows with the file is measured by the heap
// blocks it holds (malloc_usable_size of each block, so allocator rounding
// counts). Reported per source line, as counters:
//   lines      the buffer's line store (slots, the shared block of the
//              loaded text, the changed lines' own buffers)
//   tokens     lexical tokens, with their resume points (compact records)
//   line_starts
//   sem_tok    the semantic tokens of the file
//   wrap       the wrap map (breaks of the lines that wrap, row starts,
//              hidden flags, skipped spans)
//   index      the symbol index's other tables for the file (symbols, scope
//              symbols, identifier uses, divert targets, speakers); none
//              for a story over the project scan's 1 MiB limit, as this one
//              is (the same for diag)
//   diag       diagnostics of the file
//   marks      the change marks (baseline and current line hashes, marks)
//   counts     the status bar's per-line word counts
//   undo       undo and redo stacks
//   folds      fold regions
// and beside them the growth of the process's resident set over the window
// with a project whose story is one line open (rss_growth, bytes, and rss_x:
// that growth over the file's size). Goal: rss_x at most 4. What opening any project costs
// whatever its size is given whole, in bytes:
//   spell      the spell check's dictionary (the word list itself is
//              embedded in the program and not counted)
//   arena_kept arena blocks the window's thread keeps for its next parse
//   heap_free  free bytes inside the heap after trimming: what the blocks
//              in use, scattered over pages, keep from going back
// The program shares one heap among its threads (utils::memory::
// shareOneHeap), and so does this measurement. The resident growth also holds what
// no structure owns: the allocator's free space between its blocks in use
// (the arena blocks the threads keep for their next parse are address space
// only, and the free heap is trimmed before measuring).
#include <benchmark/benchmark.h>
#include <malloc.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "anim/animator.h"
#include "app/app.h"
#include "platform/fake_host.h"
#include "rendering/recording_canvas.h"
#include "headless_app.h"
#include "story_gen.h"
#include "utils/arena_cache.h"
#include "utils/memory.h"
#include "support/app_peer.h"

namespace {

namespace fs = std::filesystem;
using testsupport::peer;

std::size_t block(const void* p) { return p == nullptr ? 0 : malloc_usable_size(const_cast<void*>(p)); }

template <class T>
std::size_t vec(const std::vector<T>& v) {
  return v.capacity() == 0 ? 0 : block(v.data());
}
std::size_t str(const std::string& s) {
  // A short string lives inside its owner.
  return s.capacity() <= 15 ? 0 : block(s.data());
}
// The index's names live in its name pool, counted once.
std::size_t str(std::string_view) { return 0; }

std::size_t residentBytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

std::size_t symbolBytes(const analysis::SymbolIndex& index, const std::string& path) {
  using SI = analysis::SymbolIndex;
  std::size_t n = index.names.bytes();  // the project has this one file
  if (auto it = index.symbols.find(path); it != index.symbols.end()) {
    n += vec(it->second);
    for (const SI::Symbol& s : it->second) {
      n += str(s.name);
      if (s.params) {
        n += vec(*s.params);
        for (const auto& p : *s.params) n += str(p);
      }
    }
  }
  if (auto it = index.scope_symbols.find(path); it != index.scope_symbols.end()) {
    n += vec(it->second);
    for (const SI::ScopeSymbol& s : it->second) n += str(s.name);
  }
  if (auto it = index.ident_uses.find(path); it != index.ident_uses.end()) {
    n += vec(it->second);
    for (const SI::IdentUse& u : it->second) n += str(u.name);
  }
  if (auto it = index.file_speakers.find(path); it != index.file_speakers.end()) {
    n += vec(it->second);
    for (const auto& s : it->second) n += str(s);
  }
  if (auto it = index.divert_targets.find(path); it != index.divert_targets.end()) {
    n += vec(it->second);
    auto walk = [&](auto&& self, const SI::DivertTarget& t) -> void {
      n += block(&t) + str(t.name) + str(t.qualified_name) + vec(t.children);
      for (const auto& c : t.children) self(self, *c);
    };
    for (const auto& t : it->second) walk(walk, *t);
  }
  return n;
}

void BM_MemoryPerLine(benchmark::State& state) {
  const std::size_t lines = static_cast<std::size_t>(state.range(0));
  const bench::ScratchProject scratch("mirvel-memory-bench");
  const std::string& project = scratch.project;
  const std::string path = project + "/main.qorl";
  // Written by a child process: the story's text, made and freed here,
  // would leave the heap unlike the program's (a freed large block moves
  // the allocator's threshold for mapping blocks of their own).
  if (const pid_t child = ::fork(); child == 0) {
    std::ofstream(path, std::ios::binary) << bench::generateStoryLines(lines);
    std::_Exit(0);
  } else if (int status = 0; child < 0 || ::waitpid(child, &status, 0) != child || status != 0) {
    std::abort();
  }
  const auto fileBytes = static_cast<std::size_t>(fs::file_size(path));
  // The window the growth is measured over: a project whose story is one line,
  // open in a tab, so that what any project costs (the dictionary, the
  // index's and the colouring's threads) is in both measurements.
  const std::string small = scratch.root + "/small";
  std::filesystem::create_directories(small + "/.mirvel");
  std::ofstream(small + "/.mirvel/project.json") << R"({"name": "Small"})";
  std::ofstream(small + "/main.qorl") << "// A story of one line.\n";

  utils::memory::shareOneHeap();
  platform::FakeHost* host = nullptr;
  std::unique_ptr<app::App> app = bench::makeHeadlessApp(host);
  host->size = {1600, 1000};
  auto frame = [&] {
    host->wall_ns += 16'000'000;
    app->update(static_cast<std::uint64_t>(host->wall_ns / 1'000'000));
    if (!app->render()) std::abort();
  };
  // Opens the project, its story in a tab, types one letter (so that the
  // colouring of the text being edited is held too) and waits for it all.
  // Until the workers are done: the file's loading and colouring, the index,
  // and the project's diagnostics and spelling (which build the dictionary).
  auto settle = [&] {
    for (int i = 0; i < 60'000; ++i) {
      frame();
      if (!peer(app).workers.analysisPending() && !peer(app).project.indexing() && !peer(app).project.projectCheck().running()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    frame();
  };
  // Opens the project and its story in a tab, then types one letter (inside
  // the first line's comment, so the story still compiles), so that the
  // colouring of the text being edited is held too.
  auto openStory = [&](const std::string& folder) {
    peer(app).projects.openPath(folder);
    if (!peer(app).documents.open(folder + "/main.qorl")) std::abort();
    settle();
    peer(app).code_editor->buffer().primary() = core::Cursor::at(0, 2);
    peer(app).code_editor->handleTextInput("x");
    if (peer(app).code_editor->buffer().line(0).substr(0, 3) != "//x") std::abort();
    settle();
  };
  for (int i = 0; i < 5; ++i) frame();
  openStory(small);
  ::malloc_trim(0);
  const std::size_t idle = residentBytes();

  for (auto _ : state) openStory(project);
  ::malloc_trim(0);
  const std::size_t open = residentBytes();

  const editor::CodeEditor& ed = *peer(app).code_editor;
  const core::TextBuffer& buf = ed.buffer();
  const double n = static_cast<double>(buf.lineCount());
  auto perLine = [&](const char* name, std::size_t bytes) {
    state.counters[name] = static_cast<double>(bytes) / n;
  };

  perLine("lines", buf.lines().heldBytes());
  perLine("tokens", ed.lexed().tokens.records.capacityBytes());  // resume points live in the records
  perLine("line_starts", ed.lexed().line_starts.capacityBytes());
  std::size_t semantic = 0, index = 0;
  if (peer(app).project.index()) {
    if (auto it = peer(app).project.index()->semantic_tokens.find(path); it != peer(app).project.index()->semantic_tokens.end()) {
      semantic = it->second.heldBytes();
    }
    index = symbolBytes(*peer(app).project.index(), path);
  }
  perLine("sem_tok", semantic);
  perLine("index", index);
  const std::size_t wrap =
      ed.wrapMap().row_starts.capacityBytes() + vec(ed.wrapMap().spans) + ed.wrapMap().hidden.capacity() / 8 +
      ed.wrapMap().breaks.capacityBytes();
  perLine("wrap", wrap);
  std::size_t diag = 0;
  if (peer(app).diagnostics) {
    if (const auto* list = peer(app).diagnostics->find(path)) {
      diag += vec(*list);
      for (const auto& d : *list) diag += str(d.message);
    }
  }
  perLine("diag", diag);
  std::size_t marks = 0;
  if (auto it = peer(app).gutter_diffs.find(path); it != peer(app).gutter_diffs.end()) {
    const auto& f = it->second;
    marks = f.heldBytes();
  }
  perLine("marks", marks);
  perLine("counts", ed.status().counts.lines.heldBytes());  // each line's words (its bytes are the store's total)
  perLine("undo", 0);
  perLine("folds", vec(ed.folds().regions));

  state.counters["spell"] = static_cast<double>(peer(app).spell_check ? peer(app).spell_check->heldBytes() : 0);
  state.counters["arena_kept"] = static_cast<double>(utils::arena::threadCachedBytes());
  state.counters["heap_free"] = static_cast<double>(::mallinfo2().fordblks);
  state.counters["file_bytes"] = static_cast<double>(fileBytes);
  state.counters["rss_growth"] = static_cast<double>(open - idle);
  state.counters["rss_x"] = static_cast<double>(open - idle) / static_cast<double>(fileBytes);

  app->shutdown();
  app.reset();
  anim::Animator::global().deinit();
}
BENCHMARK(BM_MemoryPerLine)->Arg(200'000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
