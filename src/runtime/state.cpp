#include "runtime/state.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <nlohmann/json.hpp>
#include <unordered_map>
#include <unordered_set>

#include "runtime/vm.h"
#include "types/class.h"
#include "utils/atomic_file.h"
#include "utils/byte_text.h"
#include "utils/errno_error.h"
#include "utils/file_limits.h"
#include "utils/read_file.h"

namespace runtime::state {

namespace {

using json = nlohmann::json;
using utils::errorFromErrno;
using backend::bytecode::Bytecode;
using backend::bytecode::GlobalSymbol;
using builtins::VariationState;
using types::class_::Class;
using types::class_::ClassObj;
using types::class_::InstanceObj;
using types::value::EnumObj;
using types::value::FunctionObj;
using types::value::ListObj;
using types::value::MapObj;
using types::value::ObjKind;
using types::value::SetObj;
using types::value::StringObj;
using types::value::Tag;
using types::value::UUID;

constexpr std::string_view kVersionKey = "__version";
// The positions of cycle, sequence and shuffle: "__variations" maps each
// list's content hash to one member per kind that has used the list.
// "__variation_state" held one state a list under an older content hash;
// saves of older builds still have it.
constexpr std::string_view kVariationKey = "__variations";
constexpr std::string_view kOldVariationKey = "__variation_state";
constexpr int kVersion = 2;
// Longest string or number token a document may hold.
constexpr std::size_t kMaxToken = 4194304;
// Deepest nesting of arrays and objects; the writer never goes past six.
constexpr std::size_t kMaxDepth = 128;

// Globals whose names are the document's own keys cannot be saved under
// them; they are left out of saves and loads.
bool reservedName(std::string_view name) noexcept {
  return name == kVersionKey || name == kVariationKey || name == kOldVariationKey;
}

// ---------------------------------------------------------------------------
// Writing
// ---------------------------------------------------------------------------

using utils::byte_text::decodeBase64;
using utils::byte_text::utf8Sequence;
using utils::byte_text::validUtf8;

// A JSON string. Bytes that are not well-formed UTF-8 would make the whole
// document unreadable, so each becomes U+FFFD here: names and file names
// may change so, string values never do (they take another form, below).
void appendString(std::string& out, std::string_view s) {
  out.push_back('"');
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8Sequence(s.substr(i));
    if (n == 0) {
      out.append("\xEF\xBF\xBD");  // U+FFFD
      ++i;
      continue;
    }
    if (n > 1) {
      out.append(s.substr(i, n));
      i += n;
      continue;
    }
    const char ch = s[i++];
    const auto c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out.append("\\\""); break;
      case '\\': out.append("\\\\"); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      case '\b': out.append("\\b"); break;
      case '\f': out.append("\\f"); break;
      default:
        if (c < 0x20) {
          static constexpr char kHex[] = "0123456789abcdef";
          out.append("\\u00");
          out.push_back(kHex[c >> 4]);
          out.push_back(kHex[c & 15]);
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
}

void appendBase64(std::string& out, std::span<const std::uint8_t> bytes);

// The text of a string value: a JSON string, or, for text that is not
// well-formed UTF-8, {"bytes":B} with the bytes in Base64.
void appendStringValue(std::string& out, std::string_view s) {
  out.append("{\"string\":");
  if (validUtf8(s)) {
    appendString(out, s);
  } else {
    out.append("{\"bytes\":");
    appendBase64(out, {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()});
    out.push_back('}');
  }
  out.push_back('}');
}

template <class Int>
void appendInt(std::string& out, Int v) {
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Base64 in quotes.
void appendBase64(std::string& out, std::span<const std::uint8_t> bytes) {
  out.push_back('"');
  utils::byte_text::appendBase64(out, bytes);
  out.push_back('"');
}

// A number in the number's place: five digits after the point, or one of
// the strings "nan", "inf", "-inf" for the values JSON numbers cannot hold.
void appendNumberEncoding(std::string& out, float n) {
  if (std::isnan(n)) {
    out.append("\"nan\"");
  } else if (std::isinf(n)) {
    out.append(n < 0 ? "\"-inf\"" : "\"inf\"");
  } else {
    types::value::appendNumber(out, n);
  }
}

struct Writer {
  std::string& out;
  // Objects still to write, each with the name of the global it was reached
  // from (for the message when it cannot be written).
  std::vector<std::pair<const Obj*, std::string_view>> pending;
  std::string* message = nullptr;
  std::string_view global;  // the global being written
  bool nested = false;      // reached through a collection or instance

  // NotImplemented, saying which global holds what.
  std::unexpected<Error> unsaved(std::string_view type) {
    if (message != nullptr) {
      *message = "global '" + std::string(global) + "' " + (nested ? "contains" : "holds") + " a value of type '" +
                 std::string(type) + "', which a save state cannot hold";
    }
    return std::unexpected(Error::NotImplemented);
  }

  Result<void> value(const Value& v) {
    switch (v.tag()) {
      case Tag::void_: out.append("{\"void\":null}"); return {};
      case Tag::nil: out.append("{\"nil\":null}"); return {};
      case Tag::bool_: out.append(v.asBool() ? "{\"bool\":true}" : "{\"bool\":false}"); return {};
      case Tag::number:
        out.append("{\"number\":");
        appendNumberEncoding(out, v.asNumber());
        out.push_back('}');
        return {};
      case Tag::visit:
        out.append("{\"visit\":");
        appendInt(out, v.asVisit());
        out.push_back('}');
        return {};
      case Tag::enum_value: {
        const auto e = v.asEnumValue();
        out.append("{\"enum_value\":{\"base\":{\"ref\":");
        appendString(out, e.base->id.view());
        out.append("},\"index\":");
        appendInt(out, e.index);
        out.append("}}");
        pending.emplace_back(e.base, global);
        return {};
      }
      case Tag::const_string: appendStringValue(out, v.asConstString()); return {};
      case Tag::obj: {
        const Obj* o = v.asObj();
        if (const auto* s = o->tryAs<StringObj>()) {
          appendStringValue(out, s->bytes);
          return {};
        }
        out.append("{\"ref\":");
        appendString(out, o->id.view());
        out.push_back('}');
        pending.emplace_back(o, global);
        return {};
      }
      case Tag::reference:
        out.append("{\"ref\":");
        appendString(out, v.asReference().view());
        out.push_back('}');
        return {};
      case Tag::range:
      case Tag::map_pair:
      case Tag::timestamp: return unsaved(types::value::tagName(v.tag()));
    }
    return unsaved(types::value::tagName(v.tag()));
  }

  Result<void> values(std::span<const Value> items) {
    out.push_back('[');
    for (std::size_t i = 0; i < items.size(); ++i) {
      if (i > 0) out.push_back(',');
      if (auto r = value(items[i]); !r) return r;
    }
    out.push_back(']');
    return {};
  }

  void strings(std::span<const std::string> texts) {
    out.push_back('[');
    for (std::size_t i = 0; i < texts.size(); ++i) {
      if (i > 0) out.push_back(',');
      appendString(out, texts[i]);
    }
    out.push_back(']');
  }

  Result<void> entry(const Obj& o) {
    switch (o.kind) {
      case ObjKind::enum_: {
        const auto& e = o.as<EnumObj>();
        out.append("{\"enum\":{\"name\":");
        appendString(out, e.name);
        out.append(e.isSeq ? ",\"is_seq\":true,\"values\":" : ",\"is_seq\":false,\"values\":");
        strings(e.values);
        out.append("}}");
        return {};
      }
      case ObjKind::list: {
        out.append("{\"list\":");
        if (auto r = values(o.as<ListObj>().items); !r) return r;
        out.push_back('}');
        return {};
      }
      case ObjKind::map: {
        // Entries are written as they are stored: two keys that compare
        // equal but hash apart each keep their own value.
        out.append("{\"map\":[");
        bool first = true;
        for (const auto& e : o.as<MapObj>().entries) {
          if (!first) out.push_back(',');
          first = false;
          out.append("{\"key\":");
          if (auto r = value(e.key); !r) return r;
          out.append(",\"value\":");
          if (auto r = value(e.value); !r) return r;
          out.push_back('}');
        }
        out.append("]}");
        return {};
      }
      case ObjKind::set: {
        out.append("{\"set\":[");
        bool first = true;
        for (const auto& e : o.as<SetObj>().entries) {
          if (!first) out.push_back(',');
          first = false;
          if (auto r = value(e.key); !r) return r;
        }
        out.append("]}");
        return {};
      }
      case ObjKind::class_: {
        const auto& c = o.as<ClassObj>().cls;
        out.append("{\"class\":{\"name\":");
        appendString(out, c.name);
        out.append(",\"field_names\":[");
        for (std::size_t i = 0; i < c.fields.size(); ++i) {
          if (i > 0) out.push_back(',');
          appendString(out, c.fields[i].name);
        }
        out.append("]}}");
        return {};
      }
      case ObjKind::instance: {
        const auto& inst = o.as<InstanceObj>().instance;
        const Class& c = inst.cls();
        out.append("{\"instance\":{\"class_name\":");
        appendString(out, c.name);
        out.append(",\"fields\":[");
        const std::size_t n = std::min(inst.fields.size(), c.fields.size());
        for (std::size_t i = 0; i < n; ++i) {
          if (i > 0) out.push_back(',');
          out.append("{\"name\":");
          appendString(out, c.fields[i].name);
          out.append(",\"value\":");
          if (auto r = value(inst.fields[i]); !r) return r;
          out.push_back('}');
        }
        out.append("]}}");
        return {};
      }
      case ObjKind::function: {
        const auto& f = o.as<FunctionObj>();
        out.append("{\"function\":{\"arity\":");
        appendInt(out, f.arity);
        out.append(",\"inst\":");
        appendBase64(out, f.inst);
        out.append(",\"debug\":[");
        for (std::size_t i = 0; i < f.debug.size(); ++i) {
          if (i > 0) out.push_back(',');
          out.append("{\"file\":");
          appendString(out, f.debug[i].fileName);
          out.append(",\"ranges\":[");
          bool first = true;
          for (const auto& r : f.debug[i].ranges) {
            for (std::uint32_t n : {r.start, r.end, r.line}) {
              if (!first) out.push_back(',');
              first = false;
              appendInt(out, n);
            }
          }
          out.append("]}");
        }
        out.append("],\"locals_count\":");
        appendInt(out, f.localsCount);
        out.append(f.isMethod ? ",\"is_method\":true}}" : ",\"is_method\":false}}");
        return {};
      }
      case ObjKind::string:  // written inline, never pending
      case ObjKind::extern_function:
      case ObjKind::builtin:
      case ObjKind::anchor: return unsaved(types::value::kindName(o.kind));
    }
    return unsaved(types::value::kindName(o.kind));
  }
};

bool skipGlobal(const GlobalSymbol& rec, const Value& v) noexcept {
  if (reservedName(rec.name)) return true;
  if (v.isVoid()) return true;
  if (v.is(Tag::visit) && v.asVisit() == 0) return true;
  if (v.isObj(ObjKind::function) || v.isObj(ObjKind::builtin)) return true;
  if (!rec.isMutable && !v.is(Tag::visit) && !v.isObj()) return true;
  if (!rec.isMutable && v.isObj(ObjKind::string)) return true;
  return false;
}

// A visit count is keyed by its anchor's line ID only when that ID was
// written in the source: an ID the parser made up changes on every parse.
bool keyedById(const GlobalSymbol& rec, const Value& v) noexcept {
  return v.is(Tag::visit) && !rec.id.isNil() && rec.idWritten;
}

// The member a global is saved under: its written line ID, else its save key
// (an unnamed choice by its text), else its name.
std::string_view saveKey(const GlobalSymbol& rec, const Value& v) noexcept {
  if (keyedById(rec, v)) return rec.id.view();
  return rec.saveKey.empty() ? std::string_view(rec.name) : std::string_view(rec.saveKey);
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

struct Failure {
  Error error;
  std::string message;
};

[[noreturn]] void fail(Error error, std::string message) { throw Failure{error, std::move(message)}; }

std::string quote(std::string_view s) {
  std::string out;
  appendString(out, s.size() > 64 ? s.substr(0, 64) : s);
  return out;
}

const char* typeName(const json& j) noexcept {
  switch (j.type()) {
    case json::value_t::null: return "null";
    case json::value_t::object: return "an object";
    case json::value_t::array: return "an array";
    case json::value_t::string: return "a string";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned:
    case json::value_t::number_float: return "a number";
    default: return "an unknown value";
  }
}

[[noreturn]] void wrongType(const std::string& where, const char* wanted, const json& got) {
  fail(Error::UnexpectedToken, where + " must be " + wanted + ", not " + typeName(got));
}

const json& expectObject(const json& j, const std::string& where) {
  if (!j.is_object()) wrongType(where, "an object", j);
  return j;
}
const json& expectArray(const json& j, const std::string& where) {
  if (!j.is_array()) wrongType(where, "an array", j);
  return j;
}
const std::string& expectString(const json& j, const std::string& where) {
  if (!j.is_string()) wrongType(where, "a string", j);
  return j.get_ref<const std::string&>();
}
bool expectBool(const json& j, const std::string& where) {
  if (!j.is_boolean()) wrongType(where, "true or false", j);
  return j.get<bool>();
}
std::uint64_t expectUnsigned(const json& j, std::uint64_t max, const std::string& where) {
  if (!j.is_number_integer()) wrongType(where, "a whole number", j);
  if (j.is_number_unsigned()) {
    const auto v = j.get<std::uint64_t>();
    if (v <= max) return v;
  } else {
    const auto v = j.get<std::int64_t>();
    if (v >= 0 && static_cast<std::uint64_t>(v) <= max) return static_cast<std::uint64_t>(v);
  }
  fail(Error::InvalidNumber, where + " must be between 0 and " + std::to_string(max));
}

// The object's members, checked against the keys it must have and the keys
// it may have besides.
void expectKeys(const json& obj, std::initializer_list<std::string_view> required,
                std::initializer_list<std::string_view> optional, const std::string& where) {
  for (auto key : required) {
    if (!obj.contains(key)) fail(Error::MissingField, where + " lacks " + quote(key));
  }
  for (auto it = obj.begin(); it != obj.end(); ++it) {
    const std::string& key = it.key();
    bool known = false;
    for (auto k : required) known = known || key == k;
    for (auto k : optional) known = known || key == k;
    if (!known) fail(Error::InvalidFormat, where + " has the unknown key " + quote(key));
  }
}

// The one member of a value encoding or object entry.
std::pair<const std::string*, const json*> single(const json& j, const std::string& where) {
  expectObject(j, where);
  if (j.size() != 1) {
    fail(Error::InvalidFormat, where + " must have exactly one member, not " + std::to_string(j.size()));
  }
  auto it = j.begin();
  return {&it.key(), &it.value()};
}

bool isEntryKind(std::string_view k) noexcept {
  return k == "list" || k == "map" || k == "set" || k == "enum" || k == "class" || k == "instance";
}
// Kinds a file may name that have no loaded form; they load as void.
bool isUnloadedKind(std::string_view k) noexcept {
  return k == "function" || k == "extern" || k == "builtin" || k == "anchor" || k == "range" || k == "timestamp" ||
         k == "map_pair";
}

// Checks the lengths of string and number tokens, which the tree parser
// does not limit, before the document is parsed.
void checkTokenLengths(std::string_view text) {
  std::size_t run = 0;
  bool inString = false;
  bool escaped = false;
  for (const char c : text) {
    if (inString) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        inString = false;
        run = 0;
        continue;
      }
      ++run;
    } else if (c == '"') {
      inString = true;
      run = 0;
      continue;
    } else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E') {
      ++run;
    } else {
      run = 0;
    }
    if (run > kMaxToken) fail(Error::InvalidJson, "a token is longer than 4 MiB");
  }
}

// Builds the document tree. Unlike the library's own tree parser it refuses
// a key given twice in one object (the library would keep the last one) and
// nesting past kMaxDepth, and it stays linear in the number of members.
class TreeBuilder final : public nlohmann::json_sax<json> {
 public:
  json root;
  std::optional<Failure> failure;

