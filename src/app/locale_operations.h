// Helpers of the locale panel's commands (app/locale_operations.cpp) that need
// no application object.
#pragma once

#include <string>
#include <vector>

namespace app::locale_operations {

// Appends every ".qorl" file below `folder`, recursively, in the order the
// listing returns them. Files and folders whose names begin with "." are
// skipped, links are never followed into, and a folder that cannot be opened
// or listed adds nothing.
void collectQorlFiles(const std::string& folder, std::vector<std::string>& out);

// Whether the file loads and parses as a story and has a bough among its
// top-level statements (files that only serve as includes have none).
bool hasTopLevelBough(const std::string& path);

}  // namespace app::locale_operations
