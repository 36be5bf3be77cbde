#include "locale/duplicates.h"

#include <fcntl.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "module/module.h"
#include "stamp/walk.h"
#include "utils/read_file.h"

namespace locale {

namespace {

std::string_view baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

}  // namespace

std::vector<DuplicateId> findDuplicateIds(std::vector<ProjectText> files) {
  std::sort(files.begin(), files.end(), [](const ProjectText& a, const ProjectText& b) { return a.path < b.path; });
  std::unordered_map<std::string, std::size_t> seen;  // ID text -> index in `all`
  std::vector<DuplicateId> all;
  for (const ProjectText& file : files) {
    auto m = module::Module::initWithoutRoot();
    auto added = m->addFileAtPath("");
    if (!added) continue;
    module::File& f = **added;
    f.setSource(file.text);
    if (!f.buildTree(/*checkIncludes=*/false) || !f.tree_built) continue;
    auto leaf = [&](const frontend::ast::Statement& s) -> Result<void> {
      const stamp::Marker marker = stamp::markerOf(s);
      if (!marker.valid()) return {};
      const auto [at, isNew] = seen.try_emplace(std::string(marker.id.view()), all.size());
      if (isNew) all.push_back({marker.id, {}});
      all[at->second].uses.push_back({file.path, marker.token->line, marker.token->start});
      return {};
    };
    (void)stamp::walk(f.statements, stamp::Leaves::stampable, leaf);
  }
  std::erase_if(all, [](const DuplicateId& d) { return d.uses.size() < 2; });
  return all;
}

std::vector<ProjectText> readProjectTexts(const std::vector<std::string>& paths) {
  std::vector<ProjectText> out;
  out.reserve(paths.size());
  for (const std::string& path : paths) {
    auto text = utils::readWholeFile(AT_FDCWD, path, std::numeric_limits<std::size_t>::max());
    if (text) out.push_back({path, std::move(*text)});
  }
  return out;
}

std::vector<std::uint32_t> laterCopiesIn(const std::vector<DuplicateId>& duplicates, std::string_view path) {
  std::vector<std::uint32_t> out;
  for (const DuplicateId& d : duplicates) {
    for (std::size_t i = 1; i < d.uses.size(); ++i) {
      if (d.uses[i].path == path) out.push_back(d.uses[i].marker);
    }
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::string describeDuplicate(const DuplicateId& duplicate) {
  std::string out = "@";
  out += duplicate.id.view();
  out += " used ";
  if (duplicate.uses.size() == 2) {
    out += "twice";
  } else {
    out += std::to_string(duplicate.uses.size());
    out += " times";
  }
  out += ": ";
  for (std::size_t i = 0; i < duplicate.uses.size(); ++i) {
    if (i != 0) out += ", ";
    out += baseName(duplicate.uses[i].path);
    out += ':';
    out += std::to_string(duplicate.uses[i].line);
  }
  return out;
}

}  // namespace locale