  bool null() override { return add(json(nullptr)); }
  bool boolean(bool v) override { return add(json(v)); }
  bool number_integer(number_integer_t v) override { return add(json(v)); }
  bool number_unsigned(number_unsigned_t v) override { return add(json(v)); }
  bool number_float(number_float_t v, const string_t&) override { return add(json(v)); }
  bool string(string_t& v) override { return add(json(std::move(v))); }
  bool binary(binary_t&) override { return refuse(Error::InvalidJson, "binary values are not JSON"); }
  bool start_object(std::size_t) override { return open(json::object()); }
  bool end_object() override {
    stack_.pop_back();
    keys_.pop_back();
    return true;
  }
  bool start_array(std::size_t) override { return open(json::array()); }
  bool end_array() override {
    stack_.pop_back();
    return true;
  }
  bool key(string_t& k) override {
    if (!keys_.back().insert(k).second) return refuse(Error::DuplicateField, "the key " + quote(k) + " appears twice");
    slot_ = &(*stack_.back())[k];
    return true;
  }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& e) override {
    std::string what = e.what();
    if (auto close = what.find("] "); what.starts_with("[json.exception") && close != std::string::npos) {
      what.erase(0, close + 2);
    }
    return refuse(Error::InvalidJson, std::move(what));
  }

