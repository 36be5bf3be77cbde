// The project's spelling ignore list, ".mirvel/spell_ignore.txt": one word a
// line. Reading it never fails on content: blanks (space, tab, carriage return)
// around a word are dropped, empty lines skipped, and ASCII letters lowered,
// as lookups are. Any other byte is kept as it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace config::spell_ignore {

// The words of the file's text, in file order (duplicates kept).
std::vector<std::string> parse(std::string_view text);

// The text without the blanks (space, tab, carriage return) around it.
std::string_view trimBlank(std::string_view s);

// The word with ASCII letters lowered.
std::string lowercase(std::string_view word);

}  // namespace config::spell_ignore
