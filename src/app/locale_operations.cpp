// The locale panel's six commands: stamp, export and generate for the active
// tab's file, and the same for every story source of the open project. Export
// and generation work on the stored files. Stamping works on what the writer
// sees: an open tab's text, saved or not, is stamped and written, so the tab
// and its file agree (and the tab is clean) afterwards; files without a tab
// are stamped on disk. Each command reports through the panel's status line
// and then recounts the panel's statistics.
//
// Every file they write goes through utils::writeFileAtomic, so nothing is
// ever left half written: a failed CSV export keeps the old CSV, with its
// translations, byte for byte.
#include "app/locale_operations.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>

#include "app/documents.h"
#include "app/file_changes.h"
#include "app/questions.h"
#include "app/project_model.h"
#include "app/tab_manager.h"
#include "app/file_system.h"
#include "config/file_transaction.h"
#include "locale/locale.h"
#include "log/log.h"
#include "module/module.h"
#include "ui/views/dir_walk.h"
#include "utils/atomic_file.h"
#include "utils/read_file.h"

namespace app {

namespace {

using locale::Locale;

// Sizes of the texts the commands build: what does not fit is clipped (the
// error texts) or replaced by a short form (the status).
constexpr std::size_t kGenerateErrorBytes = 1024;      // one file's generation
constexpr std::size_t kGenerateAllErrorBytes = 512;    // one file of "Generate All"
constexpr std::size_t kGenerateAllDetailBytes = 2048;  // all of "Generate All"
constexpr std::size_t kStatusBytes = 96;

Result<std::string> readStored(const std::string& path) {
  return utils::readWholeFile(AT_FDCWD, path, std::numeric_limits<std::size_t>::max());
}

// The folder part of an absolute path ("." when it has none) and the output
// folder of its compiled locale files.
std::string localesDirOf(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
  return locale::formatLocalesDir(folder, locale::localeStem(path));
}

// Creates the folder with its missing parents; an existing folder is fine.
// On failure `why` (when given) says why.
bool makeFolder(const std::string& path, std::string* why = nullptr) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (!ec && std::filesystem::is_directory(path, ec)) return true;
  if (why) *why = ec ? ec.message() : "a file of that name is in the way";
  return false;
}

std::string clipped(std::string text, std::size_t limit) {
  if (text.size() > limit) text.resize(limit);
  return text;
}

bool anyWarnings(const Locale::GenerateResult& r) {
  return !r.missing.empty() || !r.extra.empty() || !r.missing_csvs.empty() || !r.empty.empty() ||
         !r.csv_problems.empty() || !r.changed.empty() || !r.placeholders.empty();
}

constexpr auto kLocaleLog = logging::scoped(logging::Scope::project);

// Problems of CSV files for the panel's detail lines, "NAME:LINE: what" each,
// at most `limit` of them and then how many more there are. Every one of
// them is logged with its full path, so none is lost to the limit.
constexpr std::size_t kProblemLines = 8;
std::string problemLines(const std::vector<locale::csv::Problem>& problems, std::size_t limit = kProblemLines) {
  std::string out;
  for (const locale::csv::Problem& problem : problems) kLocaleLog.warn("CSV error: ", locale::csv::describe(problem));
  for (std::size_t i = 0; i < problems.size() && i < limit; ++i) out += locale::csv::describe(problems[i], true) + "\n";
  if (problems.size() > limit) out += "... and " + std::to_string(problems.size() - limit) + " more\n";
  return out;
}

// The lines revised since their CSV rows were exported, for the panel's
// detail: their translations were made for the old text. At most `limit`,
// then how many more.
std::string changedLines(const std::vector<Locale::ChangedLine>& changed, std::size_t limit = kProblemLines) {
  if (changed.empty()) return {};
  std::string out = "Changed since export (review their translations; en has the story's text):\n";
  for (std::size_t i = 0; i < changed.size() && i < limit; ++i) {
    const Locale::ChangedLine& c = changed[i];
    out += std::string(c.id.view()) + ": \"" + c.was + "\" is now \"" + c.now + "\"\n";
  }
  if (changed.size() > limit) out += "... and " + std::to_string(changed.size() - limit) + " more\n";
  return out;
}

std::string baseName(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// Translations a story would stop at, "NAME.csv: ID LANGUAGE: what" each, at
// most `limit`, then how many more; every one is logged with its full path.
std::string placeholderLines(const std::vector<Locale::PlaceholderProblem>& problems,
                             std::size_t limit = kProblemLines) {
  if (problems.empty()) return {};
  for (const Locale::PlaceholderProblem& p : problems) {
    kLocaleLog.warn("placeholder: ", p.csv_path, ": ", p.id.view(), " ", p.language, ": ", p.what);
  }
  std::string out = "Placeholders a story cannot fill (the line stops the story):\n";
  for (std::size_t i = 0; i < problems.size() && i < limit; ++i) {
    const Locale::PlaceholderProblem& p = problems[i];
    out += baseName(p.csv_path) + ": " + std::string(p.id.view()) + " " + p.language + ": " + p.what + "\n";
  }
  if (problems.size() > limit) out += "... and " + std::to_string(problems.size() - limit) + " more\n";
  return out;
}

// Under the names of markers stamping left as written: what a line ID looks
// like, so the writer can mend them (or delete one to get a new ID).
std::string invalidMarkerAdvice() {
  std::string text(stamp::kLineIdShape);
  text.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(text.front())));
  return text + ".";
}

