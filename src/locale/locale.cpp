#include "locale/locale.h"

#include <sys/stat.h>

#include <cstdlib>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <memory_resource>
#include <span>
#include <limits>
#include <memory>
#include <ostream>

#include "config/file_transaction.h"
#include "config/files.h"
#include "locale/duplicates.h"
#include "locale/id_table.h"
#include "frontend/text_template.h"
#include "module/module.h"
#include "module/path.h"
#include "stamp/stamp.h"
#include "utils/atomic_file.h"
#include "utils/file_limits.h"

namespace locale {

using namespace frontend::ast;
using stamp::Marker;
using stamp::markerOf;

namespace {

constexpr std::size_t kIdBytes = UUID::kLength;

// A module holding one file loaded from disk, with its tree built.
struct LoadedFile {
  std::unique_ptr<module::Module> module;
  module::File* file = nullptr;
};

// Module::init wants a directory part; "x.qorl" means "./x.qorl".
std::string withDirectory(std::string_view path) {
  if (path.find('/') == std::string_view::npos) return "./" + std::string(path);
  return std::string(path);
}

Result<LoadedFile> loadFile(std::string_view path, Error noTree) {
  auto m = module::Module::init(withDirectory(path));
  if (!m) return std::unexpected(m.error());
  module::File* f = (*m)->main_file;
  if (f == nullptr) return std::unexpected(Error::FileSourceNotLoaded);
  if (auto r = f->loadSource(); !r) return std::unexpected(r.error());
  if (!f->source) return std::unexpected(Error::FileSourceNotLoaded);
  // Only this file's own lines count, so its includes need not be loaded
  // (checking them against a table that holds only this file would refuse
  // every story that includes another).
  if (auto r = f->buildTree(/*checkIncludes=*/false); !r) return std::unexpected(r.error());
  if (!f->tree_built) return std::unexpected(noTree);
  return LoadedFile{std::move(*m), f};
}

// The content string of a dialogue line or choice.
const StringLiteralExpression* contentOf(const Statement& s) {
  if (const auto* d = s.getIf<DialogueStatement>()) return d->content->getIf<StringLiteralExpression>();
  if (const auto* c = s.getIf<ChoiceStatement>()) return c->content.getIf<StringLiteralExpression>();
  return nullptr;
}

char* put(char* out, std::string_view text) {
  std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// Writes one CSV row's first four columns (no line feed), checking the room
// once for the whole row.
void writeRowStart(std::string& out, const Statement& s, const UUID& id) {
  std::string_view speaker = "CHOICE";
  if (const auto* d = s.getIf<DialogueStatement>()) speaker = d->speaker ? *d->speaker : std::string_view("NONE");
  const StringLiteralExpression* content = contentOf(s);
  const std::string_view raw = content ? content->raw_text : std::string_view();
  const std::string_view tmpl = content ? content->template_text : std::string_view();
  const std::size_t at = out.size();
  const std::size_t most = kIdBytes + speaker.size() + 2 * (raw.size() + tmpl.size()) + 16;
  out.resize_and_overwrite(at + most, [&](char* p, std::size_t) {
    char* w = p + at;
    *w++ = '"';
    w = put(w, id.view());
    w = put(w, "\",\"");
    w = put(w, speaker);
    w = put(w, "\",");
    w = csv::putQuoted(w, raw);
    *w++ = ',';
    w = csv::putQuoted(w, tmpl);
    return static_cast<std::size_t>(w - p);
  });
}

// The row key of a CSV line: the ID in the first 17 bytes of its first field
// (nil when they are not an ID); none when the field is shorter.
std::optional<UUID> rowKey(const csv::Field& first) {
  if (first.text.size() < kIdBytes) return std::nullopt;
  return UUID::fromString(first.text.substr(0, kIdBytes));
}

std::string fullPath(const module::Module& m, const module::File& f) {
  if (m.root_path.empty()) return std::string(f.path);
  return module::path::resolve(m.root_path, f.path);
}

std::string_view trimSpaces(std::string_view s) {
  while (!s.empty() && s.front() == ' ') s.remove_prefix(1);
  while (!s.empty() && s.back() == ' ') s.remove_suffix(1);
  return s;
}

// Language names become part of a file name: no folder separator, no control bytes.
bool safeLanguageName(std::string_view name) {
  return std::none_of(name.begin(), name.end(),
                      [](char c) { return c == '/' || static_cast<unsigned char>(c) < 0x20; });
}

// Calls `added(statement)` for each dialogue line and choice whose valid ID
// is not yet in `ids`, adding it (so the ID's number is the one it gets).
template <class Added>
void addLineIds(Slice<Statement> statements, IdIndex& ids, Added&& added) {
  auto leaf = [&](const Statement& s) -> Result<void> {
    const Marker marker = markerOf(s);
    if (!marker.valid()) return {};
    bool isNew = false;
    (void)ids.add(IdKey::of(marker.id), isNew);
    if (isNew) added(s);
    return {};
  };
  (void)Locale::walkLocalizable(statements, leaf);
}

// The "raw" column of a header (field 3 when no field is named so).
std::size_t rawColumnOf(const std::vector<csv::Field>& header) {
  for (std::size_t c = 0; c < header.size(); ++c) {
    if (trimSpaces(header[c].text) == "raw") return c;
  }
  return 2;
}

}  // namespace

// --- Stamping and counting ------------------------------------------------------

Result<void> Locale::LocalizeContext::onLeaf(const Statement& s) {
  const Marker marker = markerOf(s);
  const auto copyTo = [this](std::size_t offset) {
    offset = std::min(offset, source.size());
    if (offset > copied) {
      output.append(source.substr(copied, offset - copied));
      copied = offset;
    }
  };
  if (marker.valid()) {
    // A copy of an ID another line keeps: a fresh ID in the old one's place
    // (a valid marker already stands before a blank or a line end).
    if (!std::binary_search(renew.begin(), renew.end(), marker.token->start)) return {};
    copyTo(marker.token->start);
    output += '@';
    output += UUID::make().view();
    copied = std::min<std::size_t>(marker.token->end, source.size());
    ++renewed;
    return {};
  }
  // Boughs and forks are walked for renewal only.
  if (!s.getIf<DialogueStatement>() && !s.getIf<ChoiceStatement>()) return {};
  if (marker.token) {
    // The writer's text: kept as it stands, and named.
    if (auto m = stamp::invalidMarkerOf(s, source)) invalid.push_back(std::move(*m));
    return {};
  }
  copyTo(stamp::insertionPoint(s, source));
  output += " @";
  output += UUID::make().view();
  if (stamp::needsBlankAfter(source, copied)) output += ' ';
  return {};
}

Result<std::string> Locale::localizeTree(std::string_view source, Slice<Statement> statements,
                                         std::vector<stamp::InvalidMarker>* invalid,
                                         std::span<const std::uint32_t> renew) {
  LocalizeContext context{source, {}, 0, {}, renew, 0};
  context.output.reserve(source.size() + source.size() / 8);
  auto leaf = [&context](const Statement& s) { return context.onLeaf(s); };
  const auto leaves = renew.empty() ? stamp::Leaves::localizable : stamp::Leaves::stampable;
  if (auto r = stamp::walk(statements, leaves, leaf); !r) return std::unexpected(r.error());
  if (context.copied < source.size()) context.output.append(source.substr(context.copied));
  if (invalid) *invalid = std::move(context.invalid);
  return std::move(context.output);
}

Result<std::string> Locale::validateFileAtPath(const std::string& path, std::vector<stamp::InvalidMarker>* invalid,
                                               std::span<const std::uint32_t> renew) {
  auto loaded = loadFile(path, Error::FileTreeNotLoaded);
  if (!loaded) return std::unexpected(loaded.error());
  return localizeTree(*loaded->file->source, loaded->file->statements, invalid, renew);
}

Result<std::string> Locale::validateText(std::string_view text, std::vector<stamp::InvalidMarker>* invalid,
                                         std::span<const std::uint32_t> renew) {
  auto m = module::Module::initWithoutRoot();
  auto file = m->addFileAtPath("");
  if (!file) return std::unexpected(file.error());
  (*file)->setSource(text);
  if (auto r = (*file)->buildTree(/*checkIncludes=*/false); !r) return std::unexpected(r.error());
  if (!(*file)->tree_built || !(*file)->source) return std::unexpected(Error::FileTreeNotLoaded);
  return localizeTree(*(*file)->source, (*file)->statements, invalid, renew);
}

std::size_t Locale::countMissingIds(Slice<Statement> statements) {
  std::size_t missing = 0;
  auto leaf = [&missing](const Statement& s) -> Result<void> {
    if (!markerOf(s).valid()) ++missing;
    return {};
  };
  (void)walkLocalizable(statements, leaf);
  return missing;
}

bool Locale::cellReads(std::string_view cell, std::string_view text) noexcept {
  // Doubled quotes in the cell stand for one quote of the text.
  std::size_t i = 0;
  std::size_t j = 0;
  while (i < cell.size()) {
    if (j >= text.size() || cell[i] != text[j]) return false;
    if (cell[i] == '"' && i + 1 < cell.size() && cell[i + 1] == '"') ++i;
    ++i;
    ++j;
  }
  return j == text.size();
}

std::vector<Locale::ChangedLine> Locale::changedLines(Slice<Statement> statements, std::string_view csvText) {
  IdIndex ids;
  std::vector<std::string_view> texts;  // by ID number: the line's raw text
  addLineIds(statements, ids, [&](const Statement& s) {
    const StringLiteralExpression* content = contentOf(s);
    texts.push_back(content ? content->raw_text : std::string_view());
  });
  std::vector<ChangedLine> out;
  csv::RowReader rows(csv::stripBom(csvText));
  std::string_view line;
  std::vector<csv::Field> fields;
  if (!rows.next(line, fields)) return out;
  const std::size_t rawColumn = rawColumnOf(fields);
  while (rows.next(line, fields)) {
    const auto key = rowKey(fields.front());
    if (!key || key->isNil()) continue;
    const std::uint32_t n = ids.find(IdKey::of(*key));
    if (n == IdIndex::kNone) continue;
    const std::string_view cell = rawColumn < fields.size() ? fields[rawColumn].text : std::string_view();
    if (cellReads(cell, texts[n])) continue;
    out.push_back({*key, unescapeCell(cell), std::string(texts[n])});
  }
  return out;
}

std::vector<std::optional<std::string_view>> Locale::rawCells(std::string_view csvText, const IdIndex& ids) {
  std::vector<std::optional<std::string_view>> out(ids.size());
  csv::RowReader rows(csv::stripBom(csvText));
  std::string_view line;
  std::vector<csv::Field> fields;
  if (!rows.next(line, fields)) return out;
  const std::size_t rawColumn = rawColumnOf(fields);
  while (rows.next(line, fields)) {
    const auto key = rowKey(fields.front());
    if (!key || key->isNil()) continue;
    const std::uint32_t n = ids.find(IdKey::of(*key));
    if (n == IdIndex::kNone) continue;
    out[n] = rawColumn < fields.size() ? fields[rawColumn].text : std::string_view();
  }
  return out;
}

// --- CSV export and merge ---------------------------------------------------------

void Locale::writeCsvField(std::string& out, std::string_view text) {
  out += '"';
  for (std::size_t q; (q = text.find('"')) != std::string_view::npos;) {
    out.append(text.substr(0, q + 1));
    out += '"';
    text.remove_prefix(q + 1);
  }
  out.append(text);
  out += '"';
}

Result<Locale::CsvIndex> Locale::CsvIndex::read(std::string_view oldText) {
  const std::string_view text = csv::stripBom(oldText);
  if (text.empty()) return std::unexpected(Error::InvalidCsv);
  CsvIndex index;
  csv::RowReader rows(text);
  std::string_view line;
  std::vector<csv::Field> fields;
  if (rows.next(line, fields) && fields.size() > 4) index.columns.assign(fields.begin() + 4, fields.end());
  const std::size_t expectedRows = text.size() / 64 + 16;
  index.ids = IdIndex(expectedRows);
  index.rows.reserve(expectedRows);
  while (rows.next(line, fields)) {
    const auto key = rowKey(fields.front());
    if (!key || key->isNil()) continue;
    bool added = false;
    const std::uint32_t n = index.ids.add(IdKey::of(*key), added);
    if (added) index.rows.emplace_back();
    Row& row = index.rows[n];
    row = Row{};
    if (fields.size() <= 4) continue;
    // Fields 2 to 4 are the export's own; the rest are carried over.
    const auto extra = std::span<const csv::Field>(fields).subspan(4);
    row.count = static_cast<std::uint32_t>(extra.size());
    const bool verbatim = std::all_of(extra.begin(), extra.end(), [](const csv::Field& f) { return f.as_written; });
    // A field kept as written is quoted: the comma before field 5 is just
    // before its opening quote.
    const char* const from = extra.front().text.data() - 2;
    if (verbatim && from >= line.data() && *from == ',') {
      row.verbatim = line.substr(static_cast<std::size_t>(from - line.data()));
    } else {
      row.first = static_cast<std::uint32_t>(index.values.size());
      index.values.insert(index.values.end(), extra.begin(), extra.end());
    }
  }
  return index;
}

void Locale::CsvIndex::appendValues(std::string& out, const Row& row) const {
  if (!row.verbatim.empty()) {
    out += row.verbatim;
    return;
  }
  for (std::uint32_t i = 0; i < row.count; ++i) {
    out += ',';
    csv::appendQuoted(out, values[row.first + i]);
  }
}

namespace {

// The rows of `statements` after the header, the old CSV's columns carried
// over from `index` when there is one.
Result<void> exportRows(Slice<Statement> statements, std::string& out, const Locale::CsvIndex* index,
                        std::size_t oldBytes) {
  out.reserve(out.size() + oldBytes + 64 * 1024);
  out += "\"id\",\"speaker\",\"raw\",\"en\"";
  if (index) {
    for (const csv::Field& name : index->columns) {
      out += ',';
      csv::appendQuoted(out, name);
    }
  }
  out += '\n';
  IdIndex written;
  auto leaf = [&](const Statement& s) -> Result<void> {
    const Marker marker = markerOf(s);
    if (!marker.valid()) return std::unexpected(Error::MissingStamp);
    // One ID, one row: a copied line needs an ID of its own first.
    bool added = false;
    (void)written.add(IdKey::of(marker.id), added);
    if (!added) return std::unexpected(Error::DuplicateLineId);
    writeRowStart(out, s, marker.id);
    if (index) {
      std::size_t written = 0;
      if (const Locale::CsvIndex::Row* row = index->find(marker.id)) {
        index->appendValues(out, *row);
        written = row->count;
      }
      for (; written < index->columns.size(); ++written) out += ",\"\"";
    }
    out += '\n';
    return {};
  };
  return Locale::walkLocalizable(statements, leaf);
}

Result<Locale::CsvIndex> readIndex(std::string_view oldCsv) noexcept {
  try {
    return Locale::CsvIndex::read(oldCsv);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
}

}  // namespace

Result<void> Locale::exportTree(Slice<Statement> statements, std::string& out, std::optional<std::string_view> oldCsv) {
  if (!oldCsv) return exportRows(statements, out, nullptr, 0);
  auto index = readIndex(*oldCsv);
  if (!index) return std::unexpected(index.error());
  return exportRows(statements, out, &*index, oldCsv->size());
}

Result<void> Locale::exportFileAtPathWithMerge(const std::string& path, std::string& out,
                                              std::optional<std::string_view> oldCsv) {
  // A large old CSV is indexed on a second thread while the file parses
  // (for a small one, starting the thread costs more than it saves).
  std::optional<Result<CsvIndex>> index;
  std::jthread indexer;
  if (oldCsv && oldCsv->size() >= 64 * 1024) {
    try {
      indexer = std::jthread([&index, text = *oldCsv] { index = readIndex(text); });
    } catch (const std::system_error&) {
      // No second thread: indexed below.
    }
  }
  auto loaded = loadFile(path, Error::NotInitialized);
  if (indexer.joinable()) {
    indexer.join();
  } else if (oldCsv) {
    index = readIndex(*oldCsv);
  }
  if (!loaded) return std::unexpected(loaded.error());
  if (!index) return exportRows(loaded->file->statements, out, nullptr, 0);
  if (!*index) return std::unexpected(index->error());
  return exportRows(loaded->file->statements, out, &**index, oldCsv->size());
}

Result<void> Locale::exportCsvFile(const std::string& sourcePath, CsvExportStep* failedAt,
                                   std::vector<csv::Problem>* problems,
                                   const std::vector<std::string>& projectSources) {
  std::vector<CsvExportOutcome> outcomes = exportCsvFiles({sourcePath}, projectSources);
  CsvExportOutcome& outcome = outcomes.front();
  if (!outcome.result) {
    if (failedAt) *failedAt = outcome.step;
    if (problems && outcome.step == CsvExportStep::check_old) *problems = std::move(outcome.problems);
  }
  return outcome.result;
}

void Locale::CsvIndex::valuesOf(const Row& row, std::vector<csv::Field>& out) const {
  out.clear();
  if (!row.verbatim.empty()) {
    // The comma before field 5, then the fields as they stand.
    csv::splitFields(row.verbatim.substr(1), out);
    return;
  }
  out.assign(values.begin() + row.first, values.begin() + row.first + row.count);
}

namespace {

// The old CSV of one story source of the project, read before any export
// writes. Views into `text` stay valid: a ProjectCsv is never moved.
struct ProjectCsv {
  std::string source;    // as the caller named it
  std::string identity;  // its real path, to tell one file named two ways
  std::string csv_path;
  std::optional<std::string> text;  // the CSV, when there is one
  std::optional<Error> read_error;  // it is there but cannot be read
  std::vector<csv::Problem> problems;
  std::optional<Locale::CsvIndex> index;  // read when there are no problems
  bool ragged = false;  // a row has more values than the header has columns

