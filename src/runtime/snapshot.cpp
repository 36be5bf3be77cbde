#include "runtime/snapshot.h"

#include "types/class.h"

namespace runtime::snapshot {

using types::class_::InstanceObj;
using types::value::ListObj;
using types::value::MapObj;
using types::value::ObjKind;
using types::value::SetObj;
using types::value::Tag;

Value cloneValue(vm::Vm& machine, const Value& value, IdentityMap& map) {
  // A map pair names an entry of its map: it follows the map to its copy.
  if (value.is(Tag::map_pair)) {
    const auto pair = value.asMapPair();
    const Value copy = cloneValue(machine, Value::makeObj(pair.map), map);
    return Value::makeMapPair(copy.asObj(), pair.index, pair.check);
  }
  if (!value.isObj()) return value;
  Obj* o = value.asObj();
  if (auto it = map.find(o); it != map.end()) return Value::makeObj(it->second);
  switch (o->kind) {
    case ObjKind::list: {
      auto* copy = machine.make<ListObj>();
      map.emplace(o, copy);
      const auto& items = o->as<ListObj>().items;
      copy->items.reserve(items.size());
      for (std::size_t i = 0; i < items.size(); ++i) copy->items.push_back(cloneValue(machine, items[i], map));
      return Value::makeObj(copy);
    }
    case ObjKind::map: {
      auto* copy = machine.make<MapObj>();
      map.emplace(o, copy);
      const auto& entries = o->as<MapObj>().entries;
      for (std::size_t i = 0; i < entries.size(); ++i) {
        const Value k = cloneValue(machine, entries.at(i).key, map);
        const Value v = cloneValue(machine, entries.at(i).value, map);
        copy->entries.put(k, v);
      }
      return Value::makeObj(copy);
    }
    case ObjKind::set: {
      auto* copy = machine.make<SetObj>();
      map.emplace(o, copy);
      const auto& entries = o->as<SetObj>().entries;
      for (std::size_t i = 0; i < entries.size(); ++i) copy->entries.insert(cloneValue(machine, entries.at(i).key, map));
      return Value::makeObj(copy);
    }
    case ObjKind::instance: {
      const auto& src = o->as<InstanceObj>().instance;
      auto* copy = machine.make<InstanceObj>(
          types::class_::Instance{src.klass, std::vector<Value>(src.fields.size())});
      map.emplace(o, copy);
      for (std::size_t i = 0; i < src.fields.size(); ++i) {
        copy->instance.fields[i] = cloneValue(machine, src.fields[i], map);
      }
      return Value::makeObj(copy);
    }
    default:
      map.emplace(o, o);
      return value;
  }
}

Result<void> Snapshot::restore(vm::Vm& m) const {
  IdentityMap map;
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
  utils::random::threadGenerator(utils::random::Stream::Builtins).setState(rng);
  return {};
}

namespace {

Result<void> showSnapshotAt(vm::Vm& m) {
  gc::Gc::Pause pause(m.gc);
  if (auto r = m.snapshots[m.snapshot_cursor - 1].restore(m); !r) return r;
  m.resend_choices = true;
  return m.run();
}

}  // namespace

Result<void> rewind(vm::Vm& m) {
  if (m.snapshot_cursor < 2) return std::unexpected(Error::InvalidChoice);
  --m.snapshot_cursor;
  return showSnapshotAt(m);
}

Result<void> redo(vm::Vm& m) {
  if (m.snapshot_cursor >= m.snapshots.size()) return std::unexpected(Error::InvalidChoice);
  ++m.snapshot_cursor;
  return showSnapshotAt(m);
}

}  // namespace runtime::snapshot