// Why the lines of `path` could not all be exported for want of IDs: lines
// without one, which Stamp IDs gives an ID, and "@" markers that hold no ID,
// which it leaves as the writer wrote them and names here for mending.
// `missing` is how many lines hold no valid ID, when known; without it (the
// short form of a many-file run) only the kinds are said.
std::string missingIdsReason(const std::string& path, std::optional<std::size_t> missing) {
  constexpr std::string_view kUseStamp = "use Stamp IDs first";
  std::vector<stamp::InvalidMarker> invalid;
  const auto text = readStored(path);
  const auto stamped = text ? Locale::validateText(*text, &invalid) : Result<std::string>(std::string());
  if (!text || !stamped || invalid.empty()) {
    return missing ? std::to_string(*missing) + " line(s) have no ID: " + std::string(kUseStamp)
                      : "Some lines have no ID: " + std::string(kUseStamp);
  }
  const bool someWithout = *stamped != *text;
  if (!missing) {
    return std::string(someWithout ? "Some lines have no ID (use Stamp IDs first) and some"
                                   : "Some lines") +
           " have an \"@\" that is not a line ID: mend it or delete it";
  }
  std::string out;
  if (someWithout && *missing > invalid.size()) {
    out = std::to_string(*missing - invalid.size()) + " line(s) have no ID: " + std::string(kUseStamp) + "\n";
  }
  return out + stamp::describeInvalidMarkers(invalid, "Line ") + "\n" + invalidMarkerAdvice();
}

constexpr std::size_t kDuplicateLines = 8;

// Why `path` could not be exported for its copied IDs: each ID of its lines
// that another line holds too, with where (at most kDuplicateLines, then
// how many more), and what mends it.
std::string duplicateIdsReason(const std::string& path, const std::vector<std::string>& projectSources) {
  std::vector<std::string> paths = projectSources;
  if (std::ranges::find(paths, path) == paths.end()) paths.push_back(path);
  const auto duplicates = locale::findDuplicateIds(locale::readProjectTexts(paths));
  std::string out;
  std::size_t shown = 0;
  std::size_t more = 0;
  for (const locale::DuplicateId& d : duplicates) {
    if (std::ranges::none_of(d.uses, [&](const locale::IdUse& u) { return u.path == path; })) continue;
    if (shown++ < kDuplicateLines) {
      out += locale::describeDuplicate(d) + "\n";
    } else {
      ++more;
    }
  }
  if (more != 0) out += "... and " + std::to_string(more) + " more\n";
  return out + "One ID, one row: Stamp IDs (Stamp All for copies in other files) leaves the ID on the line "
               "its CSV row was made for and gives the other copies fresh IDs";
}

