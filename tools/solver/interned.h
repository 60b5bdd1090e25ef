// Fixed-size records, each stored once, numbered in the order first seen:
// the search's figures and sets of pickups.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace nightrun::solver {

// The words multiplied each on its own (they do not wait for each other),
// summed, then the sum's high bits folded into the low, which pick the slot.
inline uint64_t mix(const uint64_t* words, size_t n) {
  uint64_t h = 0x9e3779b97f4a7c15ull * (n + 1);
  for (size_t i = 0; i < n; ++i) {
    const uint64_t w = (words[i] ^ (0xc2b2ae3d27d4eb4full * (i + 1))) * 0xff51afd7ed558ccdull;
    h += w ^ (w >> 29);
  }
  h ^= h >> 32;
  h *= 0xd6e8feb86659fd93ull;
  return h ^ (h >> 32);
}

// Appends to `v`, growing it by half when full, not doubling: the searches'
// tables are most of the memory, and a doubled table is mostly unused.
template <class V, class T>
void append(V& v, const T& value) {
  if (v.size() == v.capacity()) v.reserve(v.capacity() + v.capacity() / 2 + 64);
  v.push_back(value);
}

// Each slot holds a record's number plus one in its low `id_bits` bits and,
// above them, the top bits of the record's hash: a probe whose bits differ
// never reads the record. Past 2^id_bits - 1 records the slots hold numbers
// alone.
class Interned {
 public:
  explicit Interned(size_t words, unsigned id_bits = 26) : words_(words), id_bits_(id_bits) {}

  [[nodiscard]] uint64_t hash(const uint64_t* record) const { return mix(record, words_); }

  // Brings the slot a record of hash `h` starts looking at into the cache,
  // and with `deeper` the first record there whose hash bits match: for a
  // batch of lookups.
  void prefetch(uint64_t h, bool deeper) const {
    if (slots_.empty()) return;
    const size_t mask = slots_.size() - 1;
    size_t at = h & mask;
    if (!deeper) {
      __builtin_prefetch(&slots_[at]);
      return;
    }
    const uint32_t t = tag(h);
    for (int probe = 0; probe < 4 && slots_[at] != 0; ++probe, at = (at + 1) & mask)
      if ((slots_[at] & ~id_mask()) == t) {
        __builtin_prefetch(at_slot(at));
        return;
      }
  }

  // The record's number, and whether it is new.
  std::pair<uint32_t, bool> insert(const uint64_t* record) { return insert(record, mix(record, words_)); }
  std::pair<uint32_t, bool> insert(const uint64_t* record, uint64_t h) {
    if ((count_ + 1) * 2 > slots_.size()) grow(slots_.empty() ? size_t{1} << 12 : slots_.size() * 2);
    if (count_ + 1 > id_mask() && id_bits_ < 32) {  // the numbers need every bit now
      id_bits_ = 32;
      grow(slots_.size());
    }
    size_t at = find(record, h);
    if (slots_[at] != 0) return {(slots_[at] & id_mask()) - 1, false};
    if (data_.size() + words_ > data_.capacity()) data_.reserve(data_.capacity() + data_.capacity() / 2 + 64 * words_);
    data_.insert(data_.end(), record, record + words_);
    slots_[at] = static_cast<uint32_t>(++count_) | tag(h);
    return {static_cast<uint32_t>(count_ - 1), true};
  }
  [[nodiscard]] const uint64_t* at(uint32_t id) const { return data_.data() + size_t{id} * words_; }
  [[nodiscard]] size_t bytes() const { return data_.capacity() * 8 + slots_.capacity() * 4; }
  // The bytes that `n` more records may add while they go in (a growth
  // holds the old slots and the new at once).
  [[nodiscard]] size_t growth_bytes(size_t n) const {
    size_t b = 0;
    if ((count_ + n) * 2 > slots_.size()) b += slots_.size() * 8;
    if (count_ + n > id_mask() && id_bits_ < 32) b += slots_.size() * 4;
    if (data_.size() + n * words_ > data_.capacity()) b += (data_.capacity() / 2 + 64 * words_) * 8;
    return b;
  }
  [[nodiscard]] size_t size() const { return count_; }
  // The record's number, or -1 when it was never stored.
  [[nodiscard]] int64_t lookup(const uint64_t* record) const { return lookup(record, mix(record, words_)); }
  [[nodiscard]] int64_t lookup(const uint64_t* record, uint64_t h) const {
    if (slots_.empty()) return -1;
    const uint32_t s = slots_[find(record, h)];
    return s == 0 ? -1 : int64_t{s & id_mask()} - 1;
  }

 private:
  [[nodiscard]] uint32_t id_mask() const { return id_bits_ >= 32 ? UINT32_MAX : (uint32_t{1} << id_bits_) - 1; }
  // The hash's top bits, where the slot keeps them.
  [[nodiscard]] uint32_t tag(uint64_t h) const {
    return id_bits_ >= 32 ? 0 : static_cast<uint32_t>(h >> (32 + id_bits_)) << id_bits_;
  }
  size_t find(const uint64_t* record, uint64_t h) const {
    const size_t mask = slots_.size() - 1;
    const uint32_t t = tag(h);
    const uint32_t tags = ~id_mask();
    size_t at = h & mask;
    while (slots_[at] != 0 && ((slots_[at] & tags) != t || !same(at_slot(at), record))) at = (at + 1) & mask;
    return at;
  }
  [[nodiscard]] bool same(const uint64_t* a, const uint64_t* b) const {
    for (size_t i = 0; i < words_; ++i)
      if (a[i] != b[i]) return false;
    return true;
  }
  [[nodiscard]] const uint64_t* at_slot(size_t at) const { return this->at((slots_[at] & id_mask()) - 1); }
  // Puts every record into `size` slots, with the tags the id bits now leave.
  void grow(size_t size) {
    std::vector<uint32_t> fresh(size, 0);
    const size_t mask = size - 1;
    for (uint32_t id = 0; id < count_; ++id) {
      const uint64_t h = mix(at(id), words_);
      size_t at = h & mask;
      while (fresh[at] != 0) at = (at + 1) & mask;
      fresh[at] = (id + 1) | tag(h);
    }
    slots_.swap(fresh);
  }

  size_t words_;
  unsigned id_bits_;
  size_t count_ = 0;
  std::vector<uint64_t> data_;
  std::vector<uint32_t> slots_;
};


}  // namespace nightrun::solver
