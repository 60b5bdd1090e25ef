/*
 * Replays a route of one input per frame through the game's passes, packs such a route into spans
 * of equal input, and prints the spans with a comment above the one in which each pickup falls.
 * The replay works on the game's own objects and figure, so it first sets both to the start of the
 * level and leaves them changed.
 */
#include "solver/script.h"

#include <algorithm>
#include <sstream>

namespace nightrun::solver {

RouteRun run_route(const Level& lv, const std::vector<Input>& path) {
  RouteRun run;
  run.taken.assign(lv.pickups.size(), 0);
  lv.timeline.restore(0);
  set_figure(lv.start);
  for (size_t t = 0; t < path.size(); ++t) {
    // A deadly frame ends the run before its pickups are noted, so taken holds only frames the
    // figure survived.
    if (!step_frame(path[t])) {
      run.died = true;
      break;
    }
    const auto frame = static_cast<int64_t>(t) + 1;
    // An object may also vanish by its own animation, so it counts as taken only if the timeline
    // still shows it in that frame. The first input runs frame 1, which leaves 0 free for never.
    for (size_t p = 0; p < lv.pickups.size(); ++p)
      if (run.taken[p] == 0 && object(lv.pickups[p]).image == gone_image() &&
          lv.timeline.image(frame, lv.pickups[p]) != gone_image())
        run.taken[p] = frame;
  }
  run.end = figure();
  canonical(run.end);
  park_clear_box(run.end, lv.reaches);
  return run;
}

replay::Script to_script(const std::vector<Input>& path, bool joystick) {
  replay::Script script;
  script.joystick = joystick;
  // Inputs A, A, B become the spans {2, A} and {1, B}.
  for (Input held : path) {
    if (!script.spans.empty() && script.spans.back().held == held)
      ++script.spans.back().frames;
    else
      script.spans.push_back({1, held});
  }
  return script;
}

const char* kind_name(int image) {
  switch (kind_of(image)) {
    case gem: return "gem";
    case star: return "star";
    case ammunition: return "ammunition";
    default: return "pickup";
  }
}

std::string format_script(const Result& result) {
  std::ostringstream out;
  int taken = 0;
  for (const PickupReport& p : result.pickups) taken += p.outcome == Outcome::collected;
  out << "# nightrun-level solve: " << taken << " of " << result.pickups.size() << " pickups in " << result.frames
      << " frames";
  if (result.all_collected()) out << (result.shortest ? ", the shortest there is" : ", not proved the shortest");
  out << "\n# over " << result.mode << "\n";
  if (result.script.joystick) out << "joystick\n";
  std::vector<const PickupReport*> order;
  for (const PickupReport& p : result.pickups)
    if (p.outcome == Outcome::collected) order.push_back(&p);
  // Pickups of the same frame keep the order of the result.
  std::stable_sort(order.begin(), order.end(), [](auto* a, auto* b) { return a->frame < b->frame; });
  int64_t frame = 0;
  size_t next = 0;
  auto comments = [&](int64_t upto) {
    for (; next < order.size() && order[next]->frame <= upto; ++next)
      out << "# frame " << order[next]->frame << ": " << kind_name(order[next]->kind) << " " << order[next]->index
          << " at " << order[next]->x << "," << order[next]->y << "\n";
  };
  char line[replay::max_line_length];
  for (const replay::Span& span : result.script.spans) {
    // Called before the span is written, so the comment stands above it: with spans of 10 and 5
    // frames, a pickup in frame 12 is printed between them.
    comments(frame + span.frames);
    out.write(line, static_cast<std::streamsize>(replay::format_line(span.frames, span.held, line)));
    frame += span.frames;
  }
  comments(frame);
  return out.str();
}

}  // namespace nightrun::solver