// Why a command failed on a file, for the status detail.
std::string reasonFor(Error e) {
  switch (e) {
    case Error::MissingStamp: return "Some lines have no ID: use Stamp IDs first";
    case Error::DuplicateLineId: return "Lines share an ID: use Stamp All first";
    case Error::ParserError: return "The file has syntax errors: fix them first";
    case Error::FileTreeNotLoaded:
    case Error::NotInitialized: return "The file could not be parsed";
    case Error::InvalidCsv:
    case Error::InvalidFormat: return "The CSV is not valid";
    case Error::MismatchedLanguageColumns: return "The CSVs do not have the same language columns";
    case Error::InvalidLanguageName: return "A language column has a name that is not allowed";
    case Error::RepeatedLanguageColumn: return "Two language columns have the same name";
    default: break;
  }
  std::string out(utils::describeFileError(e));
  out.front() = static_cast<char>(std::toupper(static_cast<unsigned char>(out.front())));
  return out;
}

// The platform's real path, or none.
std::optional<std::string> realPathOf(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> resolved(::realpath(path.c_str(), nullptr), &std::free);
  if (!resolved) return std::nullopt;
  return std::string(resolved.get());
}

}  // namespace

namespace locale_operations {

void collectQorlFiles(const std::string& folder, std::vector<std::string>& out) {
  ui::dir_walk::collectStories(folder, out);
}

bool hasTopLevelBough(const std::string& path) {
  auto made = module::Module::init(path);
  if (!made) return false;
  module::File* file = (*made)->main_file;
  if (!file || !file->loadSource() || !file->source || !file->buildTree(/*checkIncludes=*/false) || !file->tree_built) return false;
  for (const auto& statement : file->statements) {
    if (statement.kind() == frontend::ast::StatementKind::bough_statement) return true;
  }
  return false;
}

}  // namespace locale_operations

void LocaleCommands::run(ui::LocaleAction action) {
  try {
    switch (action) {
      case ui::LocaleAction::stamp_ids: stampActiveFile(); break;
      case ui::LocaleAction::export_csv: exportCsv(); break;
      case ui::LocaleAction::generate: generateFiles(); break;
      case ui::LocaleAction::stamp_all: stampAll(); break;
      case ui::LocaleAction::export_all: exportAll(); break;
      case ui::LocaleAction::generate_all: generateAll(); break;
    }
  } catch (const std::bad_alloc&) {
    // Out of memory part-way: what was written is whole, the status stays.
  }
}

std::optional<std::string> LocaleCommands::activeTabAbsolutePath() const {
  const ui::TabBar::Tab* tab = tabs_.active();
  if (!tab) return std::nullopt;
  auto absolute = FileSystem::absolutePath(tab->id);
  if (!absolute) return std::nullopt;
  return std::move(*absolute);
}

std::vector<LocaleCommands::Source> LocaleCommands::projectSources() const {
  std::vector<Source> out;
  if (!project_.root()) return out;
  std::vector<std::string> paths;
  locale_operations::collectQorlFiles(*project_.root(), paths);
  std::vector<std::optional<std::string>> tabPaths;
  for (const auto& tab : tabs_.bar().tabs) {
    tabPaths.push_back(FileSystem::isBuiltin(tab.id) ? std::nullopt : realPathOf(tab.id));
  }
  for (std::string& path : paths) {
    Source source{std::move(path), std::nullopt};
    for (std::size_t i = 0; i < tabs_.bar().tabs.size(); ++i) {
      if (tabs_.bar().tabs[i].id == source.path || (tabPaths[i] && *tabPaths[i] == source.path)) {
        source.tab = i;
        break;
      }
    }
    out.push_back(std::move(source));
  }
  return out;
}

