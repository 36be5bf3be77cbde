// Which script files include which: the edges the diagnostics store needs to
// compile a file as part of the stories it belongs to.
//
// A file is a node once it has been scanned (`set`); its edges are the paths
// its include directives name, resolved against its own folder and folded,
// so they compare with the file cache's keys. An edge may point at a path
// that does not exist (a missing include): the including file must be
// compiled again when that path appears or goes.
//
// A file that another file includes takes its compiler diagnostics from the
// files that include it: compiled alone, its diverts into the including
// story would not resolve. `compileRoots` names the files to compile for a
// change to one file: the files that include it, directly or not, that
// nothing includes; the file itself when nothing includes it.
#pragma once

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "analysis/path_map.h"

namespace analysis {

class IncludeGraph {
 public:
  // The files `path` includes, in directive order, each once: the texts of
  // its include directives (found by lexing, without parsing) resolved
  // against the file's folder. A file that cannot be read includes nothing.
  static std::vector<std::string> scan(std::string_view path);

  // Makes `path` a node with these edges, replacing the ones it had.
  void set(std::string_view path, std::vector<std::string> includes);
  // Drops the node and its own edges; edges of other files into it stay.
  void remove(std::string_view path);
  bool known(std::string_view path) const { return edges_.contains(path); }
  // The node's edges, or null for a path that is not a node.
  const std::vector<std::string>* includesOf(std::string_view path) const;
  // The nodes with an edge into `path`.
  std::vector<std::string> includersOf(std::string_view path) const;
  // The nodes to compile for a change to `path` (see above). Inside an
  // include cycle that nothing outside includes, the nearest node of the
  // cycle stands for it. Empty for a path that is neither a node nor
  // included by one.
  std::vector<std::string> compileRoots(std::string_view path) const;

  void clear() {
    edges_.clear();
    includers_.clear();
  }

 private:
  using PathSet = std::unordered_set<std::string, PathHash, std::equal_to<>>;
  // Drops (or adds) `from` as an includer of each of `targets`.
  void unlink(std::string_view from, const std::vector<std::string>& targets);
  void link(std::string_view from, const std::vector<std::string>& targets);

  PathMap<std::vector<std::string>> edges_;
  // The edges turned round: a path -> the nodes with an edge into it, so
  // finding a file's includers costs its includers, not every node.
  PathMap<PathSet> includers_;
};

}  // namespace analysis
