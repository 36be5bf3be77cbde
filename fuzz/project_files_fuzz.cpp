// Reads arbitrary bytes as workspace.json, bookmarks.json, a hash file and
// the journal of a step over many files. An accepted workspace or bookmark
// file must write back to a text that reads as the same values; so must the
// hashes read from a hash file, and an accepted journal. Whatever is written
// is well-formed UTF-8, whatever bytes the paths hold.
//
// The journal is then recovered for real, in a scratch project (a few
// scripts, the writer's temporary files beside them, a file outside the
// project): recovery may change only the files the journal names (a
// target, its temporary files, the NAME.new and NAME.old it keeps beside a
// target) and the project's .mirvel folder; anything else changed aborts.
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <string_view>

#include "config/file_hashes.h"
#include "config/file_transaction.h"
#include "config/project_files.h"
#include "utils/atomic_file.h"
#include "utils/byte_text.h"

namespace pf = config::project_files;
namespace fs = std::filesystem;

namespace {

// The scratch folder: "project" (the project) and "outside" beside it.
const std::string& scratch() {
  static const std::string folder = [] {
    std::string tmpl = (fs::temp_directory_path() / "mirvel-fuzz-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) std::abort();
    return fs::canonical(tmpl).string();
  }();
  return folder;
}

void put(const std::string& path, std::string_view bytes) {
  fs::create_directories(fs::path(path).parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// The same scratch project for every input: scripts, each with a new text
// and a kept old text of process 42 beside it (the names the corpus's
// journals use), a nested project, and a file outside.
void makeProject(const std::string& root) {
  std::error_code ec;
  fs::remove_all(scratch(), ec);
  put(root + "/.mirvel/project.json", "{\"name\": \"scratch\"}");
  unsigned counter = 0;
  for (const char* rel : {"a.qorl", "sub/b.qorl", "inner/c.qorl"}) {
    const std::string target = root + "/" + rel;
    put(target, "old " + std::string(rel) + "\n");
    put(utils::tempPathFor(target, 42, counter++), "new " + std::string(rel) + "\n");
    put(utils::tempPathFor(target, 42, counter++), "old " + std::string(rel) + "\n");
  }
  put(root + "/inner/.mirvel/project.json", "{\"name\": \"inner\"}");
  put(scratch() + "/outside/x.qorl", "outside\n");
  put(utils::tempPathFor(scratch() + "/outside/x.qorl", 42, 0), "new outside\n");
}

// Every file and folder below the scratch folder but the project's own
// .mirvel, with its bytes.
std::map<std::string, std::string> snapshot(const std::string& root) {
  std::map<std::string, std::string> out;
  for (auto it = fs::recursive_directory_iterator(scratch()); it != fs::recursive_directory_iterator(); ++it) {
    const std::string path = it->path().string();
    if (path == root + "/.mirvel") {
      it.disable_recursion_pending();
      continue;
    }
    const auto status = it->symlink_status();
    if (fs::is_symlink(status)) {
      out[path] = "<link " + fs::read_symlink(it->path()).string() + ">";
    } else if (fs::is_directory(status)) {
      out[path] = "<folder>";
    } else {
      std::ifstream in(path, std::ios::binary);
      out[path] = std::string(std::istreambuf_iterator<char>(in), {});
    }
  }
  return out;
}

void recoverInScratch(std::string_view text, const Result<config::Journal>& journal) {
  const std::string root = scratch() + "/project";
  makeProject(root);
  const auto before = snapshot(root);
  put(root + "/.mirvel/journal-7.json", text);
  (void)config::recoverUnfinishedSteps(root);
  const auto after = snapshot(root);
  // The paths the journal names, absolute.
  std::vector<std::string> named;
  if (journal) {
    for (const config::JournalEntry& e : journal->files) {
      const bool first = journal->version == 1;
      const std::string target = first ? e.target : root + "/" + e.target;
      const std::string folder = target.substr(0, target.rfind('/'));
      named.push_back(target);
      for (const std::string* temp : {&e.temp, &e.kept}) {
        if (!temp->empty()) named.push_back(first ? *temp : folder + "/" + *temp);
      }
    }
  }
  const auto allowed = [&](const std::string& path) {
    return std::any_of(named.begin(), named.end(), [&](const std::string& n) {
      return path == n || path.starts_with(n + ".new") || path.starts_with(n + ".old");
    });
  };
  for (const auto& [path, bytes] : before) {
    const auto it = after.find(path);
    if ((it == after.end() || it->second != bytes) && !allowed(path)) std::abort();
  }
  for (const auto& [path, bytes] : after) {
    if (!before.contains(path) && !allowed(path)) std::abort();
  }
}

}  // namespace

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

  const auto journal = config::parseJournal(text);
  if (journal) {
    // Written again (in the current format), it reads as the same entries.
    const std::string written = config::serializeJournal(*journal);
    auto again = config::parseJournal(written);
    if (!again || again->files.size() != journal->files.size() || again->what != journal->what ||
        again->pid != journal->pid || again->unreadable_entries != 0 || !utils::byte_text::validUtf8(written)) {
      std::abort();
    }
    for (std::size_t i = 0; i < journal->files.size(); ++i) {
      const auto& a = journal->files[i];
      const auto& b = again->files[i];
      if (a.target != b.target || a.temp != b.temp || a.kept != b.kept || a.hash != b.hash || a.size != b.size ||
          (a.old_known && (a.old_hash != b.old_hash || a.old_size != b.old_size))) {
        std::abort();
      }
    }
  }
  recoverInScratch(text, journal);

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