 private:
  json* place(json&& v) {
    if (stack_.empty()) {
      root = std::move(v);
      return &root;
    }
    json& parent = *stack_.back();
    if (parent.is_array()) {
      parent.push_back(std::move(v));
      return &parent.back();
    }
    *slot_ = std::move(v);
    return slot_;
  }
  bool add(json&& v) {
    place(std::move(v));
    return true;
  }
  bool open(json&& v) {
    if (stack_.size() >= kMaxDepth) return refuse(Error::InvalidJson, "the document is nested too deeply");
    const bool isObject = v.is_object();
    stack_.push_back(place(std::move(v)));
    if (isObject) keys_.emplace_back();
    return true;
  }
  bool refuse(Error e, std::string message) {
    if (!failure) failure = Failure{e, std::move(message)};
    return false;
  }

  std::vector<json*> stack_;
  std::vector<std::unordered_set<std::string>> keys_;
  json* slot_ = nullptr;
};

json parseDocument(std::string_view text) {
  checkTokenLengths(text);
  TreeBuilder builder;
  const bool ok = json::sax_parse(text.begin(), text.end(), &builder);
  if (!ok || builder.failure) {
    if (builder.failure) throw *builder.failure;
    fail(Error::InvalidJson, "the document is not valid JSON");
  }
  return std::move(builder.root);
}


class Reader {
 public:
  Reader(const Bytecode& program, const json& root, Loaded& out) : program_(program), root_(root), out_(out) {}

