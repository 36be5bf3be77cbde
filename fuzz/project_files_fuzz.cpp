// Reads arbitrary bytes as workspace.json, bookmarks.json, a hash file and
// the journal of a step over many files (confined to /tmp: an accepted one
// names only files below it, and writes back to a text that reads the same).
// An accepted workspace or bookmark file must write back to a text that reads
// as the same values; so must the hashes read from a hash file. Whatever is
// written is well-formed UTF-8, whatever bytes the paths hold.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "config/file_hashes.h"
#include "config/file_transaction.h"
#include "config/project_files.h"
#include "utils/byte_text.h"

namespace pf = config::project_files;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);

  if (auto w = pf::parseWorkspace(text)) {
    const std::string written = pf::serializeWorkspace(*w);
    auto again = pf::parseWorkspace(written);
    if (!again || *again != *w || !utils::byte_text::validUtf8(written)) std::abort();
  }

  if (auto records = pf::parseBookmarks(text)) {
    const std::string written = pf::serializeBookmarks(*records);
    auto again = pf::parseBookmarks(written);
    if (!again || again->size() != records->size() || !utils::byte_text::validUtf8(written)) std::abort();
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

  if (auto journal = config::parseJournal(text, "/tmp")) {
    for (const auto& f : journal->files) {
      if (!f.target.starts_with("/tmp/") || !f.temp.starts_with(f.target)) std::abort();
    }
    auto again = config::parseJournal(config::serializeJournal(*journal), "/tmp");
    if (!again || again->files.size() != journal->files.size() || again->what != journal->what) std::abort();
    for (std::size_t i = 0; i < journal->files.size(); ++i) {
      const auto& a = journal->files[i];
      const auto& b = again->files[i];
      if (a.target != b.target || a.temp != b.temp || a.kept != b.kept || a.hash != b.hash || a.size != b.size) {
        std::abort();
      }
    }
  }

  const auto hashes = pf::parseFileHashes(text);
  // Two paths could only share a member name when one of them holds U+FFFD
  // as written (the other's name shows its stray bytes so).
  bool distinct = std::none_of(hashes.begin(), hashes.end(),
                               [](const auto& h) { return h.first.find("\xEF\xBF\xBD") != std::string::npos; });
  for (std::size_t i = 0; i < hashes.size() && distinct; ++i) {
    for (std::size_t j = i + 1; j < hashes.size() && distinct; ++j) distinct = hashes[i].first != hashes[j].first;
  }
  if (distinct) {
    std::string written = "{";
    for (std::size_t i = 0; i < hashes.size(); ++i) {
      if (i) written += ",\n";
      pf::appendFileHashMember(written, hashes[i].first, hashes[i].second);
    }
    written += "}";
    if (!utils::byte_text::validUtf8(written) || pf::parseFileHashes(written) != hashes) std::abort();
  }
  return 0;
}
