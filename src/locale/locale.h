// Localization of a story: locale stamping (IDs for dialogue lines and choices
// only), export and merge of the per-source CSV files translators work on, and
// generation of one compiled locale file per language column.
//
// CSV of a source file: its full path with ".csv" appended. Columns "id",
// "speaker" ("NONE" without a speaker, "CHOICE" for choices), "raw" (the bytes
// between the quotes in the source), "en" (the template, interpolations as
// "{N}"), then every column carried over from the previous CSV by line ID.
//
// Compiled locale file ("<stem>.<language>.qorll" in "<stem>.locales" beside
// the main file), little-endian, no padding:
//   "QRLC", u16 version 1, u32 entry count n,
//   n entries of { 17-byte ID, u32 text offset, u32 text length },
//   the text block (all texts in entry order; doubled quotes undoubled, nothing
//   else unescaped).
//
// Nothing here decides when to write a source file; export and generation
// write only their own outputs, and always through utils::writeFileAtomic.
#pragma once

#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "frontend/ast.h"
#include "locale/csv.h"
#include "locale/id_table.h"
#include "runtime/vm.h"
#include "stamp/walk.h"
#include "utils/result.h"
#include "utils/uuid.h"

namespace config {
class FileTransaction;
}

namespace locale {

using frontend::ast::Statement;
using utils::arena::Slice;
using utils::uuid::UUID;

// Compiled locale file layout.
inline constexpr std::string_view kLocaleMagic = "QRLC";
inline constexpr std::uint16_t kLocaleVersion = 1;
inline constexpr std::size_t kLocaleHeaderBytes = 10;
inline constexpr std::size_t kLocaleEntryBytes = 25;

struct Locale {
  // Locale stamping: copies the source, stamping dialogue lines and choices.
  struct LocalizeContext {
    std::string_view source;
    std::string output;
    std::size_t copied = 0;
    std::vector<stamp::InvalidMarker> invalid;  // markers left as written
    // Offsets of valid markers to replace with a fresh ID (later copies of
    // an ID used twice; boughs and forks too), ascending.
    std::span<const std::uint32_t> renew;
    std::size_t renewed = 0;

    Result<void> onLeaf(const Statement& s);
  };

  // The old CSV read for a merge: names and values are views into the old
  // text, which the caller keeps alive.
  struct CsvIndex {
    struct Row {
      // The row's fields 5 and later with the comma before each, when every
      // one of them is written back as it stands (the common case: a file
      // we wrote); empty otherwise.
      std::string_view verbatim;
      std::uint32_t first = 0;  // else: index into `values`
      std::uint32_t count = 0;  // fields 5 and later
    };
    std::vector<csv::Field> columns;  // extra column names (fields 5 and later of the header)
    std::vector<csv::Field> values;   // fields 5 and later of rows not kept verbatim
    IdIndex ids;                      // row IDs (never the nil ID), numbered
    std::vector<Row> rows;            // by ID number; a later row replaces an earlier one

    const Row* find(const UUID& id) const noexcept { return find(IdKey::of(id)); }
    const Row* find(IdKey key) const noexcept {
      const std::uint32_t n = ids.find(key);
      return n == IdIndex::kNone ? nullptr : &rows[n];
    }
    // Appends the row's fields 5 and later to `out`, each after a comma.
    void appendValues(std::string& out, const Row& row) const;
    // The row's fields 5 and later, in `out` (cleared first).
    void valuesOf(const Row& row, std::vector<csv::Field>& out) const;

    // InvalidCsv when nothing but a byte-order mark is there.
    static Result<CsvIndex> read(std::string_view oldText);
  };

  // A line whose text is not what its CSV row says any more: the line was
  // revised after the CSV was exported, so the row's translations were made
  // for the old text.
  struct ChangedLine {
    UUID id;
    std::string was;  // the row's "raw" text, doubled quotes undoubled
    std::string now;  // the line's text in the story now, as in its source
  };

  // A translation the machine cannot play as its line: a "{" that opens no
  // placeholder ("{you}" for "{0}", a stray "{"), or a placeholder past the
  // line's values ("{1}" on a line with one). The compiled file keeps the
  // cell as it is; a story stops at that line when it is played.
  struct PlaceholderProblem {
    std::string csv_path;
    UUID id;
    std::string language;  // the column's name
    std::string what;
  };

