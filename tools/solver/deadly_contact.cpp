/*
 * Defines game_over as a throw, so control unwinds to whoever catches DeadlyContact.
 */
#include "solver/deadly_contact.h"

#include "shell/game_over.h"

namespace nightrun::shell {

void game_over() { throw DeadlyContact{}; }

}  // namespace nightrun::shell
