// A deadly contact ends a headless run: no line for the frame it happened in.
#include <cstdio>
#include <cstdlib>

#include "replay/end_of_run.h"
#include "shell/game_over.h"

namespace nightrun::shell {

void game_over() {
  std::exit(replay::end_of_run("game-over"));
}

}  // namespace nightrun::shell
