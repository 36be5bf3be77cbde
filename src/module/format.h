// Formatting whole story files: reads and parses a file on its own (its
// includes are not loaded), formats it, and checks the result before it is
// handed out.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "frontend/formatter.h"
#include "utils/result.h"

namespace module {
class Module;
struct File;
}  // namespace module

namespace module::format {

// Formats a file whose tree was built without errors and checks the result:
// the new text must parse back to the same tree (comments aside), keep every
// comment, and come out unchanged when formatted again. UnfaithfulFormat when
// it does not; the caller then keeps the original text.
Result<std::string> formatParsedFile(File& file, frontend::formatter::Options options);

// Reads the file at `path`, parses it on its own (its includes are not loaded)
// and formats it (formatParsedFile). ParserError when it has syntax errors; the
// module's diagnostics are then in `*diagnostics` when given.
Result<std::string> formatPath(std::string_view path, frontend::formatter::Options options,
                               std::unique_ptr<Module>* diagnostics = nullptr);

// The same for the text of the file at `path` given in memory (what is
// about to be written there): parsed as formatPath parses the file.
Result<std::string> formatSource(std::string_view path, std::string_view text, frontend::formatter::Options options);

// The same for a text with no file behind it (include statements cannot be
// resolved there and count as syntax errors).
Result<std::string> formatText(std::string_view text, frontend::formatter::Options options);

}  // namespace module::format