  struct GenerateResult {
    std::vector<UUID> missing;               // stamped in the sources, in no CSV row (source order)
    std::vector<UUID> extra;                 // in CSV rows, in no source (order of first row)
    std::vector<std::string> missing_csvs;   // source files with stamped lines and no CSV
    std::vector<UUID> empty;                 // empty cells, once per row and language
    // Rows whose line is in the story with another text than the row's "raw"
    // (CSV row order). The source-language file ("en", the fourth column)
    // holds the story's text for them, never the row's.
    std::vector<ChangedLine> changed;
    // What the CSVs hold that was taken as it stands but is likely wrong
    // (csv::findProblems, with their CSV paths), in file order.
    std::vector<csv::Problem> csv_problems;
    // Translations with placeholders their line cannot fill, in CSV row
    // order, language by language within a row.
    std::vector<PlaceholderProblem> placeholders;
  };

  // Walks the localizable statements (dialogue lines and choices) with `leaf`.
  template <class Leaf>
  static Result<void> walkLocalizable(Slice<Statement> statements, Leaf& leaf) {
    return stamp::walk(statements, stamp::Leaves::localizable, leaf);
  }

  // Loads the file at `path` as a story and returns its text with every
  // missing dialogue-line and choice ID stamped (boughs and forks are left
  // alone). A marker that holds no valid ID is the writer's text: it is left
  // as written and listed in `invalid` when given. Errors of loading (file
  // errors, ParserError), FileSourceNotLoaded, FileTreeNotLoaded.
  //
  // The markers at the offsets in `renew` (ascending; copies of an ID that
  // another statement of the project keeps, see findDuplicateIds) each get a
  // fresh ID in their place, whatever the statement's kind.
  static Result<std::string> validateFileAtPath(const std::string& path,
                                                std::vector<stamp::InvalidMarker>* invalid = nullptr,
                                                std::span<const std::uint32_t> renew = {});
  // The same stamping of a text not read from disk (an open tab's): it is
  // parsed alone, its includes unread. Errors: ParserError, FileTreeNotLoaded.
  static Result<std::string> validateText(std::string_view text, std::vector<stamp::InvalidMarker>* invalid = nullptr,
                                          std::span<const std::uint32_t> renew = {});
  // Locale stamping of an already parsed text.
  static Result<std::string> localizeTree(std::string_view source, Slice<Statement> statements,
                                          std::vector<stamp::InvalidMarker>* invalid = nullptr,
                                          std::span<const std::uint32_t> renew = {});

  // Dialogue lines and choices without a valid ID (the locale panel's count).
  static std::size_t countMissingIds(Slice<Statement> statements);

  // The rows of `csvText` whose line is among `statements` with another text
  // than the row's "raw" field, in row order.
  static std::vector<ChangedLine> changedLines(Slice<Statement> statements, std::string_view csvText);
  // Whether a CSV cell (doubled quotes as they stand in the file) reads as `text`.
  static bool cellReads(std::string_view cell, std::string_view text) noexcept;
  // The "raw" cell (doubled quotes as they stand) of the row of `csvText`
  // under each ID of `ids`, by ID number; none for an ID without a row. Of
  // two rows with one ID the later counts, as in a merge. Views into `csvText`.
  static std::vector<std::optional<std::string_view>> rawCells(std::string_view csvText, const IdIndex& ids);

  // Appends the CSV rows of the file's own localizable statements, with a
  // header, to `out`. With `oldCsv`, the columns after the fourth are carried
  // over by line ID. Errors of loading the file, NotInitialized without a
  // tree, InvalidCsv for an old text that is empty or only a byte-order mark,
  // MissingStamp for a line without a valid ID, DuplicateLineId for a line
  // whose ID an earlier line of the file holds. `out` is only appended to.
  static Result<void> exportFileAtPathWithMerge(const std::string& path, std::string& out,
                                                std::optional<std::string_view> oldCsv);
  // The same on a parsed tree.
  static Result<void> exportTree(Slice<Statement> statements, std::string& out,
                                 std::optional<std::string_view> oldCsv);
  // Where the file step of "Export CSV" stopped.
  enum class CsvExportStep : std::uint8_t {
    read_old,  // the old CSV is there but cannot be read
    check_old,  // the old CSV has rows a merge would read wrongly (csv::findProblems)
    export_rows,
    write,  // replacing the CSV
  };
  // The file step of "Export CSV": reads the source's CSV when it is readable,
  // exports in memory and replaces the CSV only when the export succeeded, so a
  // failed export leaves the translators' file exactly as it was. An old CSV
  // with problems (an unterminated quote, two rows with one ID...) is not
  // merged: a merge would drop, fold together or move translations, so the
  // export fails with InvalidCsv and `problems`, when given, gets them. On an
  // error `failedAt`, when given, tells which step failed.
  //
  // `projectSources` are the other story sources of the project; their CSVs
  // are read as for exportCsvFiles.
  static Result<void> exportCsvFile(const std::string& sourcePath, CsvExportStep* failedAt = nullptr,
                                    std::vector<csv::Problem>* problems = nullptr,
                                    const std::vector<std::string>& projectSources = {});