std::vector<locale::ProjectText> LocaleCommands::stampTexts(const std::vector<Source>& sources) const {
  std::vector<locale::ProjectText> out;
  out.reserve(sources.size());
  for (const Source& source : sources) {
    const core::TextBuffer* buffer = source.tab ? tabs_.buffer(*source.tab) : nullptr;
    if (buffer) {
      out.push_back({source.path, buffer->text()});
    } else if (auto text = readStored(source.path)) {
      out.push_back({source.path, std::move(*text)});
    }
  }
  return out;
}

void LocaleCommands::stampActiveFile() {
  const auto absolute = activeTabAbsolutePath();
  if (!absolute) return;
  const std::size_t index = *tabs_.bar().active;
  core::TextBuffer* buffer = tabs_.buffer(index);
  if (!buffer) return;
  // The tab's text, saved or not: stamping what is on disk would drop the
  // unsaved lines, and stamping both would give them different IDs.
  const std::string current = buffer->text();
  // Copies of an ID get a fresh one; the line whose words match the ID's CSV
  // row (or, failing that, the first) keeps it and its translations.
  std::vector<Source> sources = projectSources();
  const auto own = std::ranges::find_if(sources, [&](const Source& s) { return s.tab == index; });
  const std::string key = own != sources.end() ? own->path : *absolute;
  if (own == sources.end()) sources.push_back({key, index});
  const std::vector<std::uint32_t> renew = copiesToRenewIn(locale::findDuplicateIds(stampTexts(sources)), key);
  std::vector<stamp::InvalidMarker> invalid;
  auto stamped = Locale::validateText(current, &invalid, renew);
  if (!stamped) {
    view_.setStatus("Stamp failed", true);
    view_.detail = reasonFor(stamped.error());
    view_.updateStats();
    return;
  }
  // A marker that holds no valid ID is the writer's text: it stays as it is,
  // and the status says which lines still need an ID of theirs.
  const auto leftAsWritten = [&](std::string status) {
    if (invalid.empty()) {
      view_.setStatus(status, false);
      return;
    }
    status += ", " + std::to_string(invalid.size()) + " line(s) left as written";
    view_.setStatus(status, true);
    view_.detail = stamp::describeInvalidMarkers(invalid, "Line ") + "\n" + invalidMarkerAdvice();
  };
  if (*stamped == current) {
    leftAsWritten("No changes needed");
    view_.updateStats();
    return;
  }
  if (!stampTabText(index, *stamped)) {
    view_.setStatus("Stamp failed", true);
    view_.detail = "Could not write " + baseName(tabs_.bar().tabs[index].id);
    return;
  }
  leftAsWritten(renew.empty() ? std::string("IDs stamped")
                              : "IDs stamped, " + std::to_string(renew.size()) + " copied ID(s) renewed");
  view_.updateStats();
}

bool LocaleCommands::writeTab(std::size_t index, const std::string& fileText) {
  const std::string path = tabs_.bar().tabs[index].id;
  if (!parts_.documents.mayWriteOver(index)) return false;
  if (auto r = utils::writeFileAtomic(path, fileText); !r) {
    parts_.questions.notice("Could not save " + tabs_.bar().tabs[index].title + ": " +
                        std::string(utils::describeWriteError(r.error())));
    return false;
  }
  return adoptTab(index, fileText);
}

bool LocaleCommands::adoptTab(std::size_t index, const std::string& fileText) {
  const std::string path = tabs_.bar().tabs[index].id;
  tabs_.noteDiskBytes(index, fileText);
  // Our own write, taken into the file cache at once as after a save: the
  // next poll must not ask about it as a change made outside.
  parts_.file_changes.takeOwn();
  core::TextBuffer* buffer = tabs_.buffer(index);
  const bool active = tabs_.bar().active == index;
  const Documents::ViewSpot spot = parts_.documents.viewSpot();
  // One undo step with the cursors on their text. The disk holds what the
  // tab shows now, so the tab is clean (its change signal just marked it).
  auto moved = FileSystem::replaceBufferContents(*buffer, fileText);
  if (!moved) return false;
  if (active) parts_.documents.keepView(spot, *moved);
  tabs_.bar().tabs[index].modified = false;
  parts_.documents.captureBaseline(path, *buffer);
  return true;
}

