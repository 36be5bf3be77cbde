// Reads arbitrary bytes as workspace.json, bookmarks.json and a hash file.
// An accepted workspace or bookmark file must write back to a text that reads
// as the same values.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "config/project_files.h"

namespace pf = config::project_files;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto w = pf::parseWorkspace(text)) {
    auto again = pf::parseWorkspace(pf::serializeWorkspace(*w));
    if (!again || *again != *w) std::abort();
  }

  if (auto records = pf::parseBookmarks(text)) {
    auto again = pf::parseBookmarks(pf::serializeBookmarks(*records));
    if (!again || again->size() != records->size()) std::abort();
    for (std::size_t i = 0; i < records->size(); ++i) {
      auto lines = (*records)[i].lines;
      std::sort(lines.begin(), lines.end());
      if ((*again)[i].path != (*records)[i].path || (*again)[i].lines != lines) std::abort();
    }
    const auto entries = pf::bookmarkEntries(*records, "/root");
    for (const auto& [path, lines] : entries) {
      if (lines.empty() || !std::is_sorted(lines.begin(), lines.end())) std::abort();
      if (std::adjacent_find(lines.begin(), lines.end()) != lines.end()) std::abort();
    }
  }

  (void)pf::parseFileHashes(text);
  return 0;
}