  // The extra column named `name` (numbered from 0 after "en"), when there is one.
  std::optional<std::size_t> column(std::string_view name) const {
    if (!index) return std::nullopt;
    for (std::size_t c = 0; c < index->columns.size(); ++c) {
      if (index->columns[c].text == name) return c;
    }
    return std::nullopt;
  }
  // The row of `key` in `idx`'s values, or an empty field.
  static csv::Field cell(const Locale::CsvIndex& idx, IdKey key, std::size_t column,
                         std::vector<csv::Field>& scratch) {
    const Locale::CsvIndex::Row* row = idx.find(key);
    if (!row) return {};
    idx.valuesOf(*row, scratch);
    return column < scratch.size() ? scratch[column] : csv::Field{};
  }
};

std::string identityOf(const std::string& path) {
  if (char* real = ::realpath(path.c_str(), nullptr)) {
    std::string out(real);
    std::free(real);
    return out;
  }
  return path;
}

// One target's CSV built in memory.
struct BuiltCsv {
  std::string text;
  std::vector<csv::Field> columns;  // its extra columns
  IdIndex own_ids;                  // IDs of its source's lines
  std::optional<Locale::CsvIndex> index;  // over `text`, for the other files' check
  std::string kept;  // rows that left its source, written after `text`
};

// The project's CSVs by ID: for each ID, the numbers of the CSVs (without
// problems) that have a row for it, in project order.
struct Holders {
  IdIndex ids;
  std::vector<std::vector<std::uint32_t>> csvs;

