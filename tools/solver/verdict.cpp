/*
 * Gives each pickup an outcome by trying the strongest evidence first: the route itself, then the
 * search in which deadly contacts kill, then the one in which nothing does. A frame number of 0
 * means never taken throughout. The deathless search is consulted only when the first one finished
 * without taking the pickup.
 */
#include "solver/verdict.h"

namespace nightrun::solver {

std::vector<PickupReport> judge(const Level& lv, const RouteRun& route, const Evidence& ev) {
  std::vector<PickupReport> reports;
  const int64_t rows = lv.timeline.rows();
  for (size_t p = 0; p < lv.pickups.size(); ++p) {
    const int index = lv.pickups[p];
    const level::LevelObject& o = lv.timeline.loaded[static_cast<size_t>(index)];
    PickupReport r;
    r.index = index;
    r.x = o.x;
    r.y = o.y;
    r.kind = o.image;
    r.earliest = ev.reached->first_frame[p];
    if (route.taken[p] != 0) {
      r.outcome = Outcome::collected;
      r.frame = route.taken[p];
      r.kind = lv.timeline.image(r.frame, index);
    } else if (ev.reached->first_frame[p] != 0) {
      // It can be had; whether with all the others, only a finished search says.
      r.outcome = ev.together_impossible ? Outcome::apart : Outcome::unproven;
      r.kind = lv.timeline.image(r.earliest, index);
    } else if (!ev.reached->exhaustive) {
      // An unfinished search that missed the pickup proves nothing, so the deathless result is not
      // asked.
      r.outcome = Outcome::unproven;
    } else if (ev.deathless->first_frame.size() > p && ev.deathless->first_frame[p] != 0) {
      r.outcome = Outcome::only_through_death;
      r.earliest = ev.deathless->first_frame[p];
    } else if (ev.deathless->exhaustive) {
      r.outcome = Outcome::never_reached;
    } else {
      r.outcome = Outcome::unproven;
    }
    // The comparison relies on Kind listing inert and deadly before gem.
    if (r.kind == gone_image() || kind_of(r.kind) < gem) {
      // Not a pickup then: name the first picture it shows as one.
      for (int64_t t = 0; t < rows; ++t)
        if (lv.timeline.kind(t, index) >= gem) {
          r.kind = lv.timeline.image(t, index);
          break;
        }
    }
    reports.push_back(r);
  }
  return reports;
}

}  // namespace nightrun::solver