  // Decodes one value encoding (or an object entry met inline). Containers
  // are made empty and registered before their contents are read, and their
  // contents are read later by drain(), so references in cycles find the
  // container and nothing recurses along chains of references.
  Value value(const json& j, const std::string& where) {
    auto [key, body] = single(j, where);
    const std::string& k = *key;
    const std::string inner = where + "." + k;
    if (k == "void") {
      if (!body->is_null()) wrongType(inner, "null", *body);
      return Value::makeVoid();
    }
    if (k == "nil") {
      if (!body->is_null()) wrongType(inner, "null", *body);
      return Value::makeNil();
    }
    if (k == "bool") return Value::makeBool(expectBool(*body, inner));
    if (k == "number") return Value::makeNumber(number(*body, inner));
    if (k == "string") return makeString(stringValue(*body, inner));
    if (k == "visit") return Value::makeVisit(static_cast<std::uint32_t>(expectUnsigned(*body, 0xFFFFFFFFu, inner)));
    if (k == "ref") return ref(expectString(*body, inner), inner).value;
    if (k == "enum_value") return enumValue(*body, inner);
    if (isEntryKind(k)) return entry(k, *body, std::nullopt, inner).value;
    if (isUnloadedKind(k)) return Value::makeVoid();
    fail(Error::InvalidFormat, where + " has the unknown kind " + quote(k));
  }

  // Fills the containers made so far, and those their contents make.
  void drain() {
    while (!work_.empty()) {
      Fill f = std::move(work_.back());
      work_.pop_back();
      fill(f);
    }
  }

  const std::unordered_map<std::string, Value>& objectsById() const noexcept { return byId_; }

  // Checks an entry that nothing refers to, as if something did.
  void checkUnreferenced(const std::string& id) {
    if (!byId_.contains(id)) ref(id, "object " + id);
  }

 private:
  struct Resolved {
    Value value;
    // For an enum: the value names as the file has them, which enum values
    // of the file index into.
    const std::vector<std::string>* enumNames = nullptr;
  };

  struct Fill {
    Obj* obj;
    const json* body;
    std::string where;
    std::string global;  // the global through which the save first reached it
  };

  static float number(const json& j, const std::string& where) {
    if (j.is_number()) return static_cast<float>(j.get<double>());
    if (j.is_string()) {
      const auto& s = j.get_ref<const std::string&>();
      if (s == "nan") return std::numeric_limits<float>::quiet_NaN();
      if (s == "inf") return std::numeric_limits<float>::infinity();
      if (s == "-inf") return -std::numeric_limits<float>::infinity();
    }
    fail(Error::UnexpectedToken, where + " must be a number or one of \"nan\", \"inf\", \"-inf\"");
  }

  template <class T, class... Args>
  T* make(std::optional<std::string_view> id, Args&&... args) {
    const UUID objId = id ? UUID::fromString(*id) : UUID::make();
    auto obj = std::make_unique<T>(objId, std::forward<Args>(args)...);
    T* raw = obj.get();
    out_.objects.push_back(std::move(obj));
    return raw;
  }

  // A JSON string, or {"bytes":B} for text that is not well-formed UTF-8.
  static std::string stringValue(const json& j, const std::string& where) {
    if (j.is_string()) return j.get<std::string>();
    if (!j.is_object()) wrongType(where, "a string", j);
    expectKeys(j, {"bytes"}, {}, where);
    auto bytes = decodeBase64(expectString(j["bytes"], where + ".bytes"));
    if (!bytes) fail(Error::InvalidFormat, where + ".bytes is not padded Base64");
    return std::move(*bytes);
  }

  Value makeString(const std::string& text) { return Value::makeObj(make<StringObj>(std::nullopt, text)); }

  Resolved ref(const std::string& id, const std::string& where) {
    if (auto it = resolved_.find(id); it != resolved_.end()) return it->second;
    if (!UUID::isValid(id)) fail(Error::InvalidFormat, where + " is not a well-formed object ID: " + quote(id));
    auto member = root_.find(id);
    if (member == root_.end()) {
      fail(Error::InvalidFormat, where + " refers to " + id + ", which the file does not hold");
    }
    const std::string at = "object " + id;
    auto [key, body] = single(*member, at);
    if (isUnloadedKind(*key)) {
      Resolved r{Value::makeVoid()};
      resolved_.emplace(id, r);
      byId_.emplace(id, r.value);
      return r;
    }
    if (!isEntryKind(*key)) fail(Error::InvalidFormat, at + " is not an object entry (" + quote(*key) + ")");
    return entry(*key, *body, id, at + "." + *key);
  }

