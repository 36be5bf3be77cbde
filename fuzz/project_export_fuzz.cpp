// An export over a project never loses a translation whose line is still in
// one of the project's sources. The bytes build a project of three story
// files drawn from a pool of six line IDs (a line may sit in any file, in
// several, or in none: lines moved, copied and deleted), each with a CSV or
// none, whose rows, columns and cells are drawn from small pools, and pick
// which files are exported (one of them, as "Export CSV" does, or several,
// as "Export All" does). Bytes left over end up in a CSV as they are.
//
// After the export, every non-empty cell of a language column of an old
// CSV, in a row whose ID some source still has, must stand in some CSV of
// the project, in a row of that ID, under a column of the same name, with
// the same bytes. The sources are never written.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "locale/csv.h"
#include "locale/locale.h"

namespace {

using locale::Locale;

constexpr const char* kIds[] = {"AAAAAAAA-00000001", "AAAAAAAA-00000002", "AAAAAAAA-00000003",
                                "AAAAAAAA-00000004", "AAAAAAAA-00000005", "AAAAAAAA-00000006"};
constexpr std::size_t kIdCount = std::size(kIds);
constexpr const char* kColumns[] = {"fr", "de", "\"fr\"", "", "es"};
constexpr const char* kCells[] = {"\"\"", "\"x\"", "\"y\"\"q\"", "z", "\"a,b\"", "\"x\""};
constexpr std::size_t kFiles = 3;

class Bytes {
 public:
  Bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t next() { return at_ < size_ ? data_[at_++] : 0; }
  std::string_view rest() const { return {reinterpret_cast<const char*>(data_ + at_), size_ - at_}; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

std::string folder() {
  static const std::string dir = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "mirvel-export-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    return tmpl;
  }();
  return dir;
}

void write(const std::string& path, std::string_view text) {
  std::ofstream(path, std::ios::binary | std::ios::trunc).write(text.data(), static_cast<std::streamsize>(text.size()));
}

std::string read(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

using Cell = std::tuple<std::string, std::string, std::string>;  // ID, column name, cell as written

// Every non-empty cell of a language column in `text`, by the ID of its row,
// for the IDs `keep` accepts. A cell past the header's columns is named by
// its number.
template <class Keep>
void cellsOf(std::string_view text, Keep&& keep, std::set<Cell>& out) {
  locale::csv::RowReader rows(locale::csv::stripBom(text));
  std::string_view line;
  std::vector<locale::csv::Field> fields;
  if (!rows.next(line, fields)) return;
  std::vector<std::string> names;
  for (std::size_t c = 4; c < fields.size(); ++c) names.emplace_back(fields[c].text);
  while (rows.next(line, fields)) {
    if (fields.front().text.size() < 17) continue;
    const std::string id(fields.front().text.substr(0, 17));
    if (!keep(id)) continue;
    for (std::size_t c = 4; c < fields.size(); ++c) {
      if (fields[c].text.empty()) continue;
      const std::string name = c - 4 < names.size() ? names[c - 4] : "#" + std::to_string(c);
      out.emplace(id, name, std::string(fields[c].text));
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Bytes bytes(data, size);
  const std::string dir = folder();
  std::vector<std::string> sources;
  std::set<std::string> stamped;  // IDs the sources hold
  for (std::size_t f = 0; f < kFiles; ++f) {
    const std::string path = dir + "/s" + std::to_string(f) + ".qorl";
    sources.push_back(path);
    std::string text = "=== s" + std::to_string(f) + " {\n";
    const std::size_t lines = bytes.next() % 5;
    for (std::size_t l = 0; l < lines; ++l) {
      const std::uint8_t pick = bytes.next();
      if (pick % 16 == 15) {
        text += ":: \"unstamped\"\n";  // this file's export fails
        continue;
      }
      const char* id = kIds[pick % kIdCount];
      stamped.insert(id);
      text += (pick & 0x80 ? ":Bob: \"line " : ":: \"line ") + std::to_string(pick % 7) + "\" @" + id + "\n";
    }
    text += "}\n";
    write(path, text);
    const std::string csvPath = path + ".csv";
    const std::uint8_t shape = bytes.next();
    if (shape % 4 == 0) {
      std::filesystem::remove(csvPath);
      continue;
    }
    std::string csv = "\"id\",\"speaker\",\"raw\",\"en\"";
    const std::size_t columns = shape / 4 % 4;
    for (std::size_t c = 0; c < columns; ++c) csv += std::string(",") + kColumns[bytes.next() % std::size(kColumns)];
    csv += shape & 0x40 ? "\r\n" : "\n";
    const std::size_t rows = bytes.next() % 6;
    for (std::size_t r = 0; r < rows; ++r) {
      const std::uint8_t pick = bytes.next();
      csv += std::string("\"") + (pick % 8 < kIdCount ? kIds[pick % 8] : "ZZ") + "\",\"NONE\",\"t\",\"t\"";
      const std::size_t cells = columns + (pick & 0x80 ? 1 : 0) - (pick & 0x40 && columns > 0 ? 1 : 0);
      for (std::size_t c = 0; c < cells; ++c) csv += std::string(",") + kCells[bytes.next() % std::size(kCells)];
      csv += '\n';
    }
    if (shape & 0x80 && f == kFiles - 1) csv += bytes.rest();
    write(csvPath, csv);
  }
  std::vector<std::string> targets;
  const std::uint8_t which = bytes.next();
  for (std::size_t f = 0; f < kFiles; ++f) {
    if (which & (1u << f)) targets.push_back(sources[f]);
  }
  if (targets.empty()) targets.push_back(sources[which % kFiles]);

  std::vector<std::string> sourceTexts;
  std::set<Cell> before;
  for (const std::string& path : sources) {
    sourceTexts.push_back(read(path));
    cellsOf(read(path + ".csv"), [&](const std::string& id) { return stamped.count(id) != 0; }, before);
  }
  (void)Locale::exportCsvFiles(targets, sources);
  std::set<Cell> after;
  for (std::size_t f = 0; f < kFiles; ++f) {
    if (read(sources[f]) != sourceTexts[f]) std::abort();
    cellsOf(read(sources[f] + ".csv"), [](const std::string&) { return true; }, after);
  }
  for (const Cell& cell : before) {
    if (after.count(cell) == 0) std::abort();  // a translation lost
  }
  return 0;
}
