/*
 * Turns a finished Result into text: a line for each pickup not collected, one line on what the
 * answer proves, and one of run figures. The functions only read the Result and share nothing
 * else, so they can be called in any order. Their lines carry no newline at the end.
 */
#include "solver/report.h"

#include <sstream>

#include "solver/script.h"

namespace nightrun::solver {

std::vector<std::string> findings(const Result& result) {
  std::vector<std::string> lines;
  for (const PickupReport& p : result.pickups) {
    std::ostringstream line;
    line << kind_name(p.kind) << " " << p.index << " at " << p.x << "," << p.y << ": ";
    switch (p.outcome) {
      // The continue belongs to the loop, not the switch, so a collected pickup skips the
      // push_back below and leaves no line.
      case Outcome::collected: continue;
      case Outcome::apart:
        line << "can be had (from frame " << p.earliest << "), but not together with all the others";
        break;
      case Outcome::only_through_death:
        line << "cannot be had: reachable only through a deadly contact";
        // Frames count from 1, so an earliest of 0 means no frame is known and none is printed.
        if (p.earliest != 0) line << " (frame " << p.earliest << " if it did not kill)";
        break;
      case Outcome::never_reached: line << "cannot be had: never reached"; break;
      case Outcome::unproven:
        if (p.earliest != 0)
          line << "can be had (from frame " << p.earliest << "), not proven whether together with all the others: ";
        else
          line << "not found, not proven unreachable: ";
        line << result.unproven_reason;
        break;
    }
    lines.push_back(line.str());
  }
  return lines;
}

std::string proof_line(const Result& result) {
  std::ostringstream out;
  // The order of the tests matters: exhaustive is asked only once some pickup is missing, where it
  // turns a failed search into a proof.
  if (result.all_collected() && result.shortest) {
    out << "the shortest script: " << result.frames << " frames, proved over " << result.mode;
  } else if (result.all_collected()) {
    out << "a script of " << result.frames << " frames; none exists of fewer than " << result.lower_bound
        << " (not proved the shortest: " << result.unproven_reason << "), over " << result.mode;
  } else if (result.exhaustive) {
    out << "no script takes every pickup, proved over " << result.mode;
  } else {
    out << "no script found that takes every pickup; none exists of fewer than " << result.lower_bound
        << " frames (" << result.unproven_reason << "), over " << result.mode;
  }
  return out.str();
}

std::string figures(const Result& result) {
  std::ostringstream out;
  // The shift by 20 rounds down to whole MiB: 3,500,000 bytes print as 3.
  out << "frames " << result.frames << ", " << result.cpu_seconds << " s CPU (" << result.graph_seconds << " s for the graph of " << result.graph_states
      << " figures), states " << result.states
      << ", memory " << (result.peak_bytes >> 20) << " MiB, kinds repeat every " << result.phase_period
      << " frames after " << result.phase_start;
  return out.str();
}

}  // namespace nightrun::solver
