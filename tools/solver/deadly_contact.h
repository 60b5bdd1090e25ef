// Headless runs of the game's passes in the tools: a deadly contact throws
// DeadlyContact out of the object pass instead of ending the process, so the
// frame is cut short where the game would stop it.
#pragma once

namespace nightrun::shell {

struct DeadlyContact {};

}  // namespace nightrun::shell