  void add(IdKey key, std::uint32_t csv) {
    bool added = false;
    const std::uint32_t n = ids.add(key, added);
    if (added) csvs.emplace_back();
    csvs[n].push_back(csv);
  }
  const std::vector<std::uint32_t>* of(IdKey key) const {
    const std::uint32_t n = ids.find(key);
    return n == IdIndex::kNone ? nullptr : &csvs[n];
  }
};

// The rows of one target: its own lines, translations from its own old CSV
// and otherwise from the project's other CSVs (see exportCsvFiles).
Result<void> buildCsv(Slice<Statement> statements, const std::vector<std::unique_ptr<ProjectCsv>>& project,
                      std::size_t self, const Holders& holders, BuiltCsv& built) {
  const ProjectCsv& own = *project[self];
  const Locale::CsvIndex* ownIndex = own.index ? &*own.index : nullptr;
  if (ownIndex) built.columns = ownIndex->columns;
  std::vector<csv::Field> scratch;
  // A non-empty cell of column `name` for `key` in another CSV.
  const auto elsewhere = [&](IdKey key, std::string_view name) -> csv::Field {
    if (const auto* list = holders.of(key)) {
      for (const std::uint32_t k : *list) {
        if (k == self) continue;
        const auto column = project[k]->column(name);
        if (!column) continue;
        csv::Field f = ProjectCsv::cell(*project[k]->index, key, *column, scratch);
        if (!f.text.empty()) return f;
      }
    }
    return {};
  };
  // First the columns: the file's own, then those of other CSVs that hold a
  // translation of one of its lines (not when a row of its own has more
  // values than columns: a new column would meet them).
  std::vector<IdKey> keys;
  {
    auto leaf = [&](const Statement& s) -> Result<void> {
      const Marker marker = markerOf(s);
      if (!marker.valid()) return std::unexpected(Error::MissingStamp);
      keys.push_back(IdKey::of(marker.id));
      bool added = false;
      (void)built.own_ids.add(keys.back(), added);
      // One ID, one row: a copied line needs an ID of its own first.
      if (!added) return std::unexpected(Error::DuplicateLineId);
      return {};
    };
    if (auto r = Locale::walkLocalizable(statements, leaf); !r) return r;
  }
  if (!own.ragged) {
    for (const IdKey& key : keys) {
      const auto* list = holders.of(key);
      if (!list) continue;
      for (const std::uint32_t k : *list) {
        if (k == self) continue;
        const Locale::CsvIndex& other = *project[k]->index;
        const Locale::CsvIndex::Row* row = other.find(key);
        other.valuesOf(*row, scratch);
        for (std::size_t c = 0; c < other.columns.size() && c < scratch.size(); ++c) {
          if (scratch[c].text.empty()) continue;
          const std::string_view name = other.columns[c].text;
          if (std::none_of(built.columns.begin(), built.columns.end(),
                           [name](const csv::Field& f) { return f.text == name; })) {
            built.columns.push_back(other.columns[c]);
          }
        }
      }
    }
  }

  std::string& out = built.text;
  out.reserve((own.text ? own.text->size() : 0) + 64 * 1024);
  out += "\"id\",\"speaker\",\"raw\",\"en\"";
  for (const csv::Field& name : built.columns) {
    out += ',';
    csv::appendQuoted(out, name);
  }
  out += '\n';
  std::vector<csv::Field> mine;
  std::size_t next = 0;
  auto leaf = [&](const Statement& s) -> Result<void> {
    const Marker marker = markerOf(s);
    const IdKey key = keys[next++];
    writeRowStart(out, s, marker.id);
    mine.clear();
    if (ownIndex) {
      if (const Locale::CsvIndex::Row* row = ownIndex->find(key)) ownIndex->valuesOf(*row, mine);
    }
    for (std::size_t c = 0; c < built.columns.size(); ++c) {
      csv::Field cell = c < mine.size() ? mine[c] : csv::Field{};
      if (cell.text.empty()) {
        if (const csv::Field found = elsewhere(key, built.columns[c].text); !found.text.empty()) cell = found;
      }
      out += ',';
      csv::appendQuoted(out, cell);
    }
    // A row of its own with more values than columns brings all of them.
    for (std::size_t c = built.columns.size(); c < mine.size(); ++c) {
      out += ',';
      csv::appendQuoted(out, mine[c]);
    }
    out += '\n';
    return {};
  };
  return Locale::walkLocalizable(statements, leaf);
}

// Appends to `built` the rows of the target's old CSV whose lines left its
// source but whose translations would be lost without them: a non-empty cell
// of the row is not, with the same text, in the row of that ID in another
// file's CSV as it will stand (an exported file's own rows, or another file's
// old CSV). Whether the line is still in a project source does not matter: a
// deleted line may come back with its ID.
void keepDepartingRows(const std::vector<std::unique_ptr<ProjectCsv>>& project, std::size_t self,
                       const std::vector<std::optional<BuiltCsv>>& built,
                       const Holders& holders, BuiltCsv& target) {
  const ProjectCsv& own = *project[self];
  if (!own.index) return;
  const std::vector<csv::Field>& names = own.index->columns;
  std::vector<csv::Field> scratch;
  const auto heldElsewhere = [&](IdKey key, std::string_view name, std::string_view text) {
    // Where it will stand: the new CSVs of the exported files...
    for (std::size_t k = 0; k < built.size(); ++k) {
      if (k == self || !built[k] || built[k]->own_ids.find(key) == IdIndex::kNone) continue;
      const Locale::CsvIndex& idx = *built[k]->index;
      for (std::size_t c = 0; c < idx.columns.size(); ++c) {
        if (idx.columns[c].text == name && ProjectCsv::cell(idx, key, c, scratch).text == text) return true;
      }
    }
    // ...and the old CSVs of the files not written now.
    if (const auto* list = holders.of(key)) {
      for (const std::uint32_t k : *list) {
        if (k == self || (k < built.size() && built[k])) continue;
        const auto column = project[k]->column(name);
        if (column && ProjectCsv::cell(*project[k]->index, key, *column, scratch).text == text) return true;
      }
    }
    return false;
  };
  csv::RowReader rows(csv::stripBom(*own.text));
  std::string_view line;
  std::vector<csv::Field> fields;
  if (!rows.next(line, fields)) return;
  while (rows.next(line, fields)) {
    const auto key = rowKey(fields.front());
    if (!key || key->isNil()) continue;
    const IdKey k = IdKey::of(*key);
    // A line gone from every source keeps its row too while it holds a
    // translation: deleted by mistake and put back, it finds them here.
    if (target.own_ids.find(k) != IdIndex::kNone) continue;
    bool lost = false;
    for (std::size_t c = 4; c < fields.size() && !lost; ++c) {
      if (fields[c].text.empty()) continue;
      lost = c - 4 >= names.size() || !heldElsewhere(k, names[c - 4].text, fields[c].text);
    }
    if (!lost) continue;
    std::string& out = target.kept;
    for (std::size_t c = 0; c < fields.size(); ++c) {
      if (c != 0) out += ',';
      csv::appendQuoted(out, fields[c]);
    }
    for (std::size_t c = fields.size(); c < 4 + target.columns.size(); ++c) out += ",\"\"";
    out += '\n';
  }
}

}  // namespace

std::vector<Locale::CsvExportOutcome> Locale::exportCsvFiles(const std::vector<std::string>& targets,
                                                             const std::vector<std::string>& projectSources,
                                                             config::FileTransaction* step) {
  // Every source once, the targets among them.
  std::vector<std::unique_ptr<ProjectCsv>> project;
  const auto numberOf = [&project](const std::string& path) -> std::size_t {
    const std::string identity = identityOf(path);
    for (std::size_t i = 0; i < project.size(); ++i) {
      if (project[i]->identity == identity) return i;
    }
    auto csv = std::make_unique<ProjectCsv>();
    csv->source = path;
    csv->identity = identity;
    csv->csv_path = formatCsvPath(path);
    project.push_back(std::move(csv));
    return project.size() - 1;
  };
  std::vector<std::size_t> targetNumbers;
  for (const std::string& path : targets) targetNumbers.push_back(numberOf(path));
  for (const std::string& path : projectSources) (void)numberOf(path);

  // Read everything before anything is written.
  Holders holders;
  for (std::size_t i = 0; i < project.size(); ++i) {
    ProjectCsv& p = *project[i];
    if (auto read = config::files::readFile(p.csv_path, utils::file_limits::kLocaleCsvBytes)) {
      p.text = std::move(*read);
    } else if (read.error() != Error::FileNotFound) {
      // An old file we cannot read is never replaced: its columns would be lost.
      p.read_error = read.error();
      continue;
    }
    if (!p.text) continue;
    p.problems = csv::findProblems(*p.text);
    for (csv::Problem& problem : p.problems) problem.path = p.csv_path;
    if (!p.problems.empty()) continue;
    auto index = readIndex(*p.text);
    if (!index) continue;  // only a byte-order mark: nothing to carry over
    p.index = std::move(*index);
    for (std::uint32_t n = 0; n < p.index->ids.size(); ++n) {
      holders.add(p.index->ids.key(n), static_cast<std::uint32_t>(i));
      p.ragged = p.ragged || p.index->rows[n].count > p.index->columns.size();
    }
  }

  // A line that carries an ID another line of the project keeps (in
  // another file too) would put that ID on a second row: such a file is not
  // exported until its copies have IDs of their own. Which line keeps it is
  // judged by the old CSVs just read.
  std::vector<std::string> sources;
  for (const auto& p : project) sources.push_back(p->source);
  const auto oldCsvOf = [&project](const std::string& path) -> std::optional<std::string> {
    for (const auto& p : project) {
      if (p->source == path) return p->text;
    }
    return std::nullopt;
  };
  const std::vector<DuplicateId> duplicates = findDuplicateIds(readProjectTexts(sources), oldCsvOf);

  std::vector<CsvExportOutcome> outcomes(targets.size());
  std::vector<std::optional<BuiltCsv>> built(project.size());
  for (std::size_t t = 0; t < targets.size(); ++t) {
    CsvExportOutcome& outcome = outcomes[t];
    const std::size_t self = targetNumbers[t];
    const ProjectCsv& p = *project[self];
    const auto fail = [&outcome](CsvExportStep step, Error e) {
      outcome.step = step;
      outcome.result = std::unexpected(e);
    };
    if (p.read_error) {
      fail(CsvExportStep::read_old, *p.read_error);
      continue;
    }
    if (!p.problems.empty()) {
      outcome.problems = p.problems;
      fail(CsvExportStep::check_old, Error::InvalidCsv);
      continue;
    }
    if (p.text && !p.index) {
      fail(CsvExportStep::export_rows, Error::InvalidCsv);
      continue;
    }
    if (!copiesToRenewIn(duplicates, p.source).empty()) {
      fail(CsvExportStep::export_rows, Error::DuplicateLineId);
      continue;
    }
    auto loaded = loadFile(p.source, Error::NotInitialized);
    if (!loaded) {
      fail(CsvExportStep::export_rows, loaded.error());
      continue;
    }
    BuiltCsv csv;
    if (auto r = buildCsv(loaded->file->statements, project, self, holders, csv); !r) {
      fail(CsvExportStep::export_rows, r.error());
      continue;
    }
    BuiltCsv& done = built[self].emplace(std::move(csv));
    auto index = readIndex(done.text);
    if (!index) {
      built[self].reset();
      fail(CsvExportStep::export_rows, index.error());
      continue;
    }
    done.index = std::move(*index);
  }
  // Rows that left their files, then the files.
  for (std::size_t i = 0; i < project.size(); ++i) {
    if (built[i]) keepDepartingRows(project, i, built, holders, *built[i]);
  }
  std::vector<bool> written(project.size(), false);
  for (std::size_t t = 0; t < targets.size(); ++t) {
    CsvExportOutcome& outcome = outcomes[t];
    const std::size_t self = targetNumbers[t];
    if (!outcome.result || written[self]) continue;
    written[self] = true;
    BuiltCsv& csv = *built[self];
    csv.index.reset();  // it views the text, about to grow
    csv.text += csv.kept;
    if (auto r = step ? step->stage(project[self]->csv_path, csv.text)
                      : utils::writeFileAtomic(project[self]->csv_path, csv.text);
        !r) {
      outcome.step = CsvExportStep::write;
      outcome.result = std::unexpected(r.error());
    }
  }
  return outcomes;
}

// --- Compiled locale files -----------------------------------------------------------

void appendUnescaped(std::string& out, std::string_view cell) {
  for (std::size_t q; (q = cell.find('"')) != std::string_view::npos;) {
    out.append(cell.substr(0, q + 1));
    cell.remove_prefix(q + 1);
    if (!cell.empty() && cell.front() == '"') cell.remove_prefix(1);
  }
  out.append(cell);
}

namespace {

// Which side an ID was seen on during generation.
enum IdSeen : std::uint8_t { in_source = 1, in_csv = 2 };

void putU32(char* at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) at[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

// appendUnescaped into a buffer with room for `cell`; returns the end.
char* putUnescaped(char* out, std::string_view cell) {
  for (std::size_t q; (q = cell.find('"')) != std::string_view::npos;) {
    std::memcpy(out, cell.data(), q + 1);
    out += q + 1;
    cell.remove_prefix(q + 1);
    if (!cell.empty() && cell.front() == '"') cell.remove_prefix(1);
  }
  std::memcpy(out, cell.data(), cell.size());
  return out + cell.size();
}

// The data rows of every CSV, compact (a large story has tens of thousands):
// each row's ID as where it stands in its text, and its cell of every
// language column as offset and length in that text.
struct CsvRows {
  static constexpr std::uint32_t kNil = 0xFFFFFFFF;     // a row whose key is not an ID
  static constexpr std::uint32_t kAbsent = 0xFFFFFFFF;  // a row too short for the column
  struct Cell {
    std::uint32_t at = kAbsent;
    std::uint32_t length = 0;
  };
  struct Text {
    std::string_view bytes;
    std::size_t end_row;  // rows of this text end here
  };
  explicit CsvRows(std::pmr::memory_resource* memory) : texts(memory), ids(memory), cells(memory), raws(memory) {}

  std::pmr::vector<Text> texts;
  std::pmr::vector<std::uint32_t> ids;
  std::pmr::vector<Cell> cells;  // row after row, a cell per language
  std::pmr::vector<Cell> raws;   // by row: its "raw" cell, the line's text when exported
  std::size_t languages = 0;

  // Calls `f(id, cell text or nullopt)` for every row in order, for the
  // cells of `language`.
  template <class F>
  void forColumn(std::size_t language, F&& f) const {
    static constexpr UUID kNilId = UUID::nil();
    std::size_t row = 0;
    for (const Text& text : texts) {
      const char* base = text.bytes.data();
      for (; row < text.end_row; ++row) {
        const Cell c = cells[row * languages + language];
        if (c.at == kAbsent) continue;
        const std::uint32_t id = ids[row];
        f(id == kNil ? kNilId.bytes.data() : base + id, std::string_view(base + c.at, c.length));
      }
    }
  }
};

// The story's own texts of its lines, by source ID number (owned: the story
// is released before the CSV rows are matched).
struct StoryTexts {
  struct Span {
    std::size_t raw_at = 0, raw_length = 0, template_at = 0, template_length = 0;
    std::size_t values = 0;  // the line's interpolated values
  };
  std::string bytes;
  std::vector<Span> spans;

  void add(std::string_view raw, std::string_view tmpl, std::size_t values) {
    spans.push_back({bytes.size(), raw.size(), bytes.size() + raw.size(), tmpl.size(), values});
    bytes += raw;
    bytes += tmpl;
  }
  std::string_view raw(std::uint32_t n) const { return std::string_view(bytes).substr(spans[n].raw_at, spans[n].raw_length); }
  std::string_view templateText(std::uint32_t n) const {
    return std::string_view(bytes).substr(spans[n].template_at, spans[n].template_length);
  }
};

// What a compiled file holds for a row: its cell, unescaped.
struct CellText {
  std::pair<std::string_view, bool> operator()(const char*, std::string_view cell) const noexcept { return {cell, true}; }
};

// What the source-language file holds for a row: the story's text of the
// line when the line is in the story (a row exported before the line was
// revised has the old one), else the cell.
struct StoryText {
  const IdIndex& ids;
  const StoryTexts& story;
  std::pair<std::string_view, bool> operator()(const char* id, std::string_view cell) const {
    const std::uint32_t n = ids.find(IdKey::ofText(id));
    if (n == IdIndex::kNone || n >= story.spans.size()) return {cell, true};
    return {story.templateText(n), false};
  }
};

// The size of a compiled file's parts before unescaping: entries and text bytes.
struct CompiledSize {
  std::size_t count = 0;
  std::size_t room = 0;
  std::size_t total() const { return kLocaleHeaderBytes + kLocaleEntryBytes * count + room; }
};

// The sizes of the compiled file of `language`; its rows with an empty cell
// are appended to `empty`.
template <class Pick = CellText>
CompiledSize compiledSize(const CsvRows& rows, std::size_t language, std::vector<UUID>& empty, Pick pick = {}) {
  CompiledSize size;
  rows.forColumn(language, [&](const char* id, std::string_view cell) {
    if (cell.empty()) {
      empty.push_back(UUID::fromString(std::string_view(id, kIdBytes)));
      return;
    }
    const std::string_view text = pick(id, cell).first;
    if (text.empty()) return;
    ++size.count;
    size.room += text.size();
  });
  return size;
}

// One compiled locale file, built in `out` (room for `size.total()`). Its
// size; FileTooBig when the texts outgrow 32-bit offsets.
template <class Pick = CellText>
Result<std::size_t> buildCompiled(char* out, const CsvRows& rows, std::size_t language, CompiledSize size,
                                  Pick pick = {}) {
  const std::size_t count = size.count;
  const std::size_t blockAt = kLocaleHeaderBytes + kLocaleEntryBytes * count;
  std::memcpy(out, kLocaleMagic.data(), kLocaleMagic.size());
  out[4] = static_cast<char>(kLocaleVersion & 0xFF);
  out[5] = static_cast<char>(kLocaleVersion >> 8);
  putU32(out + 6, static_cast<std::uint32_t>(count));
  char* entry = out + kLocaleHeaderBytes;
  char* const block = out + blockAt;
  char* text = block;
  bool tooBig = false;
  rows.forColumn(language, [&](const char* id, std::string_view cell) {
    if (cell.empty() || tooBig) return;
    const auto [bytes, escaped] = pick(id, cell);
    if (bytes.empty()) return;
    char* const end = escaped ? putUnescaped(text, bytes) : static_cast<char*>(std::memcpy(text, bytes.data(), bytes.size())) + bytes.size();
    const auto offset = static_cast<std::size_t>(text - block);
    const auto length = static_cast<std::size_t>(end - text);
    if (offset + length > std::numeric_limits<std::uint32_t>::max()) {
      tooBig = true;
      return;
    }
    std::memcpy(entry, id, kIdBytes);
    putU32(entry + kIdBytes, static_cast<std::uint32_t>(offset));
    putU32(entry + kIdBytes + 4, static_cast<std::uint32_t>(length));
    entry += kLocaleEntryBytes;
    text = end;
  });
  if (tooBig) return std::unexpected(Error::FileTooBig);
  return static_cast<std::size_t>(text - out);
}

using PendingFiles = std::vector<std::optional<Result<utils::PendingFile>>>;

// What reading the CSV files of a story's sources gave, file by file in the
// module's order, up to the first file that ends generation; then the
// compiled files, written and waiting to be put in place.
struct CsvScan {
  enum class Outcome : std::uint8_t {
    rows,      // read: its rows end at end_row
    missing,   // no CSV file (not an error)
    failed,    // a read error, or a file too large: `error`
    mismatch,  // its header differs from the first one
  };
  struct File {
    Outcome outcome = Outcome::rows;
    Error error = Error::Unexpected;
    std::size_t end_row = 0;
  };
  struct Language {
    std::string_view name;
    std::size_t column;  // field 1 is column 0
  };
  explicit CsvScan(std::pmr::memory_resource* memory) : rows(memory) {}

  std::vector<File> files;
  std::optional<std::string_view> header;  // the first CSV's header line
  std::string header_csv_path;
  std::vector<Language> languages;
  std::optional<std::string_view> bad_language;  // the first name no path may hold
  std::optional<std::string_view> repeated_language;  // the first name given to two columns
  CsvRows rows;
  bool out_of_memory = false;  // the scan could not finish
  std::vector<csv::Problem> problems;  // file by file

  std::vector<UUID> empty;  // rows with an empty cell, language by language
  std::vector<std::string> out_paths;
  PendingFiles pending;  // by language
  std::size_t raw_column = 2;  // of the first header, field 1 being column 0
  // The language of the export's fourth column ("en"): the story's own.
  std::optional<std::size_t> source_language;

  // Set by the parsing thread before `parsed`: the story's IDs (source IDs
  // first, numbered in walk order) and texts. The source-language file is
  // built again from them when a row's text is not the story's.
  const IdIndex* story_ids = nullptr;
  const StoryTexts* story = nullptr;

  // Set by the parsing thread once the story has parsed: the files may go in
  // place (nothing later stops generation before they would be written).
  std::mutex mutex;
  std::condition_variable_any parsed_changed;
  bool parsed = false;
  std::optional<Result<void>> committed;  // how putting them in place went
};

// Room for what the CSVs of `sourcePaths` become: their texts, and at most
// about as much again for the rows and again for the compiled files.
std::size_t csvScanBytes(const std::vector<std::string>& sourcePaths) {
  std::size_t bytes = 64 * 1024;
  for (const std::string& path : sourcePaths) {
    struct stat st {};
    if (::stat(formatCsvPath(path).c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
      bytes += 3 * static_cast<std::size_t>(st.st_size);
    }
  }
  return bytes;
}

// Reads the CSV file of every source path in order, each split into lines
// on its own in one pass, into `scan` (texts and rows in `arena`). The first
// header names the languages; each data row keeps its ID (a valid, non-nil
// one, else none) and its cell of every language column. Stops after the
// first file that ends generation, or when asked to.
void scanCsvFiles(const std::vector<std::string>& sourcePaths, utils::arena::Arena& arena, CsvScan& scan,
                  std::stop_token stop) noexcept {
  try {
    CsvRows& rows = scan.rows;
    std::vector<csv::Field> fields;
    for (const std::string& sourcePath : sourcePaths) {
      if (stop.stop_requested()) return;
      CsvScan::File& file = scan.files.emplace_back();
      const std::string csvPath = formatCsvPath(sourcePath);
      auto read = config::files::readFile(csvPath, utils::file_limits::kLocaleCsvBytes, arena);
      if (!read) {
        const Error e = read.error();
        if (e == Error::FileNotFound || e == Error::AccessDenied || e == Error::NotDir || e == Error::NameTooLong) {
          file.outcome = CsvScan::Outcome::missing;
          continue;
        }
        file = {CsvScan::Outcome::failed, e};
        return;
      }
      const std::string_view text = csv::stripBom(*read);
      for (csv::Problem& p : csv::findProblems(text)) {
        p.path = csvPath;
        scan.problems.push_back(std::move(p));
      }
      csv::RowReader lines(text);
      std::string_view line;
      if (!lines.next(line, fields)) {
        // An empty text has an empty header: one field, with no name.
        line = {};
        fields.assign(1, csv::Field{});
      }
      if (!scan.header) {
        scan.header = line;
        scan.header_csv_path = csvPath;
        scan.raw_column = rawColumnOf(fields);
        // Language columns: every header field but "id", "speaker" and "raw".
        for (std::size_t c = 0; c < fields.size(); ++c) {
          const std::string_view name = trimSpaces(fields[c].text);
          if (name == "id" || name == "speaker" || name == "raw") continue;
          if (c == 3) scan.source_language = scan.languages.size();
          if (!scan.bad_language && !safeLanguageName(name)) scan.bad_language = name;
          // Two columns of one name would be one file, the other column lost.
          if (!scan.repeated_language &&
              std::any_of(scan.languages.begin(), scan.languages.end(),
                          [name](const CsvScan::Language& l) { return l.name == name; })) {
            scan.repeated_language = name;
          }
          scan.languages.push_back({name, c});
        }
      } else if (line != *scan.header) {
        file.outcome = CsvScan::Outcome::mismatch;
        return;
      }
      // Offsets into the text are 32-bit.
      if (text.size() >= CsvRows::kNil) {
        file = {CsvScan::Outcome::failed, Error::FileTooBig};
        return;
      }
      const auto& languages = scan.languages;
      rows.languages = languages.size();
      // A row holds an ID, three texts and the translations: rarely under 48
      // bytes, so the row lists are seldom copied as they grow.
      const std::size_t expectedRows = text.size() / 48 + 16;
      rows.ids.reserve(rows.ids.size() + expectedRows);
      rows.cells.reserve(rows.cells.size() + expectedRows * languages.size());
      const auto offsetOf = [&text](std::string_view part) {
        return static_cast<std::uint32_t>(part.data() - text.data());
      };
      while (lines.next(line, fields)) {
        // The row key, as rowKey gives it, read straight from the text.
        const csv::Field& first = fields.front();
        if (first.text.size() < kIdBytes) continue;
        const char* const idText = first.text.data();
        const bool isId = UUID::isValid(std::string_view(idText, kIdBytes));
        const bool nil = !isId || IdKey::ofText(idText).isNil();
        rows.ids.push_back(nil ? CsvRows::kNil : offsetOf(first.text));
        if (scan.raw_column < fields.size()) {
          const std::string_view raw = fields[scan.raw_column].text;
          rows.raws.push_back({offsetOf(raw), static_cast<std::uint32_t>(raw.size())});
        } else {
          rows.raws.push_back({});
        }
        for (const CsvScan::Language& language : languages) {
          if (language.column < fields.size()) {
            const std::string_view cell = fields[language.column].text;
            rows.cells.push_back({offsetOf(cell), static_cast<std::uint32_t>(cell.size())});
          } else {
            rows.cells.push_back({});
          }
        }
      }
      rows.texts.push_back({text, rows.ids.size()});
      file.end_row = rows.ids.size();
    }
  } catch (const std::bad_alloc&) {
    scan.out_of_memory = true;
  }
}

// Builds and writes files beside their targets (flushed to disk, not yet in
// place), `bytesOf(i)` giving the bytes of file `i`, on up to four threads at
// once. Each file's outcome; files after the first failure are not written.
template <class BytesOf>
PendingFiles prepareFiles(const std::vector<std::string>& paths, BytesOf&& bytesOf) {
  const std::size_t count = paths.size();
  PendingFiles pending(count);
  std::atomic<std::size_t> next{0};
  std::atomic<std::size_t> firstFailure{count};
  const auto work = [&]() noexcept {
    for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
      if (i > firstFailure.load()) continue;
      Result<utils::PendingFile> r = std::unexpected(Error::OutOfMemory);
      try {
        auto bytes = bytesOf(i);
        r = bytes ? utils::prepareFileAtomic(paths[i], *bytes) : std::unexpected(bytes.error());
      } catch (const std::bad_alloc&) {
      }
      if (!r) {
        std::size_t seen = firstFailure.load();
        while (i < seen && !firstFailure.compare_exchange_weak(seen, i)) {
        }
      }
      pending[i] = std::move(r);
    }
  };
  std::vector<std::jthread> helpers;
  const std::size_t wanted = std::min<std::size_t>({count, 4, std::max(1u, std::thread::hardware_concurrency())});
  try {
    while (helpers.size() + 1 < wanted) helpers.emplace_back(work);
  } catch (const std::system_error&) {
    // No more threads: this one does the rest.
  }
  work();
  helpers.clear();  // joined
  return pending;
}

// Puts prepared files in place in order, so that a failure leaves the files
// before it written and none after it, as writing them one by one would.
// The error is the first failed file's.
Result<void> commitInOrder(PendingFiles& pending, const std::vector<std::string>& paths) {
  Result<void> outcome;
  bool committed = false;
  for (std::size_t i = 0; i < pending.size() && outcome; ++i) {
    if (!pending[i]) {
      outcome = std::unexpected(Error::Unexpected);  // never: every file up to the first failure was tried
    } else if (!*pending[i]) {
      outcome = std::unexpected(pending[i]->error());
    } else if (outcome = (*pending[i])->commit(); outcome) {
      committed = true;
    }
  }
  if (committed) utils::syncFolderOf(paths.front());
  return outcome;
}

// The source-language file holds the story's text of every line the story
// has: when a row's cell says something else (the line was revised after
// the export), that file is built again with the story's texts. Rare, so the
// file is first built from the cells alone, beside the parse.
void rebuildSourceLanguage(CsvScan& scan, utils::arena::Arena& arena) {
  if (!scan.story || !scan.story_ids || !scan.source_language) return;
  const std::size_t l = *scan.source_language;
  if (l >= scan.pending.size() || !scan.pending[l] || !*scan.pending[l]) return;
  const StoryText story{*scan.story_ids, *scan.story};
  bool differs = false;
  scan.rows.forColumn(l, [&](const char* id, std::string_view cell) {
    if (differs || cell.empty()) return;
    const auto [text, escaped] = story(id, cell);
    differs = !escaped && !Locale::cellReads(cell, text);
  });
  if (!differs) return;
  std::vector<UUID> ignored;  // the empty cells were listed with the first build
  const CompiledSize size = compiledSize(scan.rows, l, ignored, story);
  char* out = static_cast<char*>(arena.allocate(size.total(), 1));
  auto built = buildCompiled(out, scan.rows, l, size, story);
  scan.pending[l].reset();  // the first build's file is removed
  scan.pending[l] = built ? utils::prepareFileAtomic(scan.out_paths[l], std::string_view(out, *built))
                          : Result<utils::PendingFile>(std::unexpected(built.error()));
}

// The translations of one CSV row that the machine cannot play as their
// line: `line` is the story's line of the row's ID (none for a row whose line
// is gone, which is only checked for braces that open no placeholder). The
// source-language file holds the story's own text of a line, never the
// cell, so that cell is not checked.
struct PlaceholderScratch {
  std::string cell;     // a cell, doubled quotes undoubled
  std::string decoded;  // the cell decoded
};
void checkPlaceholders(const CsvScan& scan, std::size_t row, const char* base, const StoryTexts::Span* line,
                       const std::string& sourcePath, IdKey id, PlaceholderScratch& scratch,
                       std::vector<Locale::PlaceholderProblem>& problems) {
  namespace tt = frontend::text_template;
  const CsvRows& rows = scan.rows;
  const std::size_t values = line ? line->values : std::numeric_limits<std::size_t>::max();
  std::string& cell = scratch.cell;
  for (std::size_t l = 0; l < scan.languages.size(); ++l) {
    if (line && scan.source_language == l) continue;
    const CsvRows::Cell c = rows.cells[row * rows.languages + l];
    if (c.at == CsvRows::kAbsent || c.length == 0) continue;
    const std::string_view written(base + c.at, c.length);
    if (written.find('{') == std::string_view::npos) continue;
    cell.clear();
    appendUnescaped(cell, written);
    const auto fault = tt::findPlaceholderFault(cell, values, scratch.decoded);
    if (!fault) continue;
    std::string what;
    if (fault->kind == tt::PlaceholderFault::Kind::unreadable) {
      // The brace and what follows it, up to its "}" or a few bytes.
      std::string_view shown = std::string_view(cell).substr(fault->at, 12);
      if (const std::size_t close = shown.find('}'); close != std::string_view::npos) shown = shown.substr(0, close + 1);
      what.append("\"").append(shown).append("\" at byte ").append(std::to_string(fault->at + 1));
      what.append(" is not a placeholder (write \\{ for a brace)");
    } else {
      what.append("{").append(std::to_string(fault->number)).append("} has no value: the line has ");
      what.append(std::to_string(values));
    }
    problems.push_back({formatCsvPath(sourcePath), id.uuid(), std::string(scan.languages[l].name), std::move(what)});
  }
}

// Reads the CSV files and, when generation can go on to write, builds every
// language's compiled file and writes it beside its target; then waits for
// the story to have parsed and puts the files in place. Runs beside the
// parse, and beside the walk over the story's IDs.
void readCsvsAndPrepareFiles(const std::vector<std::string>& sourcePaths, const std::string& mainPath,
                             const std::string& outputDir, utils::arena::Arena& arena, CsvScan& scan,
                             std::stop_token stop) noexcept {
  scanCsvFiles(sourcePaths, arena, scan, stop);
  const bool ended = std::any_of(scan.files.begin(), scan.files.end(), [](const CsvScan::File& f) {
    return f.outcome == CsvScan::Outcome::failed || f.outcome == CsvScan::Outcome::mismatch;
  });
  if (ended || scan.out_of_memory || !scan.header || scan.bad_language || scan.repeated_language ||
      stop.stop_requested()) {
    return;
  }
  try {
    // Empty cells listed language by language, and each file's size.
    const CsvRows& rows = scan.rows;
    std::vector<CompiledSize> sizes;
    for (std::size_t l = 0; l < scan.languages.size(); ++l) sizes.push_back(compiledSize(rows, l, scan.empty));
    const std::string stem = localeStem(mainPath);
    std::vector<char*> files;
    for (std::size_t l = 0; l < scan.languages.size(); ++l) {
      scan.out_paths.push_back(outputDir + "/" + stem + "." + std::string(scan.languages[l].name) + ".qorll");
      files.push_back(static_cast<char*>(arena.allocate(sizes[l].total(), 1)));
    }
    if (stop.stop_requested()) return;
    scan.pending = prepareFiles(scan.out_paths, [&](std::size_t l) -> Result<std::string_view> {
      auto size = buildCompiled(files[l], rows, l, sizes[l]);
      if (!size) return std::unexpected(size.error());
      return std::string_view(files[l], *size);
    });
    std::unique_lock lock(scan.mutex);
    if (!scan.parsed_changed.wait(lock, stop, [&scan] { return scan.parsed; })) return;
    lock.unlock();
    rebuildSourceLanguage(scan, arena);
    scan.committed = commitInOrder(scan.pending, scan.out_paths);
  } catch (const std::bad_alloc&) {
    scan.out_of_memory = true;
  }
}

}  // namespace

Result<Locale::GenerateResult> Locale::generateFromModuleWithIo(const std::string& mainPath,
                                                                const std::string& outputDir, std::ostream& errors) {
  using module::Module;
  const auto report = [&errors](Module& m) { (void)m.writeErrors(errors, Module::Colour::off); };
  auto created = Module::init(withDirectory(mainPath));
  if (!created) return std::unexpected(created.error());
  Module& m = **created;
  if (auto r = m.main_file->loadSource(); !r) {
    report(m);
    return std::unexpected(r.error());
  }
  if (auto r = m.resolveIncludes(); !r) {
    report(m);
    return std::unexpected(r.error());
  }
  if (!m.errors.empty()) {
    report(m);
    return std::unexpected(Error::ParserError);
  }
  // While the story is parsed, a second thread reads the CSV files and
  // writes the compiled files beside their targets (they depend on the CSVs
  // alone). They are put in place only once the story has parsed, while its
  // IDs are matched; a parse that fails removes them unused.
  std::vector<std::string> sourcePaths;
  sourcePaths.reserve(m.files.size());
  for (module::File* f : m.files) sourcePaths.push_back(fullPath(m, *f));
  utils::arena::Arena scratch(1 << 20);
  CsvScan scan(scratch.resource());
  std::jthread reader;
  try {
    // The reader fills `scratch`: its room is taken here, from the memory
    // this thread kept from earlier runs, so that the reader does not start
    // from fresh memory every time.
    scratch.reserve(csvScanBytes(sourcePaths));
    reader = std::jthread([&](std::stop_token stop) {
      readCsvsAndPrepareFiles(sourcePaths, mainPath, outputDir, scratch, scan, stop);
    });
  } catch (const std::exception&) {
    // No second thread (or no memory for its room): this is done below,
    // after the parse.
  }

  bool parseFailed = false;
  std::size_t sourceBytes = 0;
  for (module::File* f : m.files) {
    if (auto r = f->buildTree(); !r) {
      if (r.error() != Error::ParserError) {
        report(m);
        return std::unexpected(r.error());
      }
      parseFailed = true;
    }
    if (f->source) sourceBytes += f->source->size();
  }
  if (parseFailed) {
    report(m);
    return std::unexpected(Error::ParserError);
  }
  // Until the story's texts are handed over, the reader waits.
  const auto releaseReader = [&scan](const IdIndex* ids, const StoryTexts* story) {
    {
      std::lock_guard lock(scan.mutex);
      scan.story_ids = ids;
      scan.story = story;
      scan.parsed = true;
    }
    scan.parsed_changed.notify_one();
  };

  GenerateResult result;
  StoryTexts story;
  try {
    // Every ID seen, numbered in the order first seen: the source IDs in
    // walk order first, then those only the CSV rows have. Which files
    // brought new source IDs.
    IdIndex seen(sourceBytes / 128);
    std::vector<std::uint8_t> sides;  // IdSeen bits by number
    std::vector<bool> addsIds(m.files.size(), false);
    for (std::size_t i = 0; i < m.files.size(); ++i) {
      addLineIds(m.files[i]->statements, seen, [&](const Statement& s) {
        addsIds[i] = true;
        const StringLiteralExpression* content = contentOf(s);
        story.add(content ? content->raw_text : std::string_view(),
                  content ? content->template_text : std::string_view(),
                  content ? content->interpolations.size() : 0);
      });
    }
    const std::size_t sourceIdCount = seen.size();
    // The reader reads `seen` and `story` until it is joined below: nothing
    // adds to them before then, and leaving early joins it first.
    struct JoinReader {
      std::jthread& thread;
      ~JoinReader() {
        if (!thread.joinable()) return;
        thread.request_stop();
        thread.join();
      }
    } joinReader{reader};
    releaseReader(&seen, &story);
    // The IDs are all that is needed of the story: its memory is handed back.
    created->reset();  // `m` is gone from here on
    sides.assign(sourceIdCount, in_source);

    if (reader.joinable()) {
      reader.join();
    } else {
      readCsvsAndPrepareFiles(sourcePaths, mainPath, outputDir, scratch, scan, {});
    }
    if (scan.out_of_memory) return std::unexpected(Error::OutOfMemory);
    // The first CSV's header names the languages: a name no file may have, or
    // one given to two columns, is reported before any later CSV's mismatch.
    if (scan.bad_language) {
      errors << "Error: invalid language column \"" << *scan.bad_language << "\" in " << scan.header_csv_path << '\n';
      errors.flush();
      return std::unexpected(Error::InvalidLanguageName);
    }
    if (scan.repeated_language) {
      errors << "Error: repeated language column \"" << *scan.repeated_language << "\" in " << scan.header_csv_path
             << '\n';
      errors.flush();
      return std::unexpected(Error::RepeatedLanguageColumn);
    }
    // The files in order, as read: a missing CSV is listed, the first file
    // that cannot be used ends generation, and every row's ID is matched
    // with the source IDs.
    const CsvRows& rows = scan.rows;
    std::size_t row = 0;
    std::size_t text = 0;
    std::uint32_t next = 0;  // the source ID the next row most likely has
    PlaceholderScratch placeholderScratch;
    for (std::size_t i = 0; i < scan.files.size(); ++i) {
      const CsvScan::File& file = scan.files[i];
      switch (file.outcome) {
        case CsvScan::Outcome::missing:
          if (addsIds[i]) result.missing_csvs.push_back(sourcePaths[i]);
          continue;
        case CsvScan::Outcome::failed:
          return std::unexpected(file.error);
        case CsvScan::Outcome::mismatch:
          errors << "Error: CSV header mismatch in " << formatCsvPath(sourcePaths[i]) << '\n';
          errors.flush();
          return std::unexpected(Error::MismatchedLanguageColumns);
        case CsvScan::Outcome::rows:
          break;
      }
      const char* const base = rows.texts[text++].bytes.data();
      for (; row < file.end_row; ++row) {
        const std::uint32_t id = rows.ids[row];
        if (id == CsvRows::kNil) continue;
        const IdKey key = IdKey::ofText(base + id);
        // Export writes the rows in the order the walk meets the lines, so
        // a row's ID is most often the source ID after the previous row's:
        // that is checked before the table is asked.
        std::uint32_t n = next;
        if (n >= sourceIdCount || !(seen.key(n) == key)) {
          bool added = false;
          n = seen.add(key, added);
          if (added) sides.push_back(in_csv);
        }
        sides[n] |= in_csv;
        next = n + 1;
        checkPlaceholders(scan, row, base, n < sourceIdCount ? &story.spans[n] : nullptr, sourcePaths[i], key,
                          placeholderScratch, result.placeholders);
        // A line of the story whose row was exported with another text.
        if (n < sourceIdCount) {
          const CsvRows::Cell raw = rows.raws[row];
          const std::string_view was =
              raw.at == CsvRows::kAbsent ? std::string_view() : std::string_view(base + raw.at, raw.length);
          if (!cellReads(was, story.raw(n))) {
            result.changed.push_back({key.uuid(), unescapeCell(was), std::string(story.raw(n))});
          }
        }
      }
    }

    for (std::uint32_t n = 0; n < sourceIdCount; ++n) {
      if (!(sides[n] & in_csv)) result.missing.push_back(seen.key(n).uuid());
    }
    result.extra.reserve(seen.size() - sourceIdCount);
    for (auto n = static_cast<std::uint32_t>(sourceIdCount); n < seen.size(); ++n) result.extra.push_back(seen.key(n).uuid());
    if (!scan.header) return result;

    if (!scan.committed) return std::unexpected(Error::Unexpected);  // never: nothing above stopped it
    if (!*scan.committed) return std::unexpected(scan.committed->error());
    result.empty = std::move(scan.empty);
    result.csv_problems = std::move(scan.problems);
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  return result;
}

// --- Reading compiled files --------------------------------------------------------------

namespace {

std::uint32_t readU32(std::string_view s, std::size_t at) {
  std::uint32_t v = 0;
  for (std::size_t i = 4; i-- > 0;) v = (v << 8) | static_cast<unsigned char>(s[at + i]);
  return v;
}

}  // namespace

Result<runtime::vm::LocaleTable> Locale::readCompiled(std::string_view bytes, std::string* why) {
  auto refuse = [&](std::string reason) -> Result<runtime::vm::LocaleTable> {
    if (why != nullptr) *why = std::move(reason);
    return std::unexpected(Error::InvalidFormat);
  };
  if (bytes.size() < kLocaleHeaderBytes || bytes.substr(0, 4) != kLocaleMagic)
    return refuse("not a compiled locale file (no \"QRLC\" header)");
  const unsigned version = static_cast<unsigned char>(bytes[4]) | (static_cast<unsigned char>(bytes[5]) << 8);
  if (version != kLocaleVersion) return refuse("unknown version " + std::to_string(version));
  const std::uint64_t count = readU32(bytes, 6);
  const std::uint64_t block = kLocaleHeaderBytes + kLocaleEntryBytes * count;
  if (block > bytes.size())
    return refuse("the file ends inside its " + std::to_string(count) + " entries");
  const std::string_view texts = bytes.substr(block);
  runtime::vm::LocaleTable table;
  try {
    for (std::uint64_t i = 0; i < count; ++i) {
      const std::size_t at = kLocaleHeaderBytes + kLocaleEntryBytes * i;
      const std::string_view id = bytes.substr(at, UUID::kLength);
      const std::uint64_t offset = readU32(bytes, at + 17);
      const std::uint64_t length = readU32(bytes, at + 21);
      const std::string entry = "entry " + std::to_string(i + 1);
      if (!UUID::isValid(id)) return refuse(entry + ": the line ID is malformed");
      if (offset + length > texts.size()) return refuse(entry + ": its text lies past the end of the file");
      const std::string_view written = texts.substr(offset, length);
      // The machine resolves the escapes when it plays the text; a text it
      // could not read is refused here, before a story stops at it.
      std::size_t badAt = 0;
      auto text = frontend::text_template::decode(written, frontend::text_template::Placeholders::numbered, &badAt);
      if (!text) {
        if (text.error() != Error::InvalidFormat) return std::unexpected(text.error());
        return refuse(entry + " (" + std::string(id) + "): cannot read the placeholder at byte " +
                      std::to_string(badAt + 1) + " of its text");
      }
      if (UUID::fromString(id).isNil()) continue;
      table.texts.emplace(std::string(id), std::string(written));
    }
  } catch (const std::bad_alloc&) {
    return std::unexpected(Error::OutOfMemory);
  }
  return table;
}

// --- Names -------------------------------------------------------------------------------

std::string formatCsvPath(std::string_view path) { return std::string(path) + ".csv"; }

std::string localeStem(std::string_view mainPath) {
  std::string_view base = module::path::basename(mainPath);
  if (base.size() > 5 && base.ends_with(".qorl")) base.remove_suffix(5);
  return std::string(base);
}

std::string formatLocalesDir(std::string_view folder, std::string_view stem) {
  std::string out(folder.empty() ? std::string_view(".") : folder);
  out += '/';
  out += stem;
  out += ".locales";
  return out;
}

std::string formatLocaleWarningSummary(const Locale::GenerateResult& result) {
  std::string out = "Generated with warnings: ";
  bool first = true;
  const auto part = [&](std::size_t count, std::string_view what) {
    if (count == 0) return;
    if (!first) out += ", ";
    first = false;
    out += std::to_string(count);
    out += what;
  };
  part(result.missing.size(), " missing");
  part(result.extra.size(), " extra");
  part(result.missing_csvs.size(), " missing CSVs");
  part(result.empty.size(), " empty translations");
  part(result.csv_problems.size(), " CSV errors");
  part(result.changed.size(), " lines changed since export");
  part(result.placeholders.size(), " broken placeholders");
  return out;
}

}  // namespace locale