  void remember(std::optional<std::string_view> id, const Resolved& r) {
    if (!id) return;
    resolved_.emplace(std::string(*id), r);
    byId_.emplace(std::string(*id), r.value);
  }

  Resolved entry(const std::string& kind, const json& body, std::optional<std::string_view> id,
                 const std::string& where) {
    if (kind == "list" || kind == "map" || kind == "set") {
      expectArray(body, where);
      Obj* obj = nullptr;
      if (kind == "list") {
        auto* list = make<ListObj>(id);
        list->items.reserve(body.size());
        obj = list;
      } else if (kind == "map") {
        obj = make<MapObj>(id);
      } else {
        obj = make<SetObj>(id);
      }
      Resolved r{Value::makeObj(obj)};
      remember(id, r);
      work_.push_back({obj, &body, where, global_});
      return r;
    }
    if (kind == "enum") {
      expectObject(body, where);
      expectKeys(body, {"name", "is_seq", "values"}, {}, where);
      const std::string& name = expectString(body["name"], where + ".name");
      const bool isSeq = expectBool(body["is_seq"], where + ".is_seq");
      std::vector<std::string> names;
      const auto& values = expectArray(body["values"], where + ".values");
      names.reserve(values.size());
      for (std::size_t i = 0; i < values.size(); ++i) {
        names.push_back(expectString(values[i], where + ".values[" + std::to_string(i) + "]"));
      }
      const auto& kept = savedEnumNames_.emplace_back(std::make_unique<std::vector<std::string>>(names));
      Resolved r{Value(), kept.get()};
      // The program's own enum when it still has one of that name, so that
      // loaded enum values compare equal to the story's.
      if (auto own = resolveEnumByName(name)) {
        r.value = *own;
      } else {
        r.value = Value::makeObj(make<EnumObj>(id, name, std::move(names), isSeq));
      }
      remember(id, r);
      return r;
    }
    if (kind == "class") {
      expectObject(body, where);
      expectKeys(body, {"name", "field_names"}, {}, where);
      const std::string& name = expectString(body["name"], where + ".name");
      const auto& fieldNames = expectArray(body["field_names"], where + ".field_names");
      std::vector<std::string> names;
      for (std::size_t i = 0; i < fieldNames.size(); ++i) {
        names.push_back(expectString(fieldNames[i], where + ".field_names[" + std::to_string(i) + "]"));
      }
      Resolved r;
      if (auto own = State::resolveClassByName(program_.constants, name)) {
        r.value = *own;
      } else {
        r.value = Value::makeObj(madeUpClass(id, name, names));
      }
      remember(id, r);
      return r;
    }
    // instance
    expectObject(body, where);
    expectKeys(body, {"class_name", "fields"}, {}, where);
    const std::string& className = expectString(body["class_name"], where + ".class_name");
    const auto& fields = expectArray(body["fields"], where + ".fields");
    std::vector<std::string> savedNames;
    for (std::size_t i = 0; i < fields.size(); ++i) {
      const std::string at = where + ".fields[" + std::to_string(i) + "]";
      expectObject(fields[i], at);
      expectKeys(fields[i], {"name", "value"}, {}, at);
      savedNames.push_back(expectString(fields[i]["name"], at + ".name"));
    }
    Obj* klass = nullptr;
    if (auto own = State::resolveClassByName(program_.constants, className)) {
      klass = own->asObj();
    } else {
      klass = madeUpClass(std::nullopt, className, savedNames);
    }
    types::class_::Instance record;
    record.klass = klass;
    record.fields.resize(klass->as<ClassObj>().cls.fields.size());
    auto* inst = make<InstanceObj>(id, std::move(record));
    Resolved r{Value::makeObj(inst)};
    remember(id, r);
    work_.push_back({inst, &fields, where, global_});
    return r;
  }

  ClassObj* madeUpClass(std::optional<std::string_view> id, const std::string& name,
                        const std::vector<std::string>& fieldNames) {
    Class cls;
    cls.name = name;
    for (const auto& f : fieldNames) cls.fields.push_back({f, Value::makeVoid()});
    return make<ClassObj>(id, std::move(cls));
  }

  std::optional<Value> resolveEnumByName(std::string_view name) const {
    for (const auto& c : program_.constants) {
      if (c.isObj(ObjKind::enum_) && c.asObj()->as<EnumObj>().name == name) return c;
    }
    return std::nullopt;
  }

  Value enumValue(const json& body, const std::string& where) {
    expectObject(body, where);
    expectKeys(body, {"base", "index"}, {}, where);
    const std::string baseAt = where + ".base";
    auto [key, inner] = single(body["base"], baseAt);
    Resolved base;
    if (*key == "ref") {
      base = ref(expectString(*inner, baseAt + ".ref"), baseAt + ".ref");
    } else if (*key == "enum") {
      base = entry(*key, *inner, std::nullopt, baseAt + ".enum");
    } else {
      fail(Error::InvalidFormat, baseAt + " must refer to an enum");
    }
    if (base.enumNames == nullptr) fail(Error::InvalidFormat, baseAt + " does not refer to an enum");
    const auto index = expectUnsigned(body["index"], 255, where + ".index");
    if (index >= base.enumNames->size()) {
      fail(Error::InvalidFormat, where + ".index " + std::to_string(index) + " is past the enum's " +
                                     std::to_string(base.enumNames->size()) + " values");
    }
    Obj* enumObj = base.value.asObj();
    const auto& current = enumObj->as<EnumObj>().values;
    // Matched by value name, so a value keeps its meaning when the story's
    // enum gained or reordered values; a value the enum no longer has loads
    // as void, and is reported with the place it had.
    const std::string& name = (*base.enumNames)[index];
    for (std::size_t i = 0; i < current.size() && i < 256; ++i) {
      if (current[i] == name) return Value::makeEnumValue(enumObj, static_cast<std::uint8_t>(i));
    }
    ++lost_;
    if (!global_.empty()) {
      const std::string& enumName = enumObj->as<EnumObj>().name;
      out_.lostEnumValues.push_back({global_, enumName + "." + name, enumName, place_, field_});
    }
    return Value::makeVoid();
  }

