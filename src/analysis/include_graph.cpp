/*
 * Builds a two-way graph of script includes and walks it upwards to find which files to compile
 * after a change. A file's text is lexed into resolved target paths, which the caller hands to
 * `set`. Each edge is stored twice, under the including file in `edges_` and under the target in
 * `includers_`, and `set` and `remove` keep the two maps in step. Queries read only these maps, so
 * they reflect the last `set`, not the disk.
 */
#include "analysis/include_graph.h"

#include <fcntl.h>

#include <algorithm>
#include <deque>
#include <unordered_set>

#include "frontend/lexer.h"
#include "frontend/token.h"
#include "module/path.h"
#include "utils/read_file.h"

namespace analysis {

std::vector<std::string> IncludeGraph::scan(std::string_view path) {
  std::vector<std::string> found;
  auto text = utils::readWholeFile(AT_FDCWD, std::string(path), frontend::token::kMaxSourceBytes);
  // The keyword is only ever spelled out as it is: most sources need no lexing.
  if (!text || text->find("include") == std::string::npos) return found;
  const std::string_view source = *text;
  const std::string_view folder = module::path::dirname(path).value_or(".");
  using frontend::token::TokenType;
  auto lx = frontend::lexer::Lexer::init(source);
  for (auto t = lx.next(0); t.type != TokenType::eof; t = lx.next(0)) {
    if (t.type != TokenType::include) continue;
    const auto target = lx.next(0);
    if (target.type == TokenType::eof) break;
    if (target.type != TokenType::string) continue;
    std::string resolved = module::path::resolve(folder, target.text(source));
    // A repeated include keeps its first position: a, b, a gives a, b.
    if (std::ranges::find(found, resolved) == found.end()) found.push_back(std::move(resolved));
  }
  return found;
}

void IncludeGraph::unlink(std::string_view from, const std::vector<std::string>& targets) {
  for (const std::string& target : targets) {
    const auto it = includers_.find(std::string_view(target));
    if (it == includers_.end()) continue;
    if (const auto f = it->second.find(from); f != it->second.end()) it->second.erase(f);
    // A target with no includers left loses its entry, so paths no longer named do not pile up in
    // the map.
    if (it->second.empty()) includers_.erase(it);
  }
}

void IncludeGraph::link(std::string_view from, const std::vector<std::string>& targets) {
  for (const std::string& target : targets) {
    auto it = includers_.find(std::string_view(target));
    if (it == includers_.end()) it = includers_.emplace(target, PathSet{}).first;
    if (!it->second.contains(from)) it->second.emplace(from);
  }
}

void IncludeGraph::set(std::string_view path, std::vector<std::string> includes) {
  auto it = edges_.find(path);
  if (it != edges_.end()) {
    // The old list is the only record of which `includers_` entries name this path, so they must
    // go before it is overwritten.
    unlink(path, it->second);
    it->second = std::move(includes);
  } else {
    it = edges_.emplace(std::string(path), std::move(includes)).first;
  }
  link(it->first, it->second);
}

void IncludeGraph::remove(std::string_view path) {
  if (auto it = edges_.find(path); it != edges_.end()) {
    unlink(path, it->second);
    edges_.erase(it);
  }
}

const std::vector<std::string>* IncludeGraph::includesOf(std::string_view path) const {
  const auto it = edges_.find(path);
  return it == edges_.end() ? nullptr : &it->second;
}

std::vector<std::string> IncludeGraph::includersOf(std::string_view path) const {
  std::vector<std::string> out;
  if (const auto it = includers_.find(path); it != includers_.end()) out.assign(it->second.begin(), it->second.end());
  std::ranges::sort(out);  // a fixed order whatever the map's
  return out;
}

// Breadth-first walk up the includers, so `visitedOrder` runs from nearest to farthest. `visited`
// makes it end on cycles and reach a shared ancestor once.
std::vector<std::string> IncludeGraph::compileRoots(std::string_view path) const {
  std::vector<std::string> roots;
  std::vector<std::string> visitedOrder;
  std::unordered_set<std::string> visited;
  std::deque<std::string> queue;
  queue.emplace_back(path);
  visited.emplace(path);
  while (!queue.empty()) {
    std::string at = std::move(queue.front());
    queue.pop_front();
    const std::vector<std::string> up = includersOf(at);
    if (up.empty()) {
      // Includers are always nodes, so this test can fail only for the starting path.
      if (known(at)) roots.push_back(at);
    }
    for (const std::string& from : up) {
      if (visited.insert(from).second) {
        visitedOrder.push_back(from);
        queue.push_back(from);
      }
    }
  }
  // Only a cycle lies above: its nearest node compiles the lot.
  if (roots.empty() && !visitedOrder.empty()) roots.push_back(visitedOrder.front());
  // Reached when a file's sole includer is itself: it is already visited, so both lists stay empty
  // and the file stands for itself.
  if (roots.empty() && known(path)) roots.emplace_back(path);
  return roots;
}

}  // namespace analysis
