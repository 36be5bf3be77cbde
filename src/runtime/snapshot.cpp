/*
 * Copies values for a machine, puts a saved state back into it, and moves a cursor through its
 * history. rewind() and redo() check and shift the cursor, then showSnapshotAt() restores the
 * chosen entry and runs the machine from there. One identity map spans a whole restore, so an
 * object reached from the stack, an iterator and a global comes back as a single copy. Those
 * copies hang only from local variables until they are stored, so collection has to be off
 * meanwhile.
 */
#include "runtime/snapshot.h"

#include "types/class.h"

namespace runtime::snapshot {

using types::class_::InstanceObj;
using types::value::ListObj;
using types::value::MapObj;
using types::value::ObjKind;
using types::value::SetObj;
using types::value::Tag;

namespace {

// These are the four kinds that cloneValue() handles. Its switches treat instance as the default
// case, so a kind added here needs its own case in each of them.
bool copiedKind(ObjKind kind) noexcept {
  return kind == ObjKind::list || kind == ObjKind::map || kind == ObjKind::set || kind == ObjKind::instance;
}

// The object a value holds as a collection to copy, or none.
Obj* collectionOf(const Value& value) noexcept {
  Obj* o = nullptr;
  // A map pair points at its map without being an object value, so it is tested separately;
  // otherwise the pair would go on pointing into the original map.
  if (value.is(Tag::map_pair)) {
    o = value.asMapPair().map;
  } else if (value.isObj()) {
    o = value.asObj();
  }
  return o != nullptr && copiedKind(o->kind) ? o : nullptr;
}

// The value with its collection replaced by the copy already in `map`.
Value translate(const Value& value, const IdentityMap& map) {
  if (value.is(Tag::map_pair)) {
    const auto pair = value.asMapPair();
    const auto it = map.find(pair.map);
    return it == map.end() ? value : Value::makeMapPair(it->second, pair.index, pair.check);
  }
  if (!value.isObj()) return value;
  const auto it = map.find(value.asObj());
  return it == map.end() ? value : Value::makeObj(it->second);
}

}  // namespace

Value cloneValue(vm::Vm& machine, const Value& value, IdentityMap& map) {
  Obj* root = collectionOf(value);
  // A root copied by an earlier call with the same map yields that copy, and its contents are not
  // filled again.
  if (root == nullptr || map.contains(root)) return translate(value, map);
  // Two passes with explicit work lists, so data nested to any depth costs
  // heap, not C++ stack: first an empty copy of every collection reachable
  // from the value, then their contents. Copies keep their originals' IDs:
  // hashes of collection keys, map pairs into such maps and the watched
  // globals' change notices all go by ID and hold across a rewind.
  std::vector<Obj*> fresh;
  std::vector<Obj*> work;
  auto visit = [&](const Value& v) {
    Obj* o = collectionOf(v);
    // Checking the map before copying also ends cycles. For a list A that holds itself, the first
    // visit maps A to A2, the second returns here, and the fill pass gives A2 the single item A2.
    if (o == nullptr || map.contains(o)) return;
    Obj* copy = nullptr;
    switch (o->kind) {
      case ObjKind::list: copy = machine.make<ListObj>(); break;
      case ObjKind::map: copy = machine.make<MapObj>(); break;
      case ObjKind::set: copy = machine.make<SetObj>(); break;
      default: {
        const auto& src = o->as<InstanceObj>().instance;
        // The fields get their full count now because the fill pass assigns them by index instead
        // of appending.
        copy = machine.make<InstanceObj>(types::class_::Instance{src.klass, std::vector<Value>(src.fields.size())});
        break;
      }
    }
    // The ID must be in place before the second pass, where put() and insert() may hash this copy
    // as a key.
    copy->id = o->id;
    map.emplace(o, copy);
    fresh.push_back(o);
    work.push_back(o);
  };
  visit(value);
  while (!work.empty()) {
    const Obj* o = work.back();
    work.pop_back();
    switch (o->kind) {
      case ObjKind::list:
        for (const auto& item : o->as<ListObj>().items) visit(item);
        break;
      case ObjKind::map:
        for (const auto& e : o->as<MapObj>().entries) {
          visit(e.key);
          visit(e.value);
        }
        break;
      case ObjKind::set:
        for (const auto& e : o->as<SetObj>().entries) visit(e.key);
        break;
      default:
        for (const auto& f : o->as<InstanceObj>().instance.fields) visit(f);
        break;
    }
  }
  // Only the collections first met in this call are filled. Walking the whole map would append the
  // items of earlier copies a second time.
  for (Obj* o : fresh) {
    Obj* copy = map.at(o);
    switch (o->kind) {
      case ObjKind::list: {
        const auto& items = o->as<ListObj>().items;
        auto& out = copy->as<ListObj>().items;
        out.reserve(items.size());
        for (const auto& item : items) out.push_back(translate(item, map));
        break;
      }
      case ObjKind::map: {
        auto& out = copy->as<MapObj>().entries;
        for (const auto& e : o->as<MapObj>().entries) out.put(translate(e.key, map), translate(e.value, map));
        break;
      }
      case ObjKind::set: {
        auto& out = copy->as<SetObj>().entries;
        for (const auto& e : o->as<SetObj>().entries) out.insert(translate(e.key, map));
        break;
      }
      default: {
        const auto& fields = o->as<InstanceObj>().instance.fields;
        auto& out = copy->as<InstanceObj>().instance.fields;
        for (std::size_t i = 0; i < fields.size(); ++i) out[i] = translate(fields[i], map);
        break;
      }
    }
  }
  return translate(value, map);
}

Result<void> Snapshot::restore(vm::Vm& m) const {
  IdentityMap map;
  // Every size is checked before the first write, so a refused restore leaves the machine as it
  // was. Globals are matched by index, hence the exact count, while the other sizes only have to
  // fit the fixed buffers.
  if (stack.size() > m.stack.capacity() || frames.size() > m.frames.capacity() || frames.empty() ||
      iterators.size() > m.iterators.capacity() || globals.size() != m.globals.size()) {
    return std::unexpected(Error::InvalidArgument);
  }
  m.stack.count = stack.size();
  for (std::size_t i = 0; i < stack.size(); ++i) m.stack.buf[i] = cloneValue(m, stack[i], map);
  m.frames.count = frames.size();
  for (std::size_t i = 0; i < frames.size(); ++i) m.frames.buf[i] = frames[i];
  m.iterators.count = iterators.size();
  for (std::size_t i = 0; i < iterators.size(); ++i) {
    m.iterators.buf[i] = vm::Iterator{cloneValue(m, iterators[i].iterable, map), iterators[i].index};
  }
  m.backups = backups;
  m.pending_jumps = pending_jumps;
  m.bough_path = bough_path;
  for (std::size_t i = 0; i < globals.size(); ++i) m.globals[i] = cloneValue(m, globals[i], map);
  m.variation_states = variation_states;
  m.choices = choices;
  m.choices_released = false;
  m.ip = frames.empty() ? ip : frames.back().ip;
  m.paused = paused;
  m.can_continue = can_continue;
  // This generator belongs to the thread and not to the machine, so its state is set separately;
  // draws then continue from the saved point.
  utils::random::threadGenerator(utils::random::Stream::Builtins).setState(rng);
  return {};
}

namespace {

Result<void> showSnapshotAt(vm::Vm& m) {
  gc::Gc::Pause pause(m.gc);
  // The cursor counts from one: cursor 2 shows snapshots[1].
  if (auto r = m.snapshots[m.snapshot_cursor - 1].restore(m); !r) return r;
  m.resend_choices = true;
  return m.run();
}

}  // namespace

Result<void> rewind(vm::Vm& m) {
  // Stepping back needs an earlier entry. With three snapshots and the cursor at 3, two rewinds
  // reach cursor 1, and a third is refused.
  if (m.snapshot_cursor < 2) return std::unexpected(Error::InvalidChoice);
  --m.snapshot_cursor;
  return showSnapshotAt(m);
}

Result<void> redo(vm::Vm& m) {
  // A cursor equal to the history's size is already on the newest snapshot.
  if (m.snapshot_cursor >= m.snapshots.size()) return std::unexpected(Error::InvalidChoice);
  ++m.snapshot_cursor;
  return showSnapshotAt(m);
}

}  // namespace runtime::snapshot