 public:
  // Reads the value of global `name`; nullopt when it was an enum value the
  // story's enum no longer has (the global keeps what the machine holds).
  std::optional<Value> globalValue(const json& j, const std::string& name, const std::string& where) {
    global_ = name;
    place_ = LostEnumValue::Place::global;
    const std::size_t before = lost_;
    const Value v = value(j, where);
    global_.clear();
    if (lost_ != before && v.isVoid()) return std::nullopt;
    return v;
  }

 private:
  // The read enum values that the story's enums no longer have.
  std::size_t lost_ = 0;
  // Where the value being read lies, for those reports: the global that
  // reached it (empty for entries no global refers to), and what it is there.
  std::string global_;
  LostEnumValue::Place place_ = LostEnumValue::Place::global;
  std::string field_;

  void fill(const Fill& f) {
    const json& items = *f.body;
    global_ = f.global;
    place_ = LostEnumValue::Place::item;
    field_.clear();
    switch (f.obj->kind) {
      case ObjKind::list: {
        auto& list = f.obj->as<ListObj>();
        for (std::size_t i = 0; i < items.size(); ++i) {
          list.items.push_back(value(items[i], f.where + "[" + std::to_string(i) + "]"));
        }
        return;
      }
      case ObjKind::map: {
        auto& map = f.obj->as<MapObj>();
        for (std::size_t i = 0; i < items.size(); ++i) {
          const std::string at = f.where + "[" + std::to_string(i) + "]";
          expectObject(items[i], at);
          expectKeys(items[i], {"key", "value"}, {}, at);
          const Value k = value(items[i]["key"], at + ".key");
          const Value v = value(items[i]["value"], at + ".value");
          map.entries.put(k, v);
        }
        return;
      }
      case ObjKind::set: {
        auto& set = f.obj->as<SetObj>();
        for (std::size_t i = 0; i < items.size(); ++i) {
          set.entries.insert(value(items[i], f.where + "[" + std::to_string(i) + "]"));
        }
        return;
      }
      case ObjKind::instance: {
        auto& inst = f.obj->as<InstanceObj>().instance;
        const Class& cls = inst.cls();
        std::vector<bool> saved(cls.fields.size(), false);
        for (std::size_t i = 0; i < items.size(); ++i) {
          const std::string at = f.where + ".fields[" + std::to_string(i) + "]";
          const std::string& name = items[i]["name"].get_ref<const std::string&>();
          // The first class field of that name; a field the class no longer
          // has is dropped (its value is still checked).
          std::optional<std::size_t> index;
          for (std::size_t c = 0; c < cls.fields.size(); ++c) {
            if (cls.fields[c].name == name) {
              index = c;
              break;
            }
          }
          place_ = LostEnumValue::Place::field;
          field_ = name;
          const std::size_t before = lost_;
          const Value v = value(items[i]["value"], at + ".value");
          // A value the enum no longer has leaves the field its default.
          if (lost_ != before && v.isVoid()) continue;
          if (index && !saved[*index]) {
            inst.fields[*index] = v;
            saved[*index] = true;
          }
        }
        // Fields the save lacks start from the class's defaults, each
        // collection a copy of its own as a new instance's would be.
        std::unordered_map<const Obj*, Value> copies;
        for (std::size_t c = 0; c < cls.fields.size(); ++c) {
          if (!saved[c]) inst.fields[c] = copyDefault(cls.fields[c].defaultValue, copies);
        }
        return;
      }
      default: return;
    }
  }

  Value copyDefault(const Value& v, std::unordered_map<const Obj*, Value>& copies) {
    if (!v.isObj()) return v;
    const Obj* o = v.asObj();
    if (auto it = copies.find(o); it != copies.end()) return it->second;
    switch (o->kind) {
      case ObjKind::list: {
        auto* list = make<ListObj>(std::nullopt);
        copies.emplace(o, Value::makeObj(list));
        for (const auto& item : o->as<ListObj>().items) list->items.push_back(copyDefault(item, copies));
        return Value::makeObj(list);
      }
      case ObjKind::map: {
        auto* map = make<MapObj>(std::nullopt);
        copies.emplace(o, Value::makeObj(map));
        for (const auto& e : o->as<MapObj>().entries) {
          map->entries.put(copyDefault(e.key, copies), copyDefault(e.value, copies));
        }
        return Value::makeObj(map);
      }
      case ObjKind::set: {
        auto* set = make<SetObj>(std::nullopt);
        copies.emplace(o, Value::makeObj(set));
        for (const auto& e : o->as<SetObj>().entries) set->entries.insert(copyDefault(e.key, copies));
        return Value::makeObj(set);
      }
      case ObjKind::instance: {
        const auto& src = o->as<InstanceObj>().instance;
        types::class_::Instance record;
        record.klass = src.klass;
        record.fields.resize(src.fields.size());
        auto* inst = make<InstanceObj>(std::nullopt, std::move(record));
        copies.emplace(o, Value::makeObj(inst));
        for (std::size_t i = 0; i < src.fields.size(); ++i) {
          inst->instance.fields[i] = copyDefault(src.fields[i], copies);
        }
        return Value::makeObj(inst);
      }
      default: return v;  // strings, enums, functions, classes are shared
    }
  }