bool LocaleCommands::stampTabText(std::size_t index, const std::string& stamped) {
  // The stamped lines with the file's own line ends.
  const core::TextBuffer* held = tabs_.buffer(index);
  return writeTab(index, held ? held->fileTextOf(stamped) : stamped);
}

void LocaleCommands::exportCsv() {
  const auto absolute = activeTabAbsolutePath();
  if (!absolute) return;
  Locale::CsvExportStep step = Locale::CsvExportStep::export_rows;
  std::vector<locale::csv::Problem> problems;
  // The project's other CSVs hold the translations of lines moved into this file.
  std::vector<std::string> sources;
  if (project_.root()) locale_operations::collectQorlFiles(*project_.root(), sources);
  auto exported = Locale::exportCsvFile(*absolute, &step, &problems, sources);
  // The counts first: a failure may come from a file changed since.
  view_.updateStats();
  if (exported) {
    view_.setStatus("CSV exported", false);
  } else if (step == Locale::CsvExportStep::check_old) {
    // A merge would lose or move translations: the CSV stays as it is until
    // the translator's file is mended.
    view_.setStatus("Export failed: the CSV has errors", true);
    view_.detail = problemLines(problems) + "The CSV was left as it was.";
  } else if (step == Locale::CsvExportStep::export_rows) {
    view_.setStatus("Export failed", true);
    const std::uint64_t withoutId = view_.missingIds + view_.damagedIds;
    view_.detail = exported.error() == Error::MissingStamp && withoutId > 0
                             ? missingIdsReason(*absolute, withoutId)
                   : exported.error() == Error::DuplicateLineId ? duplicateIdsReason(*absolute, sources)
                                                                : reasonFor(exported.error());
  } else {
    // The old CSV could not be read (and so is kept) or not be replaced.
    view_.setStatus("Failed to create CSV", true);
    const std::string csvPath = locale::formatCsvPath(*absolute);
    const std::string csv = baseName(csvPath);
    struct stat st{};
    const bool replacing = ::stat(csvPath.c_str(), &st) == 0;
    const std::string why(utils::describeWriteError(exported.error()));
    view_.detail = step == Locale::CsvExportStep::read_old
                       ? "The existing " + csv + " cannot be read, so it was kept: " + reasonFor(exported.error())
                   : replacing ? csv + " could not be replaced (the old file is kept as it was): " + why
                               : csv + " could not be created: " + why;
  }
}

void LocaleCommands::generateFiles() {
  const auto absolute = activeTabAbsolutePath();
  if (!absolute) return;
  const std::string out = localesDirOf(*absolute);
  if (std::string why; !makeFolder(out, &why)) {
    view_.setStatus("Failed to create output folder", true);
    view_.detail = out + ": " + why;
    return;
  }
  std::ostringstream errors;
  auto result = Locale::generateFromModuleWithIo(*absolute, out, errors);
  if (!result) {
    std::string text = clipped(std::move(errors).str(), kGenerateErrorBytes);
    view_.setStatus("Generate failed", true);
    view_.detail = text.empty() ? reasonFor(result.error()) : std::move(text);
  } else if (!anyWarnings(*result)) {
    view_.setStatus("Generated successfully", false);
  } else {
    view_.setStatus(locale::formatLocaleWarningSummary(*result), true);
    std::string detail = placeholderLines(result->placeholders) + changedLines(result->changed);
    if (!result->csv_problems.empty()) detail += problemLines(result->csv_problems);
    if (!detail.empty()) view_.detail = std::move(detail);
  }
  view_.updateStats();
}

