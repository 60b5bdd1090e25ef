// The inputs of one frame, reduced to classes that act the same. The passes
// read left or keypad 4 as one key, right or keypad 6 as the other, left Ctrl
// and stick button 1 each as a jump (both together jump twice in one frame),
// and the stick's directions; right Ctrl does nothing, Space and button 2
// throw a pebble, which changes nothing that a pickup or a contact depends
// on. Esc ends the game and is never a move.
#pragma once

#include <vector>

#include "solver/state.h"

namespace nightrun::solver {

struct MoveRules {
  bool joystick = false;  // stick mode: the stick walks, the keys turn and nudge
  bool f1 = true;         // F1 may be pressed
};

// One input of each class, for a frame in which the figure can jump or
// cannot (its jumplock as the frame leaves it, which no input changes):
// every input the mode takes acts as one of them. Holding nothing comes first.
[[nodiscard]] std::vector<Input> move_classes(const MoveRules& rules, bool can_jump);

// Every class of a frame that cannot jump is one of a frame that can (the
// same input without its jump): move_classes(rules, false) is a part of
// move_classes(rules, true), which has at most 64 (a graph edge keeps the move in 6 bits).

// The member of move_classes(rules, can_jump) that acts as `held` does.
[[nodiscard]] Input representative(Input held, const MoveRules& rules, bool can_jump);

// In keyboard mode the stick's directions change nothing of their frame but
// the poll the figure keeps for the next one (they turn a figure that then
// stands, and a standing figure's way does not count): the figure after a
// move with them is the figure after the same move without them, with its
// poll put in. F1 is read last, by nothing but the player pass's end, which
// puts the figure back: the figure after a move with F1 is the figure after
// the same move without it, put back. Per move of `moves`: the index in
// `moves` of the (earlier) move to step instead, or -1 when it is stepped
// itself.
[[nodiscard]] std::vector<int> stepped_as(const std::vector<Input>& moves, const MoveRules& rules);

// The figure after `move` from the figure after `from`, the move stepped_as
// gives for it.
void finish_as(Figure& after, Input move, Input from);

// Whether stepped_as steps `move` as `from` for the poll alone.
[[nodiscard]] inline bool poll_only(Input move, Input from) { return ((move ^ from) & ~Input{in_jleft | in_jright}) == 0; }


}  // namespace nightrun::solver
