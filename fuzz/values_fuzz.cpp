// Drives a value map through puts, removes, reverses and clears against a
// plain list of entries with the same lookup rule, and lists the input as
// instruction bytes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "backend/bytecode.h"
#include "types/value.h"

namespace {

using types::value::MapEntry;
using types::value::Value;
using types::value::ValueMap;

// Entries in insertion order, searched from the front. A key matches when both its hash and eql
// agree, and the position found is what the map must report too.
struct Model {
  std::vector<MapEntry> entries;
  std::ptrdiff_t find(const Value& key) const {
    const std::uint64_t h = Value::Adapter::hash(key);
    for (std::size_t i = 0; i < entries.size(); ++i) {
      if (entries[i].hash == h && Value::Adapter::eql(entries[i].key, key)) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  }
};

void check(bool ok) {
  if (!ok) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::string listing;
  // The listing is not compared with anything; any bytes, of any length, just have to be
  // printable.
  types::instructions::printInstructions(listing, {data, size});

  ValueMap map;
  Model model;
  // Each step takes two bytes, and an odd last byte is ignored.
  for (std::size_t at = 0; at + 2 <= size; at += 2) {
    // The low three bits pick the operation and the top two nudge the key: bytes 0xC3 and 67
    // remove the key 1.5 + 0.000012, since 67 % 64 is 3.
    const std::uint8_t op = data[at] & 7;
    // Keys in a small range, some a hair apart, so buckets and near-equal keys collide.
    const Value key = Value::makeNumber(static_cast<float>(data[at + 1] % 64) * 0.5f +
                                        static_cast<float>(data[at] >> 6) * 0.000004f);
    switch (op) {
      case 0:
      case 1:
      case 2: {
        // The offset differs at every step, so a stale value shows up in the final comparison.
        const Value value = Value::makeNumber(static_cast<float>(at));
        map.put(key, value);
        auto i = model.find(key);
        if (i >= 0) {
          // A repeated put changes the value only; the entry keeps its position.
          model.entries[static_cast<std::size_t>(i)].value = value;
        } else {
          model.entries.push_back({Value::Adapter::hash(key), key, value});
        }
        break;
      }
      case 3:
      case 4: {
        const bool removed = map.remove(key);
        auto i = model.find(key);
        check(removed == (i >= 0));
        // Later entries move down one place, so the map must keep its order on removal too.
        if (i >= 0) model.entries.erase(model.entries.begin() + i);
        break;
      }
      case 5:
        map.reverse();
        std::reverse(model.entries.begin(), model.entries.end());
        break;
      case 6:
        // Clears on one in sixteen second bytes, such as 0x10, so that maps get time to grow.
        if ((data[at + 1] & 15) == 0) {
          map.clear();
          model.entries.clear();
        }
        break;
      default: {
        auto found = map.find(key);
        auto i = model.find(key);
        check(found.has_value() == (i >= 0));
        // The check above proved that i is not negative here, so the cast is sound.
        if (found) check(*found == static_cast<std::size_t>(i));
        break;
      }
    }
    check(map.size() == model.entries.size());
  }
  // Sizes matched after the last step, or both are empty, so i is valid in both.
  for (std::size_t i = 0; i < map.size(); ++i) {
    check(map.at(i).hash == model.entries[i].hash);
    check(Value::Adapter::eql(map.at(i).key, model.entries[i].key));
    check(map.at(i).value.asNumber() == model.entries[i].value.asNumber());
    // Each key must lead back to its own position, which also rules out an earlier duplicate.
    check(map.find(map.at(i).key) == i);
  }
  return 0;
}