void LocaleCommands::stampAll() {
  if (!project_.root()) return;
  // An open tab's file is stamped from the tab's text, saved or not, as
  // "Stamp IDs" does; the others from the disk.
  const std::vector<Source> sources = projectSources();
  // Every copy of an ID gets a fresh one but the line whose words match the
  // ID's CSV row (or, failing that, the first in project order: file, then
  // line), which keeps its ID and its translations.
  const std::vector<locale::DuplicateId> duplicates = locale::findDuplicateIds(stampTexts(sources));
  std::size_t renewed = 0;
  // Every stamped text is written beside its file first and put in place
  // with the others in one step, or none is: a run cut short would leave
  // some stories stamped and others not.
  config::FileTransaction step(*project_.root(), "Stamp All");
  std::vector<std::pair<std::size_t, std::string>> tabTexts;  // tab index, its file's new text
  std::string detail;
  std::size_t failed = 0;
  auto fail = [&](const std::string& path, Error e) {
    ++failed;
    detail += baseName(path) + ": " + reasonFor(e) + "\n";
  };
  // Markers that hold no valid ID stay as the writer wrote them; named here.
  std::string leftDetail;
  std::size_t left = 0;
  std::vector<stamp::InvalidMarker> invalid;
  auto noteLeft = [&](const std::string& path) {
    if (invalid.empty()) return;
    left += invalid.size();
    leftDetail += stamp::describeInvalidMarkers(invalid, baseName(path) + ":") + "\n";
    invalid.clear();
  };
  for (const Source& source : sources) {
    const std::string& path = source.path;
    const std::vector<std::uint32_t> renew = copiesToRenewIn(duplicates, path);
    if (const auto index = source.tab) {
      core::TextBuffer* buffer = tabs_.buffer(*index);
      if (!buffer || buffer->read_only) continue;
      const std::string current = buffer->text();
      auto stamped = Locale::validateText(current, &invalid, renew);
      if (!stamped) {
        fail(path, stamped.error());
        continue;
      }
      noteLeft(path);
      if (*stamped == current || !parts_.documents.mayWriteOver(*index)) continue;
      // The stamped lines with the file's own line ends.
      std::string fileText = buffer->fileTextOf(*stamped);
      if (step.stage(tabs_.bar().tabs[*index].id, fileText)) {
        tabTexts.emplace_back(*index, std::move(fileText));
        renewed += renew.size();
      }
      continue;
    }
    auto stamped = Locale::validateFileAtPath(path, &invalid, renew);
    if (stamped) noteLeft(path);
    if (!stamped) {
      fail(path, stamped.error());
      continue;
    }
    auto stored = readStored(path);
    if (!stored) {
      fail(path, stored.error());
      continue;
    }
    if (*stamped == *stored) continue;
    if (step.stage(path, *stamped)) renewed += renew.size();
  }
  const std::size_t staged = step.size();
  if (!commitOrSay(step, "Stamp All", detail)) return;
  std::size_t count = staged;
  for (const auto& [index, text] : tabTexts) {
    if (!adoptTab(index, text)) --count;
  }
  // Our own writes, taken into the file cache at once: the next poll must
  // not ask about them as changes made outside.
  parts_.file_changes.takeOwn();
  std::string status = "Stamped " + std::to_string(count) + " file(s)";
  if (renewed != 0) status += ", " + std::to_string(renewed) + " copied ID(s) renewed";
  if (failed != 0) status += ", " + std::to_string(failed) + " failed";
  if (left != 0) {
    status += ", " + std::to_string(left) + " line(s) left as written";
    leftDetail += invalidMarkerAdvice() + "\n";
  }
  view_.setStatus(status, failed != 0 || left != 0);
  detail = leftDetail + detail;
  if (!detail.empty()) view_.detail = clipped(std::move(detail), kGenerateAllDetailBytes);
  view_.updateStats();
}

bool LocaleCommands::commitOrSay(config::FileTransaction& step, std::string_view command, const std::string& more) {
  Result<void> committed = std::unexpected(Error::InvalidArgument);
  if (step.failures().empty()) committed = step.commit();
  if (committed) return true;
  // Nothing was changed: say which files could not be written, and why.
  std::string why;
  for (const auto& f : step.failures()) why += baseName(f.path) + ": " + f.why + "\n";
  std::string status = std::string(command) + " changed nothing";
  if (step.failures().empty()) {
    why = "The files could not be put in place: " + std::string(utils::describeWriteError(committed.error())) + "\n";
  } else {
    status += ": " + std::to_string(step.failures().size()) + " file(s) could not be written";
  }
  view_.setStatus(status, true);
  view_.detail = clipped(why + more, kGenerateAllDetailBytes);
  view_.updateStats();
  return false;
}

