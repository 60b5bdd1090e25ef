// The searches' table of figures: each figure and phase stored once, in 4
// words when it fits their form, numbered in the order first seen.
#pragma once

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>

#include "solver/interned.h"
#include "solver/state.h"

namespace nightrun::solver {

struct FigureKey {
  Figure figure;
  uint32_t phase;
};
constexpr size_t key_words = (sizeof(FigureKey) + 7) / 8;

// A figure and phase in 4 words: the position, the fall speed, the box
// relative to the position, and the flags, which is every figure the search
// keeps in practice. Any other goes whole into `whole` and the 4 words hold
// its number there, so two keys are equal exactly when their figures are.
namespace packed {

constexpr size_t words = 4;
constexpr uint64_t escaped = uint64_t{1} << 31;
constexpr uint64_t parked_bit = uint64_t{1} << 30;

inline uint32_t bits(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  return u;
}

inline bool flag(int v, int set, int clear, uint64_t& out, int at) {
  if (v != set && v != clear) return false;
  out |= uint64_t{v == set} << at;
  return true;
}

inline bool fits16(int64_t v) { return v >= INT16_MIN && v <= INT16_MAX; }

inline bool try_pack(const Figure& f, uint32_t phase, uint64_t (&raw)[words]) {
  raw[0] = uint64_t{static_cast<uint32_t>(f.x)} | uint64_t{static_cast<uint32_t>(f.y)} << 32;
  raw[1] = uint64_t{bits(f.yv)} | uint64_t{phase} << 32;
  raw[2] = raw[3] = 0;
  const bool parked = f.boxleft == INT_MIN && f.boxtop == INT_MIN && f.boxright == INT_MIN && f.boxbottom == INT_MIN;
  if (parked) {
    raw[3] |= parked_bit;
  } else {
    const int64_t d[4] = {int64_t{f.boxleft} - f.x, int64_t{f.boxtop} - f.y, int64_t{f.boxright} - f.x,
                          int64_t{f.boxbottom} - f.y};
    for (int i = 0; i < 4; ++i) {
      if (!fits16(d[i])) return false;
      raw[2] |= uint64_t{static_cast<uint16_t>(d[i])} << (16 * i);
    }
  }
  if (f.onblock < 0 || f.onblock > 0xffff || (f.stick & ~Input{in_jleft | in_jright}) != 0) return false;
  raw[3] |= uint64_t{static_cast<uint32_t>(f.onblock)};
  if (!flag(f.walking, -1, 0, raw[3], 16) || !flag(f.xdir, -1, 1, raw[3], 17) ||
      !flag(f.airborne, -1, 0, raw[3], 18) || !flag(f.jumplock, -1, 0, raw[3], 19))
    return false;
  raw[3] |= uint64_t{(f.stick & in_jleft) != 0} << 20 | uint64_t{(f.stick & in_jright) != 0} << 21;
  return true;
}

// The figure and phase of a key that try_pack made.
inline FigureKey unpack_packed(const uint64_t* raw) {
  FigureKey k{};
  canonical(k.figure);  // the drawn fields and the walking speed, which every kept figure shares
  Figure& f = k.figure;
  f.x = static_cast<int32_t>(static_cast<uint32_t>(raw[0]));
  f.y = static_cast<int32_t>(static_cast<uint32_t>(raw[0] >> 32));
  const auto yv = static_cast<uint32_t>(raw[1]);
  std::memcpy(&f.yv, &yv, 4);
  k.phase = static_cast<uint32_t>(raw[1] >> 32);
  if (raw[3] & parked_bit) {
    f.boxleft = f.boxtop = f.boxright = f.boxbottom = INT_MIN;
  } else {
    auto d = [&](int i) { return static_cast<int16_t>(static_cast<uint16_t>(raw[2] >> (16 * i))); };
    f.boxleft = f.x + d(0);
    f.boxtop = f.y + d(1);
    f.boxright = f.x + d(2);
    f.boxbottom = f.y + d(3);
  }
  f.onblock = static_cast<int>(raw[3] & 0xffff);
  f.walking = (raw[3] >> 16 & 1) ? -1 : 0;
  f.xdir = (raw[3] >> 17 & 1) ? -1 : 1;
  f.airborne = (raw[3] >> 18 & 1) ? -1 : 0;
  f.jumplock = (raw[3] >> 19 & 1) ? -1 : 0;
  f.stick = ((raw[3] >> 20 & 1) ? Input{in_jleft} : 0u) | ((raw[3] >> 21 & 1) ? Input{in_jright} : 0u);
  return k;
}

}  // namespace packed

struct FigureTable {
  Interned keys{packed::words};
  Interned whole{key_words};

