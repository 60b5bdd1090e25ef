// Fixed-size records, each stored once, numbered in the order first seen:
// the search's figures and sets of pickups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace nightrun::solver {

inline uint64_t mix(const uint64_t* words, size_t n) {
  uint64_t h = 0x9e3779b97f4a7c15ull;
  for (size_t i = 0; i < n; ++i) {
    h ^= words[i] + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
    h *= 0xff51afd7ed558ccdull;
  }
  return h ^ (h >> 33);
}

// Appends to `v`, growing it by half when full, not doubling: the searches'
// tables are most of the memory, and a doubled table is mostly unused.
template <class V, class T>
void append(V& v, const T& value) {
  if (v.size() == v.capacity()) v.reserve(v.capacity() + v.capacity() / 2 + 64);
  v.push_back(value);
}

class Interned {
 public:
  explicit Interned(size_t words) : words_(words) {}

  [[nodiscard]] uint64_t hash(const uint64_t* record) const { return mix(record, words_); }

  // Brings the slot a record of hash `h` starts looking at into the cache,
  // and with `deeper` the record already there: for a batch of lookups.
  void prefetch(uint64_t h, bool deeper) const {
    if (slots_.empty()) return;
    const uint32_t* slot = &slots_[h & (slots_.size() - 1)];
    if (!deeper) {
      __builtin_prefetch(slot);
    } else if (*slot != 0) {
      __builtin_prefetch(at(*slot - 1));
    }
  }

  // The record's number, and whether it is new.
  std::pair<uint32_t, bool> insert(const uint64_t* record) { return insert(record, mix(record, words_)); }
  std::pair<uint32_t, bool> insert(const uint64_t* record, uint64_t h) {
    if ((count_ + 1) * 2 > slots_.size()) grow();
    size_t at = find(record, h);
    if (slots_[at] != 0) return {slots_[at] - 1, false};
    if (data_.size() + words_ > data_.capacity()) data_.reserve(data_.capacity() + data_.capacity() / 2 + 64 * words_);
    data_.insert(data_.end(), record, record + words_);
    slots_[at] = static_cast<uint32_t>(++count_);
    return {static_cast<uint32_t>(count_ - 1), true};
  }
  [[nodiscard]] const uint64_t* at(uint32_t id) const { return data_.data() + size_t{id} * words_; }
  [[nodiscard]] size_t bytes() const { return data_.capacity() * 8 + slots_.capacity() * 4; }
  // The bytes that `n` more records may add while they go in (a growth
  // holds the old slots and the new at once).
  [[nodiscard]] size_t growth_bytes(size_t n) const {
    size_t b = 0;
    if ((count_ + n) * 2 > slots_.size()) b += slots_.size() * 8;
    if (data_.size() + n * words_ > data_.capacity()) b += (data_.capacity() / 2 + 64 * words_) * 8;
    return b;
  }
  [[nodiscard]] size_t size() const { return count_; }
  // The record's number, or -1 when it was never stored.
  [[nodiscard]] int64_t lookup(const uint64_t* record) const {
    if (slots_.empty()) return -1;
    const uint32_t s = slots_[find(record, mix(record, words_))];
    return s == 0 ? -1 : int64_t{s} - 1;
  }

 private:
  size_t find(const uint64_t* record, uint64_t h) const {
    const size_t mask = slots_.size() - 1;
    size_t at = h & mask;
    while (slots_[at] != 0 && !same(at_slot(at), record)) at = (at + 1) & mask;
    return at;
  }
  [[nodiscard]] bool same(const uint64_t* a, const uint64_t* b) const {
    for (size_t i = 0; i < words_; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  [[nodiscard]] const uint64_t* at_slot(size_t at) const { return this->at(slots_[at] - 1); }
  void grow() {
    std::vector<uint32_t> old(slots_.empty() ? size_t{1} << 12 : slots_.size() * 2, 0);
    old.swap(slots_);
    const size_t mask = slots_.size() - 1;
    for (uint32_t s : old) {
      if (s == 0) continue;
      size_t at = mix(this->at(s - 1), words_) & mask;
      while (slots_[at] != 0) at = (at + 1) & mask;
      slots_[at] = s;
    }
  }

  size_t words_;
  size_t count_ = 0;
  std::vector<uint64_t> data_;
  std::vector<uint32_t> slots_;
};


}  // namespace nightrun::solver