void LocaleCommands::exportAll() {
  if (!project_.root()) return;
  std::vector<std::string> paths;
  locale_operations::collectQorlFiles(*project_.root(), paths);
  std::size_t count = 0;
  std::size_t refused = 0;
  std::size_t failed = 0;
  std::vector<locale::csv::Problem> problems;
  std::string detail;
  std::vector<std::string> stories;
  for (const auto& path : paths) {
    if (locale_operations::hasTopLevelBough(path)) stories.push_back(path);
  }
  // All at once: every old CSV is read before any is written, so a line
  // moved from one story to another takes its translations along; and all
  // in place in one step or none, so the CSVs never disagree about where a
  // line's translations went.
  config::FileTransaction step(*project_.root(), "Export All");
  auto outcomes = Locale::exportCsvFiles(stories, paths, &step);
  if (!commitOrSay(step, "Export All", {})) return;
  for (std::size_t i = 0; i < stories.size(); ++i) {
    const Locale::CsvExportOutcome& outcome = outcomes[i];
    if (outcome.result) {
      ++count;
    } else if (outcome.step == Locale::CsvExportStep::check_old) {
      // Kept as it is: say which CSV and where, or the translator never knows.
      ++refused;
      problems.insert(problems.end(), outcome.problems.begin(), outcome.problems.end());
    } else {
      ++failed;
      const Error e = outcome.result.error();
      detail += baseName(stories[i]) + ": " +
                (e == Error::MissingStamp ? missingIdsReason(stories[i], std::nullopt) : reasonFor(e)) + "\n";
    }
  }
  std::string status = "Exported " + std::to_string(count) + " file(s)";
  if (failed != 0) status += ", " + std::to_string(failed) + " failed";
  if (refused != 0) status += ", " + std::to_string(refused) + " refused (CSV errors)";
  view_.setStatus(status, refused != 0 || failed != 0);
  if (!problems.empty()) detail = problemLines(problems) + detail;
  if (!detail.empty()) view_.detail = clipped(std::move(detail), kGenerateAllDetailBytes);
  view_.updateStats();
}

void LocaleCommands::generateAll() {
  if (!project_.root()) return;
  std::vector<std::string> paths;
  locale_operations::collectQorlFiles(*project_.root(), paths);
  std::size_t generated = 0;
  std::size_t failed = 0;
  std::size_t withWarnings = 0;
  std::string detail;
  for (const auto& path : paths) {
    if (!locale_operations::hasTopLevelBough(path)) continue;
    const std::string out = localesDirOf(path);
    if (!makeFolder(out)) continue;
    std::ostringstream errors;
    auto result = Locale::generateFromModuleWithIo(path, out, errors);
    if (result) {
      ++generated;
      if (anyWarnings(*result)) ++withWarnings;
      if (!result->csv_problems.empty() || !result->changed.empty() || !result->placeholders.empty()) {
        detail += baseName(path) + ":\n" + placeholderLines(result->placeholders) + changedLines(result->changed) +
                  problemLines(result->csv_problems);
      }
      continue;
    }
    ++failed;
    const std::string text = clipped(std::move(errors).str(), kGenerateAllErrorBytes);
    if (!text.empty()) detail += baseName(path) + ":\n" + text;
  }
  std::string status = "Generated " + std::to_string(generated) + " file(s)";
  if (failed != 0) {
    status += ", " + std::to_string(failed) + " failed, " + std::to_string(withWarnings) + " with warnings";
  } else if (withWarnings != 0) {
    status += ", " + std::to_string(withWarnings) + " with warnings";
  }
  if (status.size() > kStatusBytes) status = "Generated";
  view_.setStatus(status, failed != 0 || withWarnings != 0);
  if (!detail.empty()) view_.detail = clipped(std::move(detail), kGenerateAllDetailBytes);
  view_.updateStats();
}

}  // namespace app