  const Bytecode& program_;
  const json& root_;
  Loaded& out_;
  std::unordered_map<std::string, Resolved> resolved_;
  std::unordered_map<std::string, Value> byId_;
  std::vector<std::unique_ptr<std::vector<std::string>>> savedEnumNames_;
  std::vector<Fill> work_;
};

bool parseU32Key(std::string_view key, std::uint32_t& out) noexcept {
  if (key.empty() || key.size() > 10) return false;
  for (char c : key) {
    if (c < '0' || c > '9') return false;
  }
  if (key.size() > 1 && key.front() == '0') return false;
  auto [p, ec] = std::from_chars(key.data(), key.data() + key.size(), out);
  return ec == std::errc() && p == key.data() + key.size();
}

// One state: `kind` is its member's key ("cycle", "sequence" or "shuffle")
// and `body` that member's value.
VariationState variationState(const std::string& kind, const json* body, const std::string& where) {
  const std::string inner = where + "." + kind;
  VariationState s;
  if (kind == "cycle" || kind == "sequence") {
    s.kind = kind == "cycle" ? VariationState::Kind::cycle : VariationState::Kind::sequence;
    s.index = static_cast<std::uint32_t>(expectUnsigned(*body, 0xFFFFFFFFu, inner));
    return s;
  }
  if (kind != "shuffle") fail(Error::InvalidFormat, where + " has the unknown kind " + quote(kind));
  s.kind = VariationState::Kind::shuffle;
  expectObject(*body, inner);
  expectKeys(*body, {}, {"index", "order"}, inner);
  if (body->contains("order")) {
    const auto& order = expectArray((*body)["order"], inner + ".order");
    s.order.reserve(order.size());
    std::vector<bool> seen(order.size(), false);
    for (std::size_t i = 0; i < order.size(); ++i) {
      const std::string at = inner + ".order[" + std::to_string(i) + "]";
      const auto pos = expectUnsigned(order[i], 0xFFFFFFFFu, at);
      if (pos >= order.size()) fail(Error::InvalidFormat, at + " is past the order's length");
      if (seen[pos]) fail(Error::InvalidFormat, at + " repeats the position " + std::to_string(pos));
      seen[pos] = true;
      s.order.push_back(static_cast<std::uint32_t>(pos));
    }
  }
  if (body->contains("index")) {
    s.index = static_cast<std::uint32_t>(expectUnsigned((*body)["index"], 0xFFFFFFFFu, inner + ".index"));
    if (s.index > s.order.size()) fail(Error::InvalidFormat, inner + ".index is past the order's length");
  }
  return s;
}

Loaded readDocument(const Bytecode& program, std::string_view text) {
  const json root = parseDocument(text);
  if (!root.is_object()) {
    fail(Error::InvalidFormat, "a save state must be a JSON object, not " + std::string(typeName(root)));
  }
  if (auto v = root.find(kVersionKey); v != root.end()) {
    // Any whole number up to the current version; older versions read alike.
    const bool supported =
        v->is_number_integer() && (v->is_number_unsigned() ? v->get<std::uint64_t>() <= std::uint64_t{kVersion}
                                                           : v->get<std::int64_t>() <= std::int64_t{kVersion});
    if (!supported) {
      fail(Error::UnsupportedStateVersion, "the save state's version is not supported (" + v->dump() + ")");
    }
  }

  Loaded out;
  Reader reader(program, root, out);
  std::unordered_set<std::string> used;
  for (const auto& rec : program.globals) {
    if (reservedName(rec.name)) continue;
    json::const_iterator member = root.end();
    if (!rec.id.isNil() && rec.idWritten) member = root.find(std::string(rec.id.view()));
    // An anchor whose ID was not written (or was added since the save) is
    // found by its save key, and then by its name: the key older saves used
    // for an unnamed choice too (its place in the fork).
    if (member == root.end() && !rec.saveKey.empty()) member = root.find(rec.saveKey);
    if (member == root.end()) member = root.find(rec.name);
    if (member == root.end()) continue;
    const std::string where = "global " + quote(member.key() == rec.saveKey ? rec.saveKey : rec.name);
    const auto v = reader.globalValue(*member, rec.name, where);
    used.insert(member.key());
    if (!v) continue;  // an enum value the story no longer has: the declared value stays
    if (!rec.id.isNil() && !v->is(Tag::visit)) fail(Error::InvalidFormat, where + " must be a visit count");
    out.globals.emplace_back(rec.index, *v);
  }
  // Object entries that nothing refers to are checked all the same; other
  // members name globals the program no longer has and are ignored.
  for (auto it = root.begin(); it != root.end(); ++it) {
    if (used.contains(it.key()) || !UUID::isValid(it.key())) continue;
    if (!it->is_object() || it->size() != 1 || !isEntryKind(it->begin().key())) continue;
    reader.checkUnreferenced(it.key());
  }
  reader.drain();

  // Both members map a list's content hash to its states. The older one,
  // one state a list, was written with a hash that left out the items'
  // lengths: it never names a list of this build, so its states are checked
  // and then left out, and those lists start again from their first item.
  auto variations = [&](std::string_view key, bool apply) {
    const auto vs = root.find(key);
    if (vs == root.end()) return;
    const std::string where(key);
    expectObject(*vs, where);
    for (auto it = vs->begin(); it != vs->end(); ++it) {
      std::uint32_t hash = 0;
      if (!parseU32Key(it.key(), hash)) {
        fail(Error::InvalidFormat, where + " key " + quote(it.key()) + " is not a 32-bit unsigned decimal number");
      }
      const std::string at = where + "." + it.key();
      if (!apply) {
        auto [kind, body] = single(it.value(), at);
        (void)variationState(*kind, body, at);
        continue;
      }
      expectObject(it.value(), at);
      if (it->empty()) fail(Error::InvalidFormat, at + " holds no cycle, sequence or shuffle");
      for (auto k = it->begin(); k != it->end(); ++k) {
        out.variationStates.emplace_back(hash, variationState(k.key(), &k.value(), at));
      }
    }
  };
  variations(kOldVariationKey, false);
  variations(kVariationKey, true);
  return out;
}

}  // namespace

