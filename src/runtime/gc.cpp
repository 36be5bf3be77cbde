/*
 * A mark-and-sweep collector over a list of objects linked through gcNext. adopt puts an object on
 * the list and into the totals; collect marks from the machine's roots, lets drain follow what
 * they reach, frees the rest and sets the next threshold. An object held only by a C++ local is
 * not a root, so it needs a place such as extra_roots while a collection can run.
 */
#include "runtime/gc.h"

#include <algorithm>

#include "runtime/snapshot.h"
#include "runtime/vm.h"
#include "types/class.h"

namespace runtime::gc {

using types::value::ObjKind;
using types::value::Tag;

Gc::~Gc() {
  Obj* o = objects;
  while (o != nullptr) {
    Obj* next = o->gcNext;
    delete o;
    o = next;
  }
}

// Containers count by capacity, not by items in use. The figure is an estimate taken once, in
// adopt, so later growth is not seen.
std::uint64_t Gc::sizeEstimate(const Obj& obj) noexcept {
  using namespace types::value;
  switch (obj.kind) {
    case ObjKind::string: return obj.as<StringObj>().bytes.size();
    case ObjKind::enum_: {
      const auto& e = obj.as<EnumObj>();
      return e.name.size() + 16 * e.values.size();
    }
    case ObjKind::list: return 24 * obj.as<ListObj>().items.capacity();
    case ObjKind::map: return 52 * (obj.as<MapObj>().entries.capacity() + 1);
    case ObjKind::set: return 28 * (obj.as<SetObj>().entries.capacity() + 1);
    case ObjKind::function: {
      const auto& f = obj.as<FunctionObj>();
      return f.inst.size() + 56 * f.debug.size() + (f.name ? f.name->size() : 0);
    }
    case ObjKind::extern_function:
    case ObjKind::builtin: return 0;
    case ObjKind::class_: {
      const auto& c = obj.as<types::class_::ClassObj>().cls;
      return 40 * (c.fields.size() + c.methods.size());
    }
    case ObjKind::instance: return 24 * obj.as<types::class_::InstanceObj>().instance.fields.size();
    case ObjKind::anchor: return obj.as<AnchorObj>().name.size();
  }
  return 0;
}

void Gc::adopt(Obj* obj) noexcept {
  obj->gcSize = sizeEstimate(*obj);
  obj->marked = false;
  obj->gcNext = objects;
  objects = obj;
  ++object_count;
  // The size is kept in gcSize so that the sweep subtracts exactly what was added here, even if
  // the object has grown since.
  bytes_allocated += obj->gcSize + kNodeOverhead;
}

void Gc::markObj(Obj* obj) {
  // Marking before queueing puts an object in the gray stack once, so cycles end.
  if (obj == nullptr || obj->marked) return;
  obj->marked = true;
  marked_.push_back(obj);
  gray_.push_back(obj);
}

void Gc::markValue(const Value& v) {
  switch (v.tag()) {
    case Tag::obj: markObj(v.asObj()); break;
    case Tag::enum_value: markObj(v.asEnumValue().base); break;
    case Tag::map_pair: markObj(v.asMapPair().map); break;
    default: break;
  }
}

// Uses a stack of its own in place of recursion, so deeply nested lists cannot exhaust the call
// stack.
void Gc::drain() {
  using namespace types::value;
  while (!gray_.empty()) {
    Obj* o = gray_.back();
    gray_.pop_back();
    switch (o->kind) {
      case ObjKind::list:
        for (const auto& item : o->as<ListObj>().items) markValue(item);
        break;
      case ObjKind::map:
        for (const auto& e : o->as<MapObj>().entries) {
          markValue(e.key);
          markValue(e.value);
        }
        break;
      case ObjKind::set:
        for (const auto& e : o->as<SetObj>().entries) markValue(e.key);
        break;
      case ObjKind::class_: {
        const auto& c = o->as<types::class_::ClassObj>().cls;
        for (const auto& f : c.fields) markValue(f.defaultValue);
        for (const auto& m : c.methods) markValue(m.value);
        break;
      }
      case ObjKind::instance: {
        const auto& inst = o->as<types::class_::InstanceObj>().instance;
        markObj(inst.klass);
        for (const auto& f : inst.fields) markValue(f);
        break;
      }
      default:
        break;
    }
  }
}

void Gc::collect(vm::Vm& machine) {
  ++collections;
  for (const auto& g : machine.globals) markValue(g);
  for (const auto& v : machine.stack.live()) markValue(v);
  for (const auto& it : machine.iterators.live()) markValue(it.iterable);
  // Snapshots hold values that the live stack and globals may have dropped since.
  for (const auto& s : machine.snapshots) {
    for (const auto& v : s.stack) markValue(v);
    for (const auto& it : s.iterators) markValue(it.iterable);
    for (const auto& g : s.globals) markValue(g);
    for (const auto& f : s.frames) markObj(f.function);
  }
  // What the machine's own records hold: the running functions, the constant
  // pool (a class's default collections live there) and loads in progress.
  for (const auto& f : machine.frames.live()) markObj(f.function);
  for (const auto& c : machine.program().constants) markValue(c);
  for (const auto& v : machine.extra_roots) markValue(v);
  drain();

  // link points at the pointer that leads to the current object, so the head and later objects are
  // unlinked alike.
  Obj** link = &objects;
  while (*link != nullptr) {
    Obj* o = *link;
    if (o->marked) {
      link = &o->gcNext;
      continue;
    }
    *link = o->gcNext;
    bytes_allocated -= o->gcSize + kNodeOverhead;
    --object_count;
    delete o;
  }
  // A mark left standing would make the next collection skip the object and its children.
  for (Obj* o : marked_) o->marked = false;
  marked_.clear();

  // Half as much again may be allocated: 1,000,000 live bytes give 1,500,000, unless kMinThreshold
  // is higher.
  const double grown = static_cast<double>(bytes_allocated) * 1.5;
  const auto threshold = static_cast<std::uint64_t>(grown);
  next_gc = std::max(threshold, kMinThreshold);
}

}  // namespace runtime::gc
