#include "solver/moves.h"

#include <algorithm>
#include <bit>

namespace nightrun::solver {

namespace {

constexpr Input walk_bits[] = {0, in_left, in_right, in_left | in_right};
constexpr Input stick_bits[] = {0, in_jleft, in_jright, in_jleft | in_jright};

}  // namespace

Input representative(Input held, const MoveRules& rules, bool can_jump) {
  const bool left = held & (in_left | in_pad4), right = held & (in_right | in_pad6);
  const bool stick_left = held & in_jleft, stick_right = held & in_jright;
  const int jumps = can_jump ? ((held & in_ctrl) != 0) + ((held & in_jb1) != 0) : 0;
  Input out = 0;
  if (rules.f1 && (held & in_f1)) {
    // F1 puts back where the figure is and how it walks; what stays is the
    // jump's speed and the stick's poll (both directions nudge by nothing).
    out = in_f1 | (jumps > 0 ? in_ctrl : 0u);
    if (stick_left != stick_right) out |= stick_left ? in_jleft : in_jright;
    return out;
  }
  out = (left ? in_left : 0u) | (right ? in_right : 0u);
  out |= jumps == 2 ? (in_ctrl | in_jb1) : (jumps == 1 ? in_ctrl : 0u);
  if (stick_left && stick_right && !rules.joystick) {
    // In keyboard mode the keys alone walk: both directions of the stick
    // turn a standing figure (which the next walk turns again) and their
    // poll nudges by nothing.
  } else {
    out |= (stick_left ? in_jleft : 0u) | (stick_right ? in_jright : 0u);
  }
  return out;
}

std::vector<Input> move_classes(const MoveRules& rules, bool can_jump) {
  std::vector<Input> list;
  for (Input walk : walk_bits)
    for (Input stick : stick_bits)
      for (Input jump : {0u, Input{in_ctrl}, Input{in_ctrl | in_jb1}})
        for (Input f1 : {0u, Input{in_f1}}) {
          const Input r = representative(walk | stick | jump | f1, rules, can_jump);
          if (std::find(list.begin(), list.end(), r) == list.end()) list.push_back(r);
        }
  // The fewest inputs first: of moves that act the same, the search keeps
  // the first, and a script is easier to read with fewer keys held.
  std::stable_sort(list.begin(), list.end(), [](Input a, Input b) { return std::popcount(a) < std::popcount(b); });
  return list;
}

std::vector<int> stepped_as(const std::vector<Input>& moves, const MoveRules& rules) {
  std::vector<int> as(moves.size(), -1);
  for (size_t m = 0; m < moves.size(); ++m) {
    const auto before = moves.begin() + static_cast<std::ptrdiff_t>(m);
    auto find = [&](Input bare) {
      const auto at = std::find(moves.begin(), before, bare);
      return at == before ? -1 : static_cast<int>(at - moves.begin());
    };
    const Input pollless = moves[m] & ~Input{in_jleft | in_jright};
    if (!rules.joystick && pollless != moves[m]) as[m] = find(pollless);
    if (as[m] < 0 && (moves[m] & in_f1)) {
      const int without = find(moves[m] & ~Input{in_f1});
      if (without >= 0 && as[static_cast<size_t>(without)] < 0) as[m] = without;  // one stepped itself
    }
  }
  return as;
}

void finish_as(Figure& after, Input move, Input from) {
  after.stick = move & (in_jleft | in_jright);
  if ((move & in_f1) && !(from & in_f1)) put_back(after);
}

}  // namespace nightrun::solver