Result<void> State::write(const MachineView& machine, std::string& out, std::string* message) {
  Writer w{out, {}, message, {}, false};
  out.append("{\"__version\":2");
  const auto& records = machine.program.globals;
  for (const auto& rec : records) {
    if (rec.index >= machine.globals.size()) continue;
    const Value& v = machine.globals[rec.index];
    if (skipGlobal(rec, v)) continue;
    out.push_back(',');
    appendString(out, saveKey(rec, v));
    out.push_back(':');
    w.global = rec.name;
    w.nested = false;
    if (auto r = w.value(v); !r) return r;
  }
  // Depth first, the most recently referenced first; each ID once.
  std::unordered_set<std::string_view> written;
  while (!w.pending.empty()) {
    const auto [o, from] = w.pending.back();
    w.pending.pop_back();
    w.global = from;
    w.nested = true;
    if (!written.insert(o->id.view()).second) continue;
    out.push_back(',');
    appendString(out, o->id.view());
    out.push_back(':');
    if (auto r = w.entry(*o); !r) return r;
  }
  if (!machine.variationStates.empty()) {
    out.append(",\"");
    out.append(kVariationKey);
    out.append("\":{");
    // By hash, then kind, so that equal states give equal files. A state is
    // written under its own kind whatever its record says.
    std::vector<const std::pair<const builtins::VariationKey, VariationState>*> entries;
    entries.reserve(machine.variationStates.size());
    for (const auto& entry : machine.variationStates) entries.push_back(&entry);
    std::sort(entries.begin(), entries.end(), [](const auto* a, const auto* b) {
      return std::pair(a->first.hash, a->first.kind) < std::pair(b->first.hash, b->first.kind);
    });
    for (std::size_t e = 0; e < entries.size(); ++e) {
      const auto& [key, s] = *entries[e];
      const bool sameList = e > 0 && entries[e - 1]->first.hash == key.hash;
      if (sameList) {
        out.push_back(',');
      } else {
        if (e > 0) out.append("},");
        out.push_back('"');
        appendInt(out, key.hash);
        out.append("\":{");
      }
      switch (key.kind) {
        case VariationState::Kind::cycle:
        case VariationState::Kind::sequence:
          out.append(key.kind == VariationState::Kind::cycle ? "\"cycle\":" : "\"sequence\":");
          appendInt(out, s.index);
          break;
        case VariationState::Kind::shuffle:
          out.append("\"shuffle\":{\"index\":");
          appendInt(out, s.index);
          out.append(",\"order\":[");
          for (std::size_t i = 0; i < s.order.size(); ++i) {
            if (i > 0) out.push_back(',');
            appendInt(out, s.order[i]);
          }
          out.append("]}");
          break;
      }
    }
    out.append("}}");
  }
  out.push_back('}');
  return {};
}

Result<Loaded> State::read(const Bytecode& program, std::string_view json, std::string* message) {
  try {
    return readDocument(program, json);
  } catch (const Failure& f) {
    if (message != nullptr) *message = f.message;
    return std::unexpected(f.error);
  } catch (const std::bad_alloc&) {
    if (message != nullptr) *message = "out of memory";
    return std::unexpected(Error::OutOfMemory);
  } catch (const std::exception& e) {
    // Anything the JSON library throws past the checks above.
    if (message != nullptr) *message = e.what();
    return std::unexpected(Error::InvalidFormat);
  }
}

std::optional<Value> State::resolveClassByName(std::span<const Value> constants, std::string_view name) {
  for (const auto& c : constants) {
    if (c.isObj(ObjKind::class_) && c.asObj()->as<ClassObj>().cls.name == name) return c;
  }
  return std::nullopt;
}

Result<void> State::writeFileAtomic(const std::string& path, std::string_view bytes) {
  return utils::writeFileAtomic(path, bytes);
}

// ---------------------------------------------------------------------------
// Machine layer
// ---------------------------------------------------------------------------

Result<void> State::serialize(const vm::Vm& machine, std::string& out, std::string* message) {
  return write(MachineView{machine.program(), machine.globals, machine.variation_states}, out, message);
}

Result<void> State::saveToFile(const vm::Vm& machine, const std::string& path, std::string* message) {
  std::string doc;
  if (auto r = serialize(machine, doc, message); !r) return r;
  return writeFileAtomic(path, doc);
}

std::string describe(const LostEnumValue& lost) {
  const std::string gone = " was saved as " + lost.value + ", which enum " + lost.enumName + " no longer has: ";
  switch (lost.place) {
    case LostEnumValue::Place::global:
      return "'" + lost.global + "'" + gone + "it keeps its declared value";
    case LostEnumValue::Place::field:
      return "field '" + lost.field + "' of '" + lost.global + "'" + gone + "it keeps the class's default";
    case LostEnumValue::Place::item:
      break;
  }
  return "an item of '" + lost.global + "'" + gone + "it loads as void";
}

Result<void> State::deserialize(vm::Vm& machine, std::string_view json, std::string* message,
                                std::vector<std::string>* notes) {
  auto loaded = read(machine.program(), json, message);
  if (!loaded) return std::unexpected(loaded.error());
  if (notes != nullptr)
    for (const auto& lost : loaded->lostEnumValues) notes->push_back(describe(lost));
  apply(machine, std::move(*loaded));
  return {};
}

Result<void> State::loadFromFile(vm::Vm& machine, const std::string& path, std::string* message,
                                 std::vector<std::string>* notes) {
  // Only a regular file is read: a device such as /dev/zero would never end.
  auto text = utils::readWholeFile(AT_FDCWD, path, utils::file_limits::kSaveStateBytes);
  if (!text) {
    if (message != nullptr) *message = "cannot read " + path + ": " + std::string(utils::describeFileError(text.error()));
    return std::unexpected(text.error());
  }
  return deserialize(machine, *text, message, notes);
}

void State::apply(vm::Vm& machine, Loaded&& loaded) {
  for (auto& obj : loaded.objects) machine.gc.adopt(obj.release());
  for (const auto& [index, value] : loaded.globals) {
    if (index < machine.globals.size()) machine.globals[index] = value;
  }
  for (auto& [hash, s] : loaded.variationStates) {
    const builtins::VariationKey key{hash, s.kind};
    machine.variation_states[key] = std::move(s);
  }
  loaded = {};
}

}  // namespace runtime::state
