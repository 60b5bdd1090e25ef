// nightrun-level's solve command and check's --reach.
#pragma once

#include <string>
#include <vector>

namespace nightrun::solver {

// nightrun-level solve FILE [-o SCRIPT] [--joystick] [--no-f1]: the script on standard
// output (and in SCRIPT), what cannot be had and the figures on standard
// error. 0 when every pickup is taken, 1 when not, 2 on bad usage or files.
int solve_command(const std::vector<std::string>& args, bool verbose);

// check --reach: one line per pickup the solver cannot take, or none; `note`
// gets the line to show when every pickup can be had.
std::vector<std::string> reach_findings(const std::string& path, std::string& note);

}  // namespace nightrun::solver
