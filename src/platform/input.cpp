/*
 * Callbacks set atomic flags as events arrive; sample_input drains them and merges in the keys
 * held and the stick. Until start_input hooks the callbacks in, only held keys and the stick
 * register.
 */
#include "platform/input.h"

#include <allegro.h>

#include <array>
#include <atomic>
#include <utility>

#include "platform/joystick.h"

namespace nightrun::platform {

namespace {

constexpr std::array<std::pair<int, Input>, 9> keys{{
    {KEY_LEFT, in_left},
    {KEY_RIGHT, in_right},
    {KEY_4_PAD, in_pad4},
    {KEY_6_PAD, in_pad6},
    {KEY_LCONTROL, in_ctrl},
    {KEY_RCONTROL, in_rctrl},
    {KEY_SPACE, in_space},
    {KEY_F1, in_f1},
    {KEY_ESC, in_esc},
}};

// Presses since the latest sample, and a click on the close button, set on
// Allegro's input thread.
std::atomic<Input> pressed{0};
std::atomic<bool> closed{false};
static_assert(std::atomic<Input>::is_always_lock_free);

void (*next_callback)(int) = nullptr;
bool started = false;

void on_key_change(int scancode) {
  // Allegro sets bit 0x80 on a release, so key 5 arrives as 5 going down and 133 coming up; only
  // presses are noted.
  if ((scancode & 0x80) == 0) {
    for (const auto& [code, bit] : keys)
      if (code == scancode) pressed.fetch_or(bit, std::memory_order_relaxed);
  }
  if (next_callback != nullptr) next_callback(scancode);
}

void on_close_button() { closed.store(true, std::memory_order_relaxed); }

}  // namespace

void start_input() {
  // Hooking twice would save on_key_change as its own next_callback, and the first key would
  // recurse without end.
  if (!started) {
    started = true;
    next_callback = keyboard_lowlevel_callback;
    keyboard_lowlevel_callback = on_key_change;
    set_close_button_callback(on_close_button);
  }
  pressed.store(0, std::memory_order_relaxed);
}

Input sample_input() {
  // Reading and clearing in one step keeps a press that lands meanwhile for the next sample.
  Input in = pressed.exchange(0, std::memory_order_relaxed);
  if (closed.exchange(false, std::memory_order_relaxed)) in |= in_esc;
  for (const auto& [code, bit] : keys)
    if (key[code]) in |= bit;
  return in | sample_stick();
}

Input sample_stick() {
  read_joystick();
  Input in = 0;
  if (joy_left) in |= in_jleft;
  if (joy_right) in |= in_jright;
  if (joy_b1) in |= in_jb1;
  if (joy_b2) in |= in_jb2;
  return in;
}

}  // namespace nightrun::platform
