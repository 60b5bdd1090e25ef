// A deadly contact ends a headless run: no line for the frame it happened in.
#include <cstdio>
#include <cstdlib>

#include "replay/runner.h"
#include "shell/game_over.h"

namespace nightrun::shell {

void game_over() {
  std::printf("game-over %lld\n", static_cast<long long>(replay::current_frame));
  std::fflush(stdout);
  std::exit(0);
}

}  // namespace nightrun::shell
