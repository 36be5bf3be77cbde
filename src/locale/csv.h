// Reading localization CSV text by the translators' file rules: a line ends at
// a carriage return or line feed outside quotes (CR LF and LF CR are one
// break; every double quote toggles "inside quotes", so a doubled quote toggles
// twice); a field that starts with a quote runs to the next quote that is not
// doubled, its doubled quotes kept doubled, and one comma after it is skipped;
// any other field runs to the next comma or the end of the line.
//
// Malformed text is never an error: an unmatched quote extends its field, or
// its line, to the end of the text.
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

// A field written back: in quotes, the text as it stood when it was quoted,
// otherwise with every double quote doubled.
void appendQuoted(std::string& out, const Field& field);

}  // namespace locale::csv
