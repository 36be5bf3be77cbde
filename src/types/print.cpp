// The text form of values.
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "types/instructions.h"
#include "types/class.h"
#include "types/value.h"

namespace types::value {
namespace {

template <class Int>
void appendInt(std::string& out, Int v) {
  // Room for any 64-bit integer: the longest, the lowest signed value, takes 20 characters with
  // its sign.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// Lists, maps, sets and instances are tracked: a second meeting prints
// "CIRCULAR". True when the object may be printed.
bool firstMeeting(const Obj& o, SeenSet& seen) { return seen.ids.insert(o.id).second; }

// Prints one object, going back through Value::print for the members of containers, with `seen`
// shared by the whole call. A container met before breaks out of the switch to the "CIRCULAR" at
// the end; the other paths return. IDs are not removed after printing, so a list held twice side
// by side prints in full once and as "CIRCULAR" the second time, even without a cycle.
void printObj(const Obj& o, std::string& out, SeenSet& seen) {
  const bool container = o.kind == ObjKind::list || o.kind == ObjKind::set || o.kind == ObjKind::map ||
                         o.kind == ObjKind::instance;
  // Tested before firstMeeting, so a container cut off here is not recorded as seen and can still
  // print in full if met again at a lesser depth.
  if (container && seen.depth >= kMaxPrintDepth) {
    out.append("...");
    return;
  }
  // The destructor lowers the depth again on every way out of the function, the early returns
  // included.
  struct Nest {
    int& depth;
    explicit Nest(int& d) : depth(d) { ++depth; }
    ~Nest() { --depth; }
  } nest{seen.depth};
  switch (o.kind) {
    case ObjKind::string:
      out.append(o.as<StringObj>().bytes);
      return;
    case ObjKind::class_:
      out.append(o.as<class_::ClassObj>().cls.name);
      return;
    case ObjKind::enum_: {
      const auto& e = o.as<EnumObj>();
      out.append(e.name);
      out.push_back('{');
      for (std::size_t i = 0; i < e.values.size(); ++i) {
        if (i > 0) out.append(", ");
        out.append(e.values[i]);
      }
      out.push_back('}');
      return;
    }
    case ObjKind::list: {
      if (!firstMeeting(o, seen)) break;
      out.append("List{");
      const auto& items = o.as<ListObj>().items;
      for (std::size_t i = 0; i < items.size(); ++i) {
        if (i > 0) out.append(", ");
        items[i].print(out, seen);
      }
      out.push_back('}');
      return;
    }
    case ObjKind::set: {
      if (!firstMeeting(o, seen)) break;
      out.append("Set{");
      bool first = true;
      for (const auto& e : o.as<SetObj>().entries) {
        if (!first) out.append(", ");
        first = false;
        e.key.print(out, seen);
      }
      out.push_back('}');
      return;
    }
    case ObjKind::map: {
      if (!firstMeeting(o, seen)) break;
      out.append("Map{");
      bool first = true;
      for (const auto& e : o.as<MapObj>().entries) {
        if (!first) out.append(", ");
        first = false;
        e.key.print(out, seen);
        // Keys and values print in entry order, as in Map{hp:10.00000, mp:5.00000}.
        out.push_back(':');
        e.value.print(out, seen);
      }
      out.push_back('}');
      return;
    }
    case ObjKind::instance: {
      if (!firstMeeting(o, seen)) break;
      const auto& inst = o.as<class_::InstanceObj>().instance;
      const auto& cls = inst.cls();
      out.append(cls.name);
      out.append(".instance {\n");
      for (std::size_t i = 0; i < inst.fields.size(); ++i) {
        out.append("    ");
        // An instance may hold more fields than its class names; the extra values print with an
        // empty name.
        if (i < cls.fields.size()) out.append(cls.fields[i].name);
        out.append(": ");
        inst.fields[i].print(out, seen);
        out.push_back('\n');
      }
      out.push_back('}');
      return;
    }
    case ObjKind::function:
      out.append("[fn]\n");
      types::instructions::printInstructions(out, o.as<FunctionObj>().inst);
      return;
    case ObjKind::extern_function:
      out.append("[extern fn] ");
      out.append(o.as<ExternFunctionObj>().name);
      return;
    case ObjKind::builtin:
      out.append("[builtin] ");
      out.append(o.as<BuiltinObj>().builtin.name);
      return;
    case ObjKind::anchor: {
      const auto& a = o.as<AnchorObj>();
      out.append("[anchor] ");
      out.append(a.name);
      out.push_back(' ');
      appendInt(out, a.ip);
      out.append(" (");
      appendInt(out, a.globalIndex);
      out.push_back(')');
      return;
    }
  }
  out.append("CIRCULAR");
}

}  // namespace

// Writes a number with exactly five decimals, working on decimal digits instead of float
// arithmetic, which could add rounding errors of its own. For 12.5 the scientific form is
// 1.25e+01, so the digits are 125 and `point` is 2; `keep` is 7, `scaled` becomes 01250000, and
// the last five digits go behind the dot: 12.50000.
void appendNumber(std::string& out, float n) {
  if (std::isnan(n)) {
    out.append("nan");
    return;
  }
  if (std::isinf(n)) {
    out.append(n < 0 ? "-inf" : "inf");
    return;
  }
  // Shortest decimal that reads back as the same float, in scientific form:
  // [-]d[.ddd]e[+-]xx.
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, n, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(r.ptr - buf));
  bool negative = false;
  if (!sci.empty() && sci.front() == '-') {
    negative = true;
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits.push_back(c);
  }
  // atoi needs a terminated string, which the view is not; it accepts the sign, so "+01" gives 1
  // and "-06" gives -6.
  const int exponent = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // value = 0.digits * 10^point. `scaled` receives the value times 100000,
  // rounded half up at the fifth place, right-aligned in a fixed buffer with
  // room for a carry and at least six digits.
  const long point = exponent + 1;
  const long keep = std::max(point + 5, 0L);
  // The largest float is about 3.4e+38: `point` is 39 and `keep` 44, so 45 characters are used
  // with the carry.
  char scaled[64];
  std::size_t len = 1;  // scaled[0] holds a possible carry
  scaled[0] = '0';
  for (long i = 0; i < keep; ++i) {
    // Places beyond the shortest digits are filled with zeros.
    scaled[len++] = static_cast<std::size_t>(i) < digits.size() ? digits[static_cast<std::size_t>(i)] : '0';
  }
  // The first dropped digit decides the rounding. 0.000005 has `point` -5 and `keep` 0, and its 5
  // rounds up to 0.00001. For 0.0000009 `point` + 5 is -1: the first digit lies beyond the sixth
  // place, and without that test its 9 would wrongly round up.
  if (static_cast<std::size_t>(keep) < digits.size() && point + 5 >= 0 &&
      digits[static_cast<std::size_t>(keep)] >= '5') {
    // Carries through nines from the right. 0.999999 gives 099999 with a 9 dropped, which becomes
    // 100000 and prints as 1.00000. The loop stops at scaled[0] at the latest, as that starts as
    // 0.
    std::size_t i = len;
    while (scaled[i - 1] == '9') scaled[--i] = '0';
    ++scaled[i - 1];
  }
  // At least one integer digit before the five fractional ones.
  std::size_t first = 0;
  while (first + 6 < len && scaled[first] == '0') ++first;
  std::string_view whole(scaled + first, len - first);
  char padded[80];
  std::size_t used = 0;
  // Small values have fewer than six digits: the single 1 left from 0.000005 becomes 000001, so
  // the split below always finds an integer digit.
  for (std::size_t i = whole.size(); i < 6; ++i) padded[used++] = '0';
  std::memcpy(padded + used, whole.data(), whole.size());
  used += whole.size();
  // A value that rounds to zero (negative zero among them) has no sign.
  const bool zero = std::all_of(padded, padded + used, [](char c) { return c == '0'; });
  if (negative && !zero) out.push_back('-');
  out.append(padded, used - 5);
  out.push_back('.');
  out.append(padded + used - 5, 5);
}

void Value::print(std::string& out, SeenSet& seen) const {
  switch (tag_) {
    case Tag::void_:
      out.append("void");
      return;
    case Tag::nil:
      out.append("nil");
      return;
    case Tag::bool_:
      out.append(p_.boolean != 0 ? "true" : "false");
      return;
    case Tag::number:
      appendNumber(out, p_.number);
      return;
    case Tag::range:
      appendInt(out, p_.range.start);
      out.append("..");
      appendInt(out, p_.range.end);
      return;
    case Tag::visit:
      out.append("visit ");
      appendInt(out, p_.visit);
      return;
    case Tag::timestamp:
      out.append("timestamp ");
      appendInt(out, p_.timestamp);
      return;
    case Tag::enum_value: {
      const auto& e = p_.enumValue.base->as<EnumObj>();
      out.append(e.name);
      out.push_back('.');
      // An index past the enum's values prints nothing after the dot.
      if (p_.enumValue.index < e.values.size()) out.append(e.values[p_.enumValue.index]);
      return;
    }
    case Tag::const_string:
      out.append(asConstString());
      return;
    case Tag::map_pair:
      out.append("map_pair");
      return;
    case Tag::reference:
      out.append("ref");
      return;
    case Tag::obj:
      printObj(*p_.obj, out, seen);
      return;
  }
}

void Value::print(std::string& out) const {
  // Starts with an empty set for each call, so "CIRCULAR" refers only to objects met within this
  // one print. Nested values must go through the other overload, or a cycle would not be noticed.
  SeenSet seen;
  print(out, seen);
}

std::string Value::toString() const {
  std::string out;
  print(out);
  return out;
}

}  // namespace types::value