  // How the export of one CSV went: on an error, the step that failed and,
  // for check_old, what is wrong with the old CSV.
  struct CsvExportOutcome {
    Result<void> result;
    CsvExportStep step = CsvExportStep::export_rows;
    std::vector<csv::Problem> problems;
  };
  // Exports the CSV of every one of `targets` as exportCsvFile does, with the
  // project's other CSVs in view (those of `projectSources`, every old CSV
  // read before any is written). A line ID is what lets a translation find
  // its line again wherever the line went, so:
  //  - a row's translation cells come from the file's own old CSV first;
  //    an empty or missing cell is taken, by column name, from another CSV
  //    of the project that has the same ID (its columns are added when the
  //    file's CSV lacks them);
  //  - a row whose line left the file is dropped only when it holds no
  //    translation, or when every translation it holds is in the CSV of
  //    another file, as that file's own line; until then it stays, after the
  //    file's own rows, so a line moved to a file not yet exported keeps its
  //    translations, and a line deleted from the story finds them again when
  //    it comes back with its ID (it is "held" meanwhile).
  // An old CSV with problems is neither merged nor read for others. A
  // target holding a copy of an ID that another line of the project keeps
  // (findDuplicateIds) fails with DuplicateLineId, so no ID is on two rows.
  // The outcomes are in the order of `targets`.
  //
  // With `step`, the new CSVs are not written but staged in it (a CSV that
  // cannot be staged fails with step `write`); they are in place only once
  // the caller commits it, so that a run over many files is all or nothing.
  static std::vector<CsvExportOutcome> exportCsvFiles(const std::vector<std::string>& targets,
                                                      const std::vector<std::string>& projectSources,
                                                      config::FileTransaction* step = nullptr);

  // A double quote, the text with every double quote doubled, a double quote.
  static void writeCsvField(std::string& out, std::string_view text);

  // Reads every CSV of the story whose main file is `mainPath` and writes one
  // compiled file per language column into `outputDir` (which must exist).
  // The compiler report and the header-mismatch line go to `errors`, as plain
  // text. Errors: loading and parsing errors, MismatchedLanguageColumns,
  // InvalidLanguageName, RepeatedLanguageColumn (two language columns of one
  // name, refused before anything is written), file errors, OutOfMemory. The CSVs are read and the
  // files written on threads of its own while the story parses; no file is
  // put in place before the story has parsed, and each is put in place only
  // when those of the languages before it were.
  static Result<GenerateResult> generateFromModuleWithIo(const std::string& mainPath, const std::string& outputDir,
                                                         std::ostream& errors);

  // Reads a compiled locale file into the machine's table of translations,
  // each text as the file holds it (the machine resolves its escapes as the
  // compiler resolves a line's text when it plays it). Entries under the nil
  // ID are left out; of two entries with one ID the first is kept.
  // InvalidFormat, with `why` saying what is wrong, for bytes that are not
  // such a file: another magic or version, entries or texts past the end, a
  // malformed ID, or a text whose placeholder cannot be read.
  static Result<runtime::vm::LocaleTable> readCompiled(std::string_view bytes, std::string* why = nullptr);
};

// Appends `cell` with doubled double quotes turned into single ones: the one
// unescaping a translated text gets before it goes into a compiled locale file.
void appendUnescaped(std::string& out, std::string_view cell);
inline std::string unescapeCell(std::string_view cell) {
  std::string out;
  appendUnescaped(out, cell);
  return out;
}

// `path` + ".csv".
std::string formatCsvPath(std::string_view path);
// The main file's base name without a final ".qorl".
std::string localeStem(std::string_view mainPath);
// folder + "/" + stem + ".locales"; "." stands for an empty folder.
std::string formatLocalesDir(std::string_view folder, std::string_view stem);
// "Generated with warnings: " and every kind of warning the result holds
// with its count, comma-separated ("2 missing, 1 empty translations", "1
// lines changed since export"); kinds with none are left out.
std::string formatLocaleWarningSummary(const Locale::GenerateResult& result);

}  // namespace locale
