// Line IDs written on more than one statement of a project. An ID is what
// lets a translation find its line, so two lines under one ID share one
// translation (and one CSV row): the first in project order (files by path,
// then by position) keeps the ID, every later copy needs a fresh one.
#pragma once

#include <cstdint>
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
  std::vector<IdUse> uses;  // project order: uses[0] keeps the ID
};

// A story source of the project and the text it is read as (an open tab's
// text, saved or not, or the file on disk).
struct ProjectText {
  std::string path;
  std::string text;
};

// Every valid ID written on more than one bough, fork, choice or dialogue
// line of `files`, in the order of their first use. Files are taken in path
// order whatever the order given; a file that does not parse adds nothing.
std::vector<DuplicateId> findDuplicateIds(std::vector<ProjectText> files);

// The stories of `paths` as they are on disk (files that cannot be read are
// left out).
std::vector<ProjectText> readProjectTexts(const std::vector<std::string>& paths);

// The marker offsets in `path` of the later copies (those that need a fresh
// ID), in file order.
std::vector<std::uint32_t> laterCopiesIn(const std::vector<DuplicateId>& duplicates, std::string_view path);

// "@ID used twice: a.qorl:3, b.qorl:9" ("used 3 times" for three), with
// the files' base names.
std::string describeDuplicate(const DuplicateId& duplicate);

}  // namespace locale
