#include "analysis/diagnostics.h"

#include <algorithm>
#include <functional>

#include "backend/bytecode.h"
#include "log/log.h"
#include "backend/pipeline.h"
#include "module/module.h"
#include "module/path.h"
#include "stamp/walk.h"

namespace analysis {

namespace {

using Diagnostic = Diagnostics::Diagnostic;

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// Removes element i by moving the list's last element into its place.
template <class T>
void swapRemove(std::vector<T>& list, std::size_t i) {
  if (i + 1 != list.size()) list[i] = std::move(list.back());
  list.pop_back();
}

std::size_t tokenLength(const frontend::token::Token& t) {
  const std::size_t n = t.end > t.start ? t.end - t.start : 0;
  return n == 0 ? 1 : n;
}

std::size_t minusOne(std::uint64_t v) { return v > 0 ? static_cast<std::size_t>(v - 1) : 0; }

}  // namespace

bool Diagnostics::Diagnostic::sameAs(const Diagnostic& o) const noexcept {
  return line == o.line && start_column == o.start_column && end_column == o.end_column && severity == o.severity &&
         message == o.message && note == o.note && help == o.help;
}

const std::vector<Diagnostic>* Diagnostics::find(std::string_view path) const {
  const auto it = files.find(path);
  return it == files.end() ? nullptr : &it->second;
}

void Diagnostics::add(std::string_view path, Diagnostic diagnostic) {
  auto it = files.find(path);
  if (it == files.end()) it = files.emplace(std::string(path), std::vector<Diagnostic>{}).first;
  it->second.push_back(std::move(diagnostic));
}

void Diagnostics::followEdit(std::string_view path, std::size_t first, std::size_t removed, std::size_t added,
                             const std::function<bool(std::size_t line)>& holdsText) {
  if (removed == added) return;  // no line moved
  const auto it = files.find(path);
  if (it == files.end()) return;
  for (Diagnostic& d : it->second) {
    if (d.line < first) continue;
    if (d.line >= first + removed) {
      d.line = d.line - removed + added;
      continue;
    }
    if (added == 0) {
      d.line = first;
      continue;
    }
    const std::size_t last = first + added - 1;
    d.line = std::min(d.line, last);
    if (added < removed || !holdsText) continue;
    std::size_t next = d.line;
    while (next < last && !holdsText(next)) ++next;
    if (holdsText(next)) d.line = next;
  }
}

void Diagnostics::clearFileBySource(std::string_view path, Source source) {
  const auto it = files.find(path);
  if (it == files.end()) return;
  auto& list = it->second;
  for (std::size_t i = 0; i < list.size();) {
    if (list[i].source == source) {
      swapRemove(list, i);  // look at the same place again
    } else {
      ++i;
    }
  }
  if (list.empty()) files.erase(it);
}

void Diagnostics::forgetOrigin(std::string_view path) {
  const auto reported = reported_into_.find(path);
  if (reported == reported_into_.end()) return;
  for (const std::string& key : reported->second) {
    const auto it = files.find(std::string_view(key));
    if (it == files.end()) continue;
    auto& list = it->second;
    for (std::size_t i = 0; i < list.size();) {
      Diagnostic& d = list[i];
      if (d.source == Source::compiler) {
        const auto o = std::find(d.origins.begin(), d.origins.end(), path);
        if (o != d.origins.end()) {
          d.origins.erase(o);
          if (d.origins.empty()) {
            swapRemove(list, i);
            continue;
          }
        }
      }
      ++i;
    }
    if (list.empty()) files.erase(it);
  }
  reported_into_.erase(reported);
}

void Diagnostics::addCompilerDiagnostic(std::string key, Diagnostic diagnostic, std::string_view origin) {
  auto reported = reported_into_.find(origin);
  if (reported == reported_into_.end()) reported = reported_into_.emplace(std::string(origin), PathSet{}).first;
  if (!reported->second.contains(std::string_view(key))) reported->second.insert(key);
  auto it = files.find(key);
  if (it == files.end()) it = files.emplace(std::move(key), std::vector<Diagnostic>{}).first;
  auto& list = it->second;
  for (Diagnostic& d : list) {
    if (d.source != Source::compiler || !d.sameAs(diagnostic)) continue;
    if (std::find(d.origins.begin(), d.origins.end(), origin) == d.origins.end()) d.origins.emplace_back(origin);
    return;
  }
  diagnostic.source = Source::compiler;
  diagnostic.origins.assign(1, std::string(origin));
  list.push_back(std::move(diagnostic));
}

std::pair<std::string, Diagnostic> Diagnostics::convert(const module::Module& m,
                                                        const frontend::error::CompilerErr& err) {
  std::string key = m.root_path.empty() ? std::string(err.file_path) : module::path::resolve(m.root_path, err.file_path);

  // The lexer counts columns from after a byte-order mark; the editor counts
  // the mark's bytes.
  std::size_t shift = 0;
  if (const module::File* f = m.files.find(err.file_path); f != nullptr && f->source && f->source->starts_with(kByteOrderMark)) {
    shift = kByteOrderMark.size();
  }
  const auto& t = err.token;
  Diagnostic d;
  d.line = minusOne(t.line);
  const std::size_t lineShift = t.line == 1 ? shift : 0;
  d.start_column = minusOne(t.column) + lineShift;
  if (err.end_token && err.end_token->line == t.line) {
    d.end_column = minusOne(err.end_token->column) + tokenLength(*err.end_token) + lineShift;
  } else {
    d.end_column = minusOne(t.column) + tokenLength(t) + lineShift;
  }
  d.message = err.message;
  d.note = err.note;
  d.help = err.help;
  d.severity = err.severity;
  d.source = Source::compiler;
  return {std::move(key), std::move(d)};
}

void Diagnostics::rebuildFromChanges(std::span<const std::string> changed, std::span<const std::string> removed,
                                     const std::atomic<bool>* stop) {
  const auto stopped = [stop] { return stop != nullptr && stop->load(std::memory_order_relaxed); };
  // Every file whose compile may now say something else: the changed and
  // removed files, and the files they included before and include now (an
  // include dropped leaves a file that may be compiled alone from now on).
  std::vector<std::string> affected;
  PathSet noted;
  auto note = [&affected, &noted](std::string_view path) {
    if (noted.insert(std::string(path)).second) affected.emplace_back(path);
  };
  for (const std::string& path : removed) {
    if (auto it = files.find(std::string_view(path)); it != files.end()) files.erase(it);
    note(path);
    if (const auto* before = includes.includesOf(path)) std::ranges::for_each(*before, note);
    includes.remove(path);
  }
  for (const std::string& path : changed) {
    if (stopped()) return;
    note(path);
    if (const auto* before = includes.includesOf(path)) std::ranges::for_each(*before, note);
    std::vector<std::string> now = IncludeGraph::scan(path);
    std::ranges::for_each(now, note);
    includes.set(path, std::move(now));
  }
  // What a file reported when it was compiled alone goes; the files that
  // stand for it report afresh.
  std::vector<std::string> roots;
  PathSet rooted;
  for (const std::string& path : affected) {
    forgetOrigin(path);
    for (std::string& root : includes.compileRoots(path)) {
      if (rooted.insert(root).second) roots.push_back(std::move(root));
    }
  }
  for (const std::string& root : roots) {
    if (stopped()) return;
    compile(root, stop);
  }
}

void Diagnostics::compile(const std::string& path, const std::atomic<bool>* stop) {
  forgetOrigin(path);
  auto m = module::Module::init(path);
  if (!m) {
    logging::scoped(logging::Scope::qorl).warn("Diagnostics Module.init ", path, ": ", m.error());
    return;
  }
  (*m)->cancel = stop;
  // A failed compile has recorded why; the result itself is not needed.
  { auto bytecode = backend::pipeline::generateBytecode(**m); }
  // An abandoned parse read the rest of its text as the end: what the
  // compile said about that cut tree is not the story's.
  if (stop != nullptr && stop->load(std::memory_order_relaxed)) return;
  for (const frontend::error::CompilerErr& err : (*m)->errors) {
    auto [key, d] = convert(**m, err);
    addCompilerDiagnostic(std::move(key), std::move(d), path);
  }
  // An "@" marker that holds no valid line ID compiles (the line gets an ID
  // of its own at every run) and every save keeps it as written, so it is
  // marked here, with what a line ID looks like.
  for (const module::File* f : (*m)->files) {
    if (!f->source) continue;
    auto leaf = [&](const frontend::ast::Statement& s) -> Result<void> {
      const stamp::Marker marker = stamp::markerOf(s);
      if (!marker.token || marker.valid()) return {};
      frontend::error::CompilerErr err;
      err.file_path = f->path;
      err.token = *marker.token;
      err.severity = frontend::error::Severity::warning;
      err.message = std::string(marker.token->text(*f->source)) + " is not a line ID: " +
                    std::string(stamp::kLineIdShape);
      auto [key, d] = convert(**m, err);
      addCompilerDiagnostic(std::move(key), std::move(d), path);
      return {};
    };
    (void)stamp::walk(f->statements, stamp::Leaves::stampable, leaf);
  }
}

}  // namespace analysis
