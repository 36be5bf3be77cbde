#include "locale/csv.h"

#include <cstring>

#include "locale/id_table.h"
#include "utils/byte_text.h"
#include "utils/uuid.h"

namespace locale::csv {

std::string_view stripBom(std::string_view text) noexcept {
  if (text.starts_with(utils::byte_text::kByteOrderMark)) text.remove_prefix(utils::byte_text::kByteOrderMark.size());
  return text;
}

namespace {

// Past the line break at `p` (CR LF and LF CR count as one), or `p` at the end.
std::size_t pastLineBreak(const char* s, std::size_t p, std::size_t n) noexcept {
  if (p < n) {
    const char first = s[p++];
    if (p < n && (s[p] == '\n' || s[p] == '\r') && s[p] != first) ++p;
  }
  return p;
}

}  // namespace

bool LineReader::next(std::string_view& line) noexcept {
  const std::size_t n = text_.size();
  if (pos_ >= n) return false;
  const char* s = text_.data();
  const std::size_t start = pos_;
  bool quoted = false;
  std::size_t p = pos_;
  for (; p < n; ++p) {
    const char c = s[p];
    if (c > '"') continue;  // the common case: nothing that matters here
    if (c == '"') {
      quoted = !quoted;
    } else if (!quoted && (c == '\n' || c == '\r')) {
      break;
    }
  }
  line = text_.substr(start, p - start);
  pos_ = pastLineBreak(s, p, n);
  return true;
}

namespace {

// One field starting at `p`; leaves `p` at the start of the next field and
// reports whether one follows.
Field readField(std::string_view line, std::size_t& p, bool& more) noexcept {
  const std::size_t n = line.size();
  if (p < n && line[p] == '"') {
    std::size_t q = p + 1;
    while ((q = line.find('"', q)) != std::string_view::npos) {
      if (q + 1 < n && line[q + 1] == '"') {
        q += 2;
        continue;
      }
      break;
    }
    const bool closed = q != std::string_view::npos;
    if (!closed) q = n;
    Field f{line.substr(p + 1, q - (p + 1)), true, closed};
    p = q < n ? q + 1 : n;
    if (p < n && line[p] == ',') {
      ++p;
      more = true;
    } else {
      more = p < n;
      f.as_written = f.as_written && !more;
    }
    return f;
  }
  const std::size_t comma = line.find(',', p);
  if (comma == std::string_view::npos) {
    const Field f{line.substr(p), false};
    p = n;
    more = false;
    return f;
  }
  const Field f{line.substr(p, comma - p), false};
  p = comma + 1;
  more = true;
  return f;
}

}  // namespace

bool FieldReader::next(Field& field) noexcept {
  if (!more_) return false;
  field = readField(line_, pos_, more_);
  return true;
}

void splitFields(std::string_view line, std::vector<Field>& out) {
  FieldReader reader(line);
  Field f;
  while (reader.next(f)) out.push_back(f);
}

bool RowReader::next(std::string_view& line, std::vector<Field>& fields) {
  fields.clear();
  const std::size_t n = text_.size();
  if (pos_ >= n) return false;
  const char* s = text_.data();
  const std::size_t start = pos_;
  std::size_t p = start;
  // Every field of a plain line starts with an even number of quotes behind
  // it on the line, so a break found between fields is where LineReader ends
  // the line too, and the fields are those splitFields finds.
  bool plain = false;
  for (;;) {
    if (p < n && s[p] == '"') {
      std::size_t q = p + 1;
      while ((q = text_.find('"', q)) != std::string_view::npos && q + 1 < n && s[q + 1] == '"') q += 2;
      if (q == std::string_view::npos) break;  // never closed
      fields.push_back(Field{text_.substr(p + 1, q - (p + 1)), true, true});
      p = q + 1;
      if (p < n && s[p] == ',') {
        ++p;
        continue;
      }
      plain = p == n || s[p] == '\n' || s[p] == '\r';
      break;
    }
    std::size_t q = p;
    while (q < n && s[q] != ',' && s[q] != '\n' && s[q] != '\r' && s[q] != '"') ++q;
    if (q < n && s[q] == '"') break;  // a quote inside counts for LineReader
    fields.push_back(Field{text_.substr(p, q - p), false});
    if (q < n && s[q] == ',') {
      p = q + 1;
      continue;
    }
    p = q;
    plain = true;
    break;
  }
  if (!plain) {
    LineReader lines(text_.substr(start));
    (void)lines.next(line);
    fields.clear();
    splitFields(line, fields);
    pos_ = start + lines.position();
    return true;
  }
  line = text_.substr(start, p - start);
  pos_ = pastLineBreak(s, p, n);
  return true;
}

Field firstField(std::string_view line) noexcept {
  std::size_t p = 0;
  bool more = false;
  return readField(line, p, more);
}

char* putQuoted(char* out, std::string_view text) noexcept {
  *out++ = '"';
  for (std::size_t q; (q = text.find('"')) != std::string_view::npos;) {
    std::memcpy(out, text.data(), q + 1);
    out += q + 1;
    *out++ = '"';
    text.remove_prefix(q + 1);
  }
  // (An empty field's view may hold no pointer at all, which memcpy must
  // not be given even for no bytes.)
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  out += text.size();
  *out++ = '"';
  return out;
}

void appendQuoted(std::string& out, const Field& field) {
  if (field.quoted) {
    out += '"';
    out += field.text;
    out += '"';
    return;
  }
  const std::size_t at = out.size();
  out.resize_and_overwrite(at + 2 * field.text.size() + 2, [&](char* p, std::size_t) {
    return static_cast<std::size_t>(putQuoted(p + at, field.text) - p);
  });
}

namespace {

constexpr std::size_t kIdBytes = 17;

// Line breaks in [from, to): each line feed, and each carriage return not
// followed by a line feed.
std::size_t lineBreaks(std::string_view text, std::size_t from, std::size_t to) noexcept {
  std::size_t n = 0;
  for (std::size_t i = from; i < to; ++i) {
    const char c = text[i];
    if (c == '\n' || (c == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++n;
  }
  return n;
}

bool hasLineBreak(std::string_view s) noexcept { return s.find_first_of("\r\n") != std::string_view::npos; }

}  // namespace

std::vector<Problem> findProblems(std::string_view text) {
  text = stripBom(text);
  std::vector<Problem> out;
  IdIndex ids(text.size() / 64 + 16);
  std::vector<std::size_t> firstLine;  // by ID number
  RowReader rows(text);
  std::string_view row;
  std::vector<Field> fields;
  std::size_t counted = 0;  // offset up to which line breaks are counted
  std::size_t line = 1;     // the line at `counted`
  bool header = true;
  while (rows.next(row, fields)) {
    if (fields.empty()) continue;
    const auto rowOffset = static_cast<std::size_t>(row.data() - text.data());
    line += lineBreaks(text, counted, rowOffset);
    counted = rowOffset;
    const auto lineOf = [&](const char* at) {
      return line + lineBreaks(text, rowOffset, static_cast<std::size_t>(at - text.data()));
    };
    for (const Field& f : fields) {
      if (f.quoted) {
        if (f.as_written) continue;
        const bool closed = f.text.data() + f.text.size() < row.data() + row.size();
        // The opening quote is just before the text.
        out.push_back({{}, lineOf(f.text.data() - 1), !closed || hasLineBreak(f.text)
                                                      ? "unterminated quote"
                                                      : "text after the closing quote of a field"});
        break;  // the rest of the row is read wrongly anyway
      }
      if (f.text.find('"') != std::string_view::npos) {
        out.push_back({{}, lineOf(f.text.data()), "a double quote in a field that does not start with one"});
        break;
      }
    }
    if (header) {
      header = false;
      continue;
    }
    const Field& first = fields.front();
    if (first.text.size() < kIdBytes) continue;
    const std::string_view id = first.text.substr(0, kIdBytes);
    if (!utils::uuid::UUID::isValid(id)) continue;
    const IdKey key = IdKey::ofText(id.data());
    if (key.isNil()) continue;
    bool added = false;
    const std::uint32_t n = ids.add(key, added);
    if (added) {
      firstLine.push_back(line);
    } else {
      out.push_back({{}, line, "ID " + std::string(id) + " is also on line " + std::to_string(firstLine[n])});
    }
  }
  return out;
}

std::string describe(const Problem& problem, bool baseName) {
  std::string_view path = problem.path;
  if (baseName) {
    if (const std::size_t slash = path.rfind('/'); slash != std::string_view::npos) path.remove_prefix(slash + 1);
  }
  return std::string(path) + ":" + std::to_string(problem.line) + ": " + problem.what;
}

}  // namespace locale::csv
