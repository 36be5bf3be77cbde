#include "locale/duplicates.h"

#include <fcntl.h>

#include <algorithm>
#include <limits>
#include <unordered_map>

#include "locale/id_table.h"
#include "locale/locale.h"
#include "module/module.h"
#include "stamp/walk.h"
#include "utils/file_limits.h"
#include "utils/read_file.h"

namespace locale {

namespace {

std::string_view baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The words of a dialogue line or choice as written between its quotes (what
// export writes in the "raw" column); none for a bough or a fork.
std::optional<std::string> wordsOf(const frontend::ast::Statement& s) {
  using namespace frontend::ast;
  const Expression* content = nullptr;
  if (const auto* d = s.getIf<DialogueStatement>()) content = d->content;
  if (const auto* c = s.getIf<ChoiceStatement>()) content = &c->content;
  if (!content) return std::nullopt;
  const auto* text = content->getIf<StringLiteralExpression>();
  return std::string(text ? text->raw_text : std::string_view());
}

}  // namespace

std::optional<std::string> csvOnDisk(const std::string& path) {
  auto text = utils::readWholeFile(AT_FDCWD, formatCsvPath(path), utils::file_limits::kLocaleCsvBytes);
  if (!text) return std::nullopt;
  return std::move(*text);
}

namespace {

// How well a use of a copied ID reads as the ID's CSV row.
enum class RowMatch : std::uint8_t {
  none,         // no row reads as its words
  other_file,   // the row in the CSV of another file that holds the ID does
  own_file,     // the row in the CSV beside its own file does
};

// Chooses the keeper of each of `duplicates`: the use that reads best as
// the ID's CSV row, the first in project order among equals. `words` holds
// each use's raw text (none for a bough or a fork), like `uses`.
void chooseKeepers(std::vector<DuplicateId>& duplicates, const std::vector<std::vector<std::optional<std::string>>>& words,
                   const CsvText& csvOf) {
  // The files that hold a copied ID, each with the IDs it holds.
  std::vector<std::string> paths;
  for (const DuplicateId& d : duplicates) {
    for (const IdUse& u : d.uses) {
      if (std::ranges::find(paths, u.path) == paths.end()) paths.push_back(u.path);
    }
  }
  IdIndex ids(duplicates.size());
  for (const DuplicateId& d : duplicates) {
    bool added = false;
    (void)ids.add(IdKey::of(d.id), added);
  }
  // rows[file][ID number]: the raw cell of the ID's row in that file's CSV.
  std::vector<std::vector<std::optional<std::string>>> rows(paths.size());
  for (std::size_t f = 0; f < paths.size(); ++f) {
    rows[f].resize(ids.size());
    const std::optional<std::string> csvText = csvOf(paths[f]);
    if (!csvText) continue;
    const auto cells = Locale::rawCells(*csvText, ids);
    for (std::size_t n = 0; n < cells.size(); ++n) {
      if (cells[n]) rows[f][n] = std::string(*cells[n]);
    }
  }
  for (std::size_t i = 0; i < duplicates.size(); ++i) {
    DuplicateId& d = duplicates[i];
    const std::uint32_t n = ids.find(IdKey::of(d.id));
    RowMatch best = RowMatch::none;
    d.keeper = 0;
    for (std::size_t u = 0; u < d.uses.size(); ++u) {
      const std::optional<std::string>& said = words[i][u];
      if (!said) continue;
      RowMatch match = RowMatch::none;
      for (std::size_t f = 0; f < paths.size(); ++f) {
        const std::optional<std::string>& cell = rows[f][n];
        if (!cell || !Locale::cellReads(*cell, *said)) continue;
        match = std::max(match, paths[f] == d.uses[u].path ? RowMatch::own_file : RowMatch::other_file);
      }
      if (match > best) {
        best = match;
        d.keeper = u;
      }
    }
  }
}

}  // namespace

std::vector<DuplicateId> findDuplicateIds(std::vector<ProjectText> files, const CsvText& csvOf) {
  std::sort(files.begin(), files.end(), [](const ProjectText& a, const ProjectText& b) { return a.path < b.path; });
  std::unordered_map<std::string, std::size_t> seen;  // ID text -> index in `all`
  std::vector<DuplicateId> all;
  std::vector<std::vector<std::optional<std::string>>> words;  // like all[i].uses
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
      if (isNew) {
        all.push_back({marker.id, {}, 0});
        words.emplace_back();
      }
      all[at->second].uses.push_back({file.path, marker.token->line, marker.token->start});
      words[at->second].push_back(wordsOf(s));
      return {};
    };
    (void)stamp::walk(f.statements, stamp::Leaves::stampable, leaf);
  }
  std::size_t kept = 0;
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].uses.size() < 2) continue;
    if (kept != i) {
      all[kept] = std::move(all[i]);
      words[kept] = std::move(words[i]);
    }
    ++kept;
  }
  all.resize(kept);
  words.resize(kept);
  if (!all.empty()) chooseKeepers(all, words, csvOf);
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

std::vector<std::uint32_t> copiesToRenewIn(const std::vector<DuplicateId>& duplicates, std::string_view path) {
  std::vector<std::uint32_t> out;
  for (const DuplicateId& d : duplicates) {
    for (std::size_t i = 0; i < d.uses.size(); ++i) {
      if (i != d.keeper && d.uses[i].path == path) out.push_back(d.uses[i].marker);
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
