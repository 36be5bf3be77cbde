// Reading localization CSV text by the translators' file rules: a line ends at
// a carriage return or line feed outside quotes (CR LF and LF CR are one
// break; every double quote toggles "inside quotes", so a doubled quote toggles
// twice); a field that starts with a quote runs to the next quote that is not
// doubled, its doubled quotes kept doubled, and one comma after it is skipped;
// any other field runs to the next comma or the end of the line.
//
// Malformed text is never an error for the readers: an unmatched quote
// extends its field, or its line, to the end of the text. What such text
// would cost a translator (a row swallowed into another's cell, a row that
// hides another with the same ID) is listed by findProblems, so that the
// commands can refuse it or say where it is.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace locale::csv {

// Skips a leading UTF-8 byte-order mark.
std::string_view stripBom(std::string_view text) noexcept;

// Splits `text` into lines at each break outside quotes. A break at the very
// end of the text starts no further line.
class LineReader {
 public:
  explicit LineReader(std::string_view text) noexcept : text_(text) {}
  // The next line without its break; false at the end of the text.
  bool next(std::string_view& line) noexcept;
  // Offset of the first byte not yet read.
  std::size_t position() const noexcept { return pos_; }

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

struct Field {
  std::string_view text;  // between the quotes for a quoted field
  bool quoted = false;
  // Written back by appendQuoted exactly as it stood: quoted, closed, and
  // followed by a comma or the end of the line.
  bool as_written = false;
};

// Reads the fields of one line in order, without collecting them.
class FieldReader {
 public:
  explicit FieldReader(std::string_view line) noexcept : line_(line) {}
  // The next field; false after the last. An empty line has one empty
  // field; a comma at the end of the line is followed by one more.
  bool next(Field& field) noexcept;
  // Offset in the line where the next field starts.
  std::size_t position() const noexcept { return pos_; }

 private:
  std::string_view line_;
  std::size_t pos_ = 0;
  bool more_ = true;
};

// Appends the fields of one line to `out` (numbered from 1 by the caller: the
// first appended is field 1), as FieldReader reads them.
void splitFields(std::string_view line, std::vector<Field>& out);

// Lines and their fields in one pass: the same lines and fields as a
// LineReader with splitFields on each line. A plain line (every quoted field
// closed and followed by a comma or the line's end, no quote in an unquoted
// field: all a well-kept file has) is read once; any other line is read
// again by LineReader and splitFields.
class RowReader {
 public:
  explicit RowReader(std::string_view text) noexcept : text_(text) {}
  // The next line (without its break) and its fields (`fields` is cleared
  // first); false at the end of the text.
  bool next(std::string_view& line, std::vector<Field>& fields);

 private:
  std::string_view text_;
  std::size_t pos_ = 0;
};

// Only the first field of a line.
Field firstField(std::string_view line) noexcept;

// Something in a CSV text that a merge or generation would read wrongly.
struct Problem {
  std::string path;      // the CSV file, when the caller knows it
  std::size_t line = 0;  // 1-based line of the text where it starts
  std::string what;
};

// Every problem of `text`, in text order (their paths left empty): a quoted
// field that is not closed at the end of its row ("unterminated quote"), or
// closed and followed by something else than a comma or the row's end; a
// double quote in an unquoted field (it changes where rows end); a data row
// whose ID (a valid, non-nil one in the first 17 bytes of its first field)
// an earlier row already has. A byte-order mark at the start is skipped.
// Lines are counted at each line feed and at each carriage return not
// followed by one.
std::vector<Problem> findProblems(std::string_view text);

// "PATH:LINE: what", or "NAME:LINE: what" with only the path's last part.
std::string describe(const Problem& problem, bool baseName = false);

// A field written back: in quotes, the text as it stood when it was quoted,
// otherwise with every double quote doubled.
void appendQuoted(std::string& out, const Field& field);

// Copies `text` in double quotes with every double quote doubled; `out` has
// room for 2 * text.size() + 2 bytes. Returns the end. The one quoting rule
// of every field we write.
char* putQuoted(char* out, std::string_view text) noexcept;

}  // namespace locale::csv