  // A figure and phase as the table keys it, with its hash.
  struct Key {
    uint64_t raw[packed::words];
    uint64_t hash;
  };
  // (A figure outside the packed form is kept whole here already.)
  Key key(const Figure& f, uint32_t phase) {
    Key k;
    if (!packed::try_pack(f, phase, k.raw) || !canonical_rest(f)) {
      uint64_t full[key_words];
      std::memset(full, 0, sizeof full);
      FigureKey whole_key{f, phase};
      std::memcpy(static_cast<void*>(full), &whole_key, sizeof whole_key);
      k.raw[0] = k.raw[1] = k.raw[2] = 0;
      k.raw[3] = packed::escaped | uint64_t{whole.insert(full).first} << 32;
    }
    k.hash = keys.hash(k.raw);
    return k;
  }
  // The key of the figure that `k`'s leaves with `move`'s stick poll put in
  // (put_poll), where both are in the packed form and the poll is one
  // direction; false otherwise.
  [[nodiscard]] static bool with_poll(const Key& k, Input move, Key& out) {
    const Input poll = move & (in_jleft | in_jright);
    if ((k.raw[3] & packed::escaped) || poll == Input{in_jleft | in_jright}) return false;
    out = k;
    out.raw[3] = (k.raw[3] & ~(uint64_t{3} << 20)) | uint64_t{(poll & in_jleft) != 0} << 20 |
                 uint64_t{(poll & in_jright) != 0} << 21;
    out.hash = mix(out.raw, packed::words);
    return true;
  }
  // The figure's number, or -1 when it was never stored.
  [[nodiscard]] int64_t lookup(const Key& k) const { return keys.lookup(k.raw, k.hash); }
  std::pair<uint32_t, bool> insert(const Key& k) { return keys.insert(k.raw, k.hash); }
  std::pair<uint32_t, bool> insert(const Figure& f, uint32_t phase) { return insert(key(f, phase)); }
  void prefetch(const Key& k, bool deeper) const { keys.prefetch(k.hash, deeper); }
  [[nodiscard]] FigureKey at(uint32_t id) const {
    const uint64_t* raw = keys.at(id);
    if (!(raw[3] & packed::escaped)) return packed::unpack_packed(raw);
    FigureKey k;
    std::memcpy(static_cast<void*>(&k), whole.at(static_cast<uint32_t>(raw[3] >> 32)), sizeof k);
    return k;
  }
  [[nodiscard]] size_t bytes() const { return keys.bytes() + whole.bytes(); }
  [[nodiscard]] size_t growth_bytes(size_t n) const { return keys.growth_bytes(n); }
  [[nodiscard]] size_t size() const { return keys.size(); }

 private:
  // The fields try_pack does not keep are those canonical puts, bit for bit.
  static bool canonical_rest(const Figure& f) {
    static const Figure shared = [] {
      Figure c{};
      canonical(c);
      return c;
    }();
    return f.frame == shared.frame && f.framestep == shared.framestep && packed::bits(f.xv) == packed::bits(shared.xv);
  }
};

}  // namespace nightrun::solver
