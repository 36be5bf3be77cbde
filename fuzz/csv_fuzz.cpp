// Localization CSV text from a translator is outside input. The first byte
// picks what the rest is:
//   even: an old CSV merged into the export of a fixed stamped source. The
//         export must succeed (or refuse an empty text), and exporting again
//         against its own output must give that output back. When the
//         problem finder finds nothing in the old CSV, every translation of
//         a row whose line is in the source comes out in that line's row, in
//         its column, with the same bytes.
//   odd:  two CSV texts (split at the first 0xFF byte) beside the two files of
//         a fixed story, through generation. Every compiled file's entries
//         must lie inside its text block, and the sizes must add up.
// Either way the one-pass row reader must read the text as the line reader
// and the field splitter do.
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "locale/locale.h"
#include "module/module.h"

namespace {

using locale::Locale;

constexpr std::string_view kSource =
    "=== a @AAAAAAAA-00000001 {\n"
    ":Bob: \"Hello \\\"you\\\" {name}\" #t @AAAAAAAA-00000002\n"
    "fork @AAAAAAAA-00000003 {\n"
    "~ \"Go\" @AAAAAAAA-00000004 {\n"
    ":: \"Gone\" @AAAAAAAA-00000005\n"
    "}\n"
    "}\n"
    ":Mara: sure @AAAAAAAA-00000006\n"
    "}\n";

struct Fixture {
  std::unique_ptr<module::Module> module;
  module::File* file = nullptr;
  std::string dir;

  Fixture() {
    module = module::Module::initWithoutRoot();
    file = *module->addFileAtPath("");
    file->setSource(kSource);
    if (!file->buildTree()) std::abort();
    std::string tmpl = (std::filesystem::temp_directory_path() / "mirvel-csv-fuzz-XXXXXX").string();
    if (::mkdtemp(tmpl.data()) == nullptr) std::abort();
    dir = tmpl;
    write(dir + "/main.qorl", "include \"part.qorl\"\n" + std::string(kSource));
    write(dir + "/part.qorl", ":: \"Part\" @AAAAAAAA-00000007\n");
    std::filesystem::create_directories(dir + "/out");
  }
  ~Fixture() {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  }
  static void write(const std::string& path, std::string_view bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
};

std::uint32_t u32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(s[at + static_cast<std::size_t>(i)]);
  return v;
}

void checkCompiled(const std::string& bytes) {
  if (bytes.size() < locale::kLocaleHeaderBytes || bytes.substr(0, 4) != locale::kLocaleMagic) std::abort();
  const std::uint32_t n = u32(bytes, 6);
  const std::size_t block = locale::kLocaleHeaderBytes + locale::kLocaleEntryBytes * n;
  if (block > bytes.size()) std::abort();
  std::uint64_t expected = 0;
  for (std::uint32_t i = 0; i < n; ++i) {
    const std::size_t e = locale::kLocaleHeaderBytes + locale::kLocaleEntryBytes * i;
    const std::uint64_t offset = u32(bytes, e + 17);
    const std::uint64_t length = u32(bytes, e + 21);
    if (offset != expected || length == 0 || block + offset + length > bytes.size()) std::abort();
    expected += length;
  }
  if (block + expected != bytes.size()) std::abort();
}

// The one-pass row reader gives exactly the lines and fields of the line
// reader followed by the field splitter.
void checkRowReader(std::string_view text) {
  using locale::csv::Field;
  locale::csv::LineReader lines(text);
  locale::csv::RowReader rows(text);
  std::string_view line;
  std::string_view row;
  std::vector<Field> expected;
  std::vector<Field> fields;
  while (lines.next(line)) {
    if (!rows.next(row, fields) || row.data() != line.data() || row.size() != line.size()) std::abort();
    expected.clear();
    locale::csv::splitFields(line, expected);
    if (fields.size() != expected.size()) std::abort();
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const Field& a = fields[i];
      const Field& b = expected[i];
      if (a.text.data() != b.text.data() || a.text.size() != b.text.size() || a.quoted != b.quoted ||
          a.as_written != b.as_written)
        std::abort();
    }
  }
  if (rows.next(row, fields)) std::abort();
}

// The source's localizable line IDs (kSource).
bool inSource(std::string_view id) {
  for (const char* known : {"AAAAAAAA-00000002", "AAAAAAAA-00000004", "AAAAAAAA-00000005", "AAAAAAAA-00000006"}) {
    if (id == known) return true;
  }
  return false;
}

// The extra values (fields 5 and later) of every data row whose first field
// starts with a source ID, by that ID; the last row of an ID wins.
std::vector<std::pair<std::string, std::vector<std::string>>> extraValues(std::string_view text) {
  std::vector<std::pair<std::string, std::vector<std::string>>> out;
  locale::csv::RowReader rows(locale::csv::stripBom(text));
  std::string_view row;
  std::vector<locale::csv::Field> fields;
  bool header = true;
  while (rows.next(row, fields)) {
    if (header) {
      header = false;
      continue;
    }
    if (fields.empty() || fields[0].text.size() < 17 || !inSource(fields[0].text.substr(0, 17))) continue;
    std::vector<std::string> values;
    for (std::size_t i = 4; i < fields.size(); ++i) values.emplace_back(fields[i].text);
    const std::string id(fields[0].text.substr(0, 17));
    std::erase_if(out, [&](const auto& e) { return e.first == id; });
    out.emplace_back(id, std::move(values));
  }
  return out;
}

// No translation of a problem-free old CSV is lost, merged or moved.
void checkNothingLost(std::string_view old, std::string_view out) {
  const auto before = extraValues(old);
  const auto after = extraValues(out);
  for (const auto& [id, values] : before) {
    const auto it = std::find_if(after.begin(), after.end(), [&](const auto& e) { return e.first == id; });
    if (it == after.end() || it->second.size() < values.size()) std::abort();
    for (std::size_t i = 0; i < it->second.size(); ++i) {
      if (it->second[i] != (i < values.size() ? values[i] : std::string())) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static Fixture fixture;
  if (size == 0) return 0;
  const std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
  checkRowReader(input);
  if ((data[0] & 1) == 0) {
    std::string out;
    auto r = Locale::exportTree(fixture.file->statements, out, input);
    if (!r) {
      if (r.error() != Error::InvalidCsv) std::abort();
      return 0;
    }
    std::string again;
    if (!Locale::exportTree(fixture.file->statements, again, out) || again != out) std::abort();
    if (locale::csv::findProblems(input).empty()) checkNothingLost(input, out);
    return 0;
  }
  const std::size_t cut = input.find('\xFF');
  Fixture::write(fixture.dir + "/main.qorl.csv", input.substr(0, cut));
  std::filesystem::remove(fixture.dir + "/part.qorl.csv");
  if (cut != std::string_view::npos) Fixture::write(fixture.dir + "/part.qorl.csv", input.substr(cut + 1));
  for (const auto& e : std::filesystem::directory_iterator(fixture.dir + "/out")) std::filesystem::remove_all(e.path());
  std::ostringstream errors;
  auto r = Locale::generateFromModuleWithIo(fixture.dir + "/main.qorl", fixture.dir + "/out", errors);
  if (!r) return 0;
  for (const auto& e : std::filesystem::directory_iterator(fixture.dir + "/out")) {
    std::ifstream in(e.path(), std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    checkCompiled(ss.str());
  }
  return 0;
}
