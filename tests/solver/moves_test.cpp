// The solver's reductions against the game's own step: from many random
// states, every input the game takes acts as its move class does, and the
// states the search merges step to states it merges, with the same objects
// taken and the same deadly contacts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "replay/runner.h"
#include "shell/frame.h"
#include "shell/gamedata.h"
#include "shell/world.h"
#include "solver/figures.h"
#include "solver/moves.h"
#include "solver/search.h"
#include "solver/solver.h"
#include "solver/state.h"

namespace nightrun::testing {
namespace {

using solver::Figure;

const std::string night_level = std::string(NIGHTRUN_RUN_DIR) + "/" + shell::level_file;
const std::string blink_level = std::string(NIGHTRUN_SOURCE_DIR) + "/tests/solver/blink.level";
const std::string reasons_level = std::string(NIGHTRUN_SOURCE_DIR) + "/tests/solver/reasons.level";

struct After {
  Figure figure;
  std::vector<int> images;
  bool alive;
  bool operator==(const After&) const = default;
};

// One frame of the game's step from `from`, objects as loaded after `depth`
// frames; the figure after it normalized as the search keeps it.
After step_from(const solver::Level& lv, const Figure& from, int64_t depth, Input in) {
  lv.timeline.restore(depth);
  solver::set_figure(from);
  After after;
  after.alive = solver::step_frame(in);
  after.figure = solver::figure();
  solver::normalize(after.figure, lv);
  for (int i = 0; i < solver::object_count(); ++i) after.images.push_back(solver::object(i).image);
  return after;
}

Figure random_figure(std::mt19937& random, const solver::Level& lv) {
  auto pick = [&](int lo, int hi) { return lo + static_cast<int>(random() % static_cast<unsigned>(hi - lo + 1)); };
  Figure f;
  f.x = pick(-40, 680);
  f.y = pick(-120, 560);
  f.yv = static_cast<float>(2 * pick(-10, 15));
  f.walking = random() % 2 ? -1 : 0;
  f.xdir = random() % 2 ? -1 : 1;
  f.frame = pick(0, 7);
  f.framestep = random() % 2 ? -1 : 1;
  f.airborne = random() % 2 ? -1 : 0;
  f.jumplock = random() % 2 ? -1 : 0;
  f.onblock = pick(0, std::max(level::blocks_in_use() - 1, 0));
  if (random() % 6 == 0) {  // below everything, falling: lost, or about to be
    f.y = pick(440, 3000);
    f.airborne = f.jumplock = -1;
  }
  const int width = f.walking == -1 || f.airborne == -1 ? player::walking_box_width : player::standing_box_width;
  f.boxleft = f.x + player::box_inset + pick(-3, 3);
  f.boxtop = f.y + player::box_inset + pick(-3, 3);
  f.boxright = f.boxleft + width;
  f.boxbottom = f.boxtop + player::box_height;
  const Input sticks[] = {0, in_jleft, in_jright, in_jleft | in_jright};
  f.stick = sticks[random() % 4];
  (void)lv;
  return f;
}

void check_level(const std::string& path, bool joystick, int states) {
  std::string error;
  replay::begin_run(joystick);
  level::clear_level();
  ASSERT_TRUE(solver::load_level_file(path, error)) << error;
  solver::begin_search(joystick);
  solver::MoveRules rules;
  rules.joystick = joystick;
  const solver::Level lv = solver::make_level(rules);
  std::mt19937 random(joystick ? 7 : 19);
  int merged = 0, lost = 0, stepped_as = 0, keyed = 0, unread = 0, put_back = 0;
  for (int n = 0; n < states; ++n) {
    Figure raw = random_figure(random, lv);
    if (n % 4 == 1 && level::blocks_in_use() > 0) {
      // In the air just above a block's top, where a frame lands or not.
      const level::Block& b = level::blocks[random() % static_cast<unsigned>(level::blocks_in_use())];
      const int dx = static_cast<int>(random() % static_cast<unsigned>(std::max(b.w, 1))) - player::box_inset -
                     player::walking_box_width;
      const int dy = b.y - player::box_inset - player::box_height - static_cast<int>(random() % 24);
      raw.boxleft += b.x + dx - raw.x;
      raw.boxright += b.x + dx - raw.x;
      raw.boxtop += dy - raw.y;
      raw.boxbottom += dy - raw.y;
      raw.x = b.x + dx;
      raw.y = dy;
      raw.airborne = raw.jumplock = -1;
      raw.yv = static_cast<float>(random() % 20);
    }
    Figure kept = raw;
    solver::normalize(kept, lv);
    merged += !(kept == raw);
    Figure probe = raw;
    lost += solver::merge_lost(probe, lv.bounds);
    const int64_t depth = random() % 64;
    const bool can_jump = step_from(lv, raw, depth, 0).figure.jumplock != -1;
    const std::vector<Input> classes = solver::move_classes(rules, can_jump);
    for (Input in = 0; in <= every_input; ++in) {
      if (quits(in)) continue;  // Esc ends the game: never a move
      const Input rep = solver::representative(in, rules, can_jump);
      ASSERT_NE(std::find(classes.begin(), classes.end(), rep), classes.end()) << in;
      const After game = step_from(lv, raw, depth, in);
      const After search = step_from(lv, kept, depth, rep);
      if (!game.alive) {
        // A deadly contact ends the frame before the player moves.
        ASSERT_FALSE(search.alive) << "state " << n << " input " << in;
        ASSERT_EQ(game.images, search.images) << "state " << n << " input " << in;
        continue;
      }
      ASSERT_EQ(game, search) << "state " << n << " input " << in << " as " << rep;
    }
    // A move the search steps as another (an earlier one) leaves the figure
    // that one leaves, with its own poll.
    const std::vector<int> as = solver::stepped_as(classes, rules);
    for (size_t m = 0; m < classes.size(); ++m) {
      if (as[m] < 0) continue;
      ++stepped_as;
      put_back += !solver::poll_only(classes[m], classes[static_cast<size_t>(as[m])]);
      ASSERT_LT(static_cast<size_t>(as[m]), m);
      const After game = step_from(lv, kept, depth, classes[m]);
      lv.timeline.restore(depth);
      solver::set_figure(kept);
      After search;
      search.alive = solver::step_frame(classes[static_cast<size_t>(as[m])]);
      search.figure = solver::figure();
      solver::finish_as(search.figure, classes[m], classes[static_cast<size_t>(as[m])]);
      solver::normalize(search.figure, lv);
      for (int i = 0; i < solver::object_count(); ++i) search.images.push_back(solver::object(i).image);
      ASSERT_EQ(game.alive, search.alive) << "state " << n << " move " << classes[m];
      if (!game.alive) continue;
      ASSERT_EQ(game, search) << "state " << n << " move " << classes[m] << " as " << classes[as[m]];
      if (!solver::poll_only(classes[m], classes[static_cast<size_t>(as[m])])) continue;
      // The graph keys it as the figure of the move stepped, kept as the
      // search keeps it, with the poll put in; a lost one is that figure.
      lv.timeline.restore(depth);
      solver::set_figure(kept);
      solver::step_frame(classes[static_cast<size_t>(as[m])]);
      Figure bare = solver::figure();
      solver::canonical(bare);
      const bool bare_lost = solver::merge_lost(bare, lv.bounds);
      solver::park_clear_box(bare, lv.reaches);
      if (bare_lost) {
        ASSERT_EQ(game.figure, bare) << "state " << n << " move " << classes[m];
        continue;
      }
      solver::FigureTable table;
      solver::FigureTable::Key derived{};
      if (!solver::FigureTable::with_poll(table.key(bare, 0), classes[m], derived)) continue;
      ++keyed;
      const solver::FigureTable::Key direct = table.key(game.figure, 0);
      ASSERT_TRUE(std::equal(direct.raw, direct.raw + solver::packed::words, derived.raw) && direct.hash == derived.hash)
          << "state " << n << " move " << classes[m];
    }
    // A poll that the frame with nothing held shows unread is read by no
    // input: every one acts as from the figure without it.
    if (kept.stick != 0) {
      lv.timeline.restore(depth);
      solver::set_figure(kept);
      if (solver::step_frame(0) && solver::poll_unread(solver::figure())) {
        ++unread;
        Figure bare = kept;
        bare.stick = 0;
        for (Input in = 0; in <= every_input; ++in) {
          if (quits(in)) continue;
          ASSERT_EQ(step_from(lv, kept, depth, in), step_from(lv, bare, depth, in)) << "state " << n << " input " << in;
        }
      }
    }
  }
  solver::end_search();
  EXPECT_GT(unread, 0) << "no state's poll went unread";
  EXPECT_GT(put_back, states) << "no move with F1 was stepped as the same move without it";
  if (joystick) {
    EXPECT_EQ(stepped_as, put_back) << "in stick mode the stick walks: only F1 is not stepped";
  } else {
    EXPECT_GT(stepped_as, states) << "no move was stepped as another";
    EXPECT_GT(keyed, states) << "no move was keyed from another's key";
  }
  EXPECT_GT(merged, states / 4) << "the states hardly need merging";
  EXPECT_GT(lost, 0) << "no lost figure was tried below " << lv.bounds.lowest;
}

TEST(SolverMoves, EveryInputActsAsItsClassFromRandomStates) {
  std::string error;
  ASSERT_TRUE(shell::start_headless(error)) << error;
  check_level(night_level, false, 120);
  check_level(night_level, true, 60);
  check_level(blink_level, false, 60);  // a gem that blinks into a wisp
  check_level(reasons_level, true, 60);
}

// What the graph keeps of the object pass, its contacts, acts as the pass
// does in every frame: from random states (many beside an object) and frames,
// the game's step with the objects as they are then kills exactly when an
// object deadly in every frame kills or one of the killers is deadly then,
// takes exactly the touched pickups that show a pickup then, and leaves the
// figure the contacts give; and every move leaves the same figure with every
// object gone.
void check_contacts(const std::string& path, int states) {
  std::string error;
  replay::begin_run(false);
  level::clear_level();
  ASSERT_TRUE(solver::load_level_file(path, error)) << error;
  solver::begin_search(false);
  const solver::Level lv = solver::make_level({});
  const solver::Deadliness deadly = solver::deadliness(lv);
  std::mt19937 random(11);
  int touched = 0, killed = 0;
  for (int n = 0; n < states; ++n) {
    Figure f = random_figure(random, lv);
    if (n % 2 == 0 && !lv.timeline.loaded.empty()) {  // beside an object
      const level::LevelObject& o = lv.timeline.loaded[random() % lv.timeline.loaded.size()];
      f.x = o.x - 8 + static_cast<int>(random() % 24);
      f.y = o.y - 30 + static_cast<int>(random() % 40);
      f.boxleft = f.x + player::box_inset;
      f.boxtop = f.y + player::box_inset;
      f.boxright = f.boxleft + player::walking_box_width;
      f.boxbottom = f.boxtop + player::box_height;
    }
    const int64_t depth = random() % 64;
    const solver::Contacts c = solver::contacts(lv, deadly, f);
    lv.timeline.restore(depth);
    solver::set_figure(f);
    const bool alive = solver::step_frame(0);
    bool dies = c.dead;
    for (uint32_t i : c.killers) dies |= lv.timeline.kind(depth + 1, static_cast<int>(i)) == solver::deadly;
    ASSERT_EQ(alive, !dies) << "state " << n << " frame " << depth + 1;
    killed += !alive;
    if (!alive) continue;
    ASSERT_EQ(solver::figure(), c.after) << "state " << n;
    for (size_t p = 0; p < lv.pickups.size(); ++p) {
      const bool taken = solver::object(lv.pickups[p]).image == solver::gone_image() &&
                         lv.timeline.kind(depth + 1, lv.pickups[p]) >= solver::gem;
      const bool shows = lv.timeline.kind(depth + 1, lv.pickups[p]) >= solver::gem;
      const bool touches = std::find(c.touched.begin(), c.touched.end(), p) != c.touched.end();
      ASSERT_EQ(taken, touches && shows) << "state " << n << " pickup " << p << " frame " << depth + 1;
      touched += taken;
    }
    for (Input in : solver::move_classes({}, true)) {
      const After game = step_from(lv, f, depth, in);
      if (!game.alive) continue;
      for (int i = 0; i < solver::object_count(); ++i) solver::set_object(i, solver::gone_image(), 0);
      solver::set_figure(f);
      solver::step_frame(in);
      Figure bare = solver::figure();
      solver::normalize(bare, lv);
      ASSERT_EQ(game.figure, bare) << "state " << n << " input " << in;
    }
  }
  solver::end_search();
  EXPECT_GT(touched, 0) << "no pickup was taken";
  EXPECT_GT(killed, 0) << "no state was killed";
}

TEST(SolverMoves, ContactsActAsTheObjectPassInEveryFrame) {
  std::string error;
  ASSERT_TRUE(shell::start_headless(error)) << error;
  check_contacts(night_level, 300);
  check_contacts(blink_level, 300);  // a gem that blinks into a wisp
  check_contacts(reasons_level, 300);
}

// The table of figures gives back every field of every figure, and one
// number for exactly the figures that are the same: those kept as the search
// keeps them, and figures out of the packed form's reach (a walking picture,
// a far box, a large block number, a half-parked box, other stick bits).
TEST(SolverMoves, FigureTableKeepsEveryField) {
  std::string error;
  ASSERT_TRUE(shell::start_headless(error)) << error;
  replay::begin_run(false);
  level::clear_level();
  ASSERT_TRUE(solver::load_level_file(night_level, error)) << error;
  const solver::Level lv = solver::make_level({});
  std::mt19937 random(5);
  solver::FigureTable table;
  std::map<std::vector<uint8_t>, uint32_t> seen;  // the figure and phase's bytes, its number
  std::vector<std::pair<Figure, uint32_t>> made;
  for (int n = 0; n < 20000; ++n) {
    if (n % 5 == 4) {  // one met before, again
      const auto& [f, phase] = made[random() % made.size()];
      const auto [id, fresh] = table.insert(f, phase);
      ASSERT_FALSE(fresh) << n;
      const solver::FigureKey back = table.at(id);
      ASSERT_EQ(std::memcmp(&back.figure, &f, sizeof f), 0) << n;
      continue;
    }
    Figure f = random_figure(random, lv);
    if (n % 2 == 0) solver::normalize(f, lv);
    switch (n % 7) {
      case 1: f.boxright = f.x + 40000; break;
      case 2: f.onblock = 70000; break;
      case 3: f.boxleft = INT_MIN; break;
      case 4: f.stick |= in_ctrl; break;
      case 5: f.walking = 1; break;
      default: break;
    }
    const auto phase = static_cast<uint32_t>(random() % 3);
    const solver::FigureKey key{f, phase};
    std::vector<uint8_t> bytes(sizeof key);
    std::memcpy(bytes.data(), &key, sizeof key);
    const auto [id, fresh] = table.insert(f, phase);
    const auto known = seen.find(bytes);
    ASSERT_EQ(fresh, known == seen.end()) << n;
    if (!fresh) {
      ASSERT_EQ(id, known->second) << n;
    }
    seen.emplace(bytes, id);
    made.emplace_back(f, phase);
    const solver::FigureKey back = table.at(id);
    ASSERT_EQ(back.phase, phase) << n;
    ASSERT_EQ(std::memcmp(&back.figure, &f, sizeof f), 0) << n;
  }
  EXPECT_EQ(table.size(), seen.size());
}

// Past the numbers its slots keep beside the hash bits, the table keeps the
// numbers alone, and every record keeps its number.
TEST(SolverMoves, InternedKeepsItsNumbersPastTheHashBits) {
  solver::Interned table(2, 5);  // hash bits beside numbers up to 30
  std::vector<uint64_t> records;
  for (uint64_t i = 0; i < 3000; ++i) {
    const uint64_t record[2] = {i * 7919 % 1000, i / 1000};
    const auto [id, fresh] = table.insert(record);
    ASSERT_TRUE(fresh) << i;
    ASSERT_EQ(id, i);
    if (i % 3 == 0) {
      const auto [again, fresh_again] = table.insert(record);
      ASSERT_FALSE(fresh_again) << i;
      ASSERT_EQ(again, id) << i;
    }
  }
  for (uint64_t i = 0; i < 3000; ++i) {
    const uint64_t record[2] = {i * 7919 % 1000, i / 1000};
    ASSERT_EQ(table.lookup(record), static_cast<int64_t>(i)) << i;
    ASSERT_TRUE(std::equal(record, record + 2, table.at(static_cast<uint32_t>(i)))) << i;
  }
  const uint64_t never[2] = {5, 9};
  EXPECT_EQ(table.lookup(never), -1);
}

TEST(SolverMoves, ClassesOfTheModes) {
  solver::MoveRules keys, stick, no_f1;
  stick.joystick = true;
  no_f1.f1 = false;
  for (const solver::MoveRules& rules : {keys, stick, no_f1}) {
    for (bool can_jump : {true, false}) {
      const std::vector<Input> classes = solver::move_classes(rules, can_jump);
      EXPECT_EQ(classes.front(), 0u);
      for (Input c : classes) {
        EXPECT_EQ(solver::representative(c, rules, can_jump), c);
        if (!rules.f1) {
          EXPECT_EQ(c & in_f1, 0u);
        }
        if (!can_jump) {
          EXPECT_EQ(c & (in_ctrl | in_jb1), 0u);
        }
        EXPECT_EQ(c & (in_pad4 | in_pad6 | in_rctrl | in_space | in_jb2 | in_esc), 0u);
      }
    }
  }
  for (const solver::MoveRules& rules : {keys, stick, no_f1}) {
    const std::vector<Input> jump = solver::move_classes(rules, true);
    EXPECT_LE(jump.size(), size_t{1} << (32 - solver::Graph::figure_bits));  // a graph edge holds the move in its top bits
    for (Input c : solver::move_classes(rules, false))
      EXPECT_NE(std::find(jump.begin(), jump.end(), c), jump.end()) << c;
  }
  // Left Ctrl with stick button 1 jumps twice in one frame: its own class.
  EXPECT_EQ(solver::representative(in_ctrl | in_jb1, keys, true), in_ctrl | in_jb1);
  EXPECT_EQ(solver::representative(in_jb1, keys, true), in_ctrl);
  EXPECT_EQ(solver::representative(in_pad4 | in_space | in_rctrl, keys, true), in_left);
}

}  // namespace
}  // namespace nightrun::testing
