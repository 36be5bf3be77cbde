// Line IDs written on more than one statement of a project. An ID is what
// lets a translation find its line, so two lines under one ID share one
// translation (and one CSV row): one of them keeps the ID, every other copy
// needs a fresh one.
//
// The one that keeps it is the line the ID's CSV row was made for: the line
// whose words read as the row's "raw" cell, as export writes it. A line that
// reads as the row in the CSV beside its own file comes before one that reads
// as the row in the CSV beside another file holding the ID (a line moved to
// another file leaves its row behind until that file is exported). A copy
// that was edited reads otherwise and gets the fresh ID, wherever it was
// pasted and however its file sorts. Only where no line, or more than one,
// reads as the row does project order decide (files by path, then by
// position): the first of those lines keeps the ID, or the first of all when
// none reads as the row.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "utils/uuid.h"

namespace locale {

// One statement that carries an ID written elsewhere too.
struct IdUse {
  std::string path;
  std::uint32_t line = 1;    // 1-based, of the "@"
  std::uint32_t marker = 0;  // byte offset of the "@" in the file's text
};

struct DuplicateId {
  utils::uuid::UUID id;
  std::vector<IdUse> uses;  // project order
  std::size_t keeper = 0;   // the use in `uses` that keeps the ID
};

// A story source of the project and the text it is read as (an open tab's
// text, saved or not, or the file on disk).
struct ProjectText {
  std::string path;
  std::string text;
};

// The text of the localization CSV beside the story source at `path`, or
// none when there is none that can be read.
using CsvText = std::function<std::optional<std::string>(const std::string& path)>;

// The CSV beside `path` (path + ".csv") as it is on disk.
std::optional<std::string> csvOnDisk(const std::string& path);

// Every valid ID written on more than one bough, fork, choice or dialogue
// line of `files`, in the order of their first use, each with the use that
// keeps it. Files are taken in path order whatever the order given; a file
// that does not parse adds nothing. `csvOf` is asked only for the files that
// hold a copied ID, once each.
std::vector<DuplicateId> findDuplicateIds(std::vector<ProjectText> files, const CsvText& csvOf = csvOnDisk);

// The stories of `paths` as they are on disk (files that cannot be read are
// left out).
std::vector<ProjectText> readProjectTexts(const std::vector<std::string>& paths);

// The marker offsets in `path` of the copies that need a fresh ID (every use
// but the keeper), in file order.
std::vector<std::uint32_t> copiesToRenewIn(const std::vector<DuplicateId>& duplicates, std::string_view path);

// "@ID used twice: a.qorl:3, b.qorl:9" ("used 3 times" for three), with
// the files' base names.
std::string describeDuplicate(const DuplicateId& duplicate);

}  // namespace locale
