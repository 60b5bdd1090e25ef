/*
 * Turns a line-based text source into pictures made of palette indices and appends them to an
 * ArtBook. One cursor moves forward through the lines: the top level picks a block by its first
 * word, and legends, grids and pictures then take lines from the same cursor up to their own
 * 'end'. Inside a picture, a line opens a nested block or names a drawing command from a table,
 * whose argument count is checked before it draws. Legends, patches and copied pictures must
 * therefore come before their use. The first error ends the reading, since fail does not return.
 */
#include "art.h"

#include <cctype>
#include <cstdlib>
#include <functional>
#include <optional>

#include "source.h"

namespace nightrun::gfx {

namespace {

using Legend = std::map<char, int>;

// Applies to each side, so a declared picture has at most 4096 x 4096 = 16777216 pixels. A patch
// without WxH takes its size from its rows and is not held to this.
constexpr int max_picture_side = 4096;
constexpr int max_number = 100000;  // coordinates, sizes and counts; keeps the arithmetic far from overflow

bool valid_picture_name(const std::string& name) {
  if (name.empty()) return false;
  // The cast matters: isalnum is undefined for negative values, which a plain char can have for
  // bytes above 127.
  for (char c : name)
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_' && c != '-') return false;
  return true;
}

// Reads the source line by line; knows where it is for error messages.
class Reader {
 public:
  Reader(const SourceFile& file, const Palette& palette, ArtBook& book) : file_(file), palette_(palette), book_(book) {}

  void run() {
    while (next()) {
      const auto words = words_here();
      if (words.empty()) continue;
      // A legend at this level adds to legend_, which later patches use and later pictures start
      // from. With extra words on the line it falls through to the error.
      if (words[0] == "legend" && words.size() == 1) read_legend(legend_);
      else if (words[0] == "patch") read_patch(words);
      else if (words[0] == "picture") read_picture(words);
      else fail("expected 'legend', 'patch NAME' or 'picture NAME WxH', got '" + words[0] + "'");
    }
  }

 private:
  // One command's words, with typed access that reports on the command's line.
  class Args {
   public:
    Args(Reader& reader, std::vector<std::string> words) : reader_(reader), words_(std::move(words)) {}
    // words_[0] is the command's name, so argument i is words_[i + 1] and the name is not counted.
    // The word list must not be empty, or this would wrap around; read_picture skips blank lines
    // before building Args.
    [[nodiscard]] std::size_t size() const { return words_.size() - 1; }
    [[nodiscard]] const std::string& word(std::size_t i) const { return words_.at(i + 1); }

    int colour(std::size_t i) const { return reader_.colour(word(i)); }
    int integer(std::size_t i) const {
      int value = 0;
      if (!parse_int(word(i), value)) reader_.fail("'" + words_[0] + "': expected a number, got '" + word(i) + "'");
      if (value < -max_number || value > max_number)
        reader_.fail("'" + words_[0] + "': " + word(i) + " is outside -" + std::to_string(max_number) + ".." +
                     std::to_string(max_number));
      return value;
    }
    int count(std::size_t i) const {
      const int value = integer(i);
      if (value < 0) reader_.fail("'" + words_[0] + "': " + word(i) + " must not be negative");
      return value;
    }
    int density(std::size_t i) const {
      const int value = integer(i);
      if (value < 0 || value > 16) reader_.fail("'" + words_[0] + "': density " + word(i) + " outside 0..16");
      return value;
    }
    Point point(std::size_t i) const {
      const std::string& text = word(i);
      // A point is one word: "12,-3" gives x = 12 and y = -3. Both halves must be numbers.
      const auto comma = text.find(',');
      Point p;
      if (comma == std::string::npos || !parse_int(text.substr(0, comma), p.x) ||
          !parse_int(text.substr(comma + 1), p.y) || std::abs(p.x) > max_number || std::abs(p.y) > max_number)
        reader_.fail("'" + words_[0] + "': expected a point X,Y (each within " + std::to_string(max_number) +
                     "), got '" + text + "'");
      return p;
    }
    std::vector<Point> points(std::size_t from, std::size_t at_least) const {
      // For poly, from = 1 skips the colour and at_least = 3 asks for three points, so four
      // arguments are needed, the same as the table's low bound.
      if (size() < from + at_least)
        reader_.fail("'" + words_[0] + "' needs at least " + std::to_string(at_least) + " points X,Y");
      std::vector<Point> result;
      for (std::size_t i = from; i < size(); ++i) result.push_back(point(i));
      return result;
    }
    // The corner may be negative, so an area can start off the canvas; width and height may be
    // zero but not negative.
    Rect rect(std::size_t i) const { return {integer(i), integer(i + 1), count(i + 2), count(i + 3)}; }
    Ramp ramp(std::size_t i) const { return {colour(i), colour(i + 1)}; }
    const Canvas& patch(std::size_t i) const { return reader_.patch(word(i)); }
    [[noreturn]] void fail(const std::string& message) const { reader_.fail(message); }
    ColourSet colour_set(std::size_t i) const { return reader_.colour_set(word(i)); }
    // The optional trailing "on SET" of a recolouring; opaque pixels without it.
    ColourSet on_set(std::size_t plain_count) const {
      // Takes either exactly plain_count arguments or two more. "vshade 1 2 0 0 8 8 on" has 7,
      // which passes the table's range of 6 to 8 and is turned down here.
      if (size() == plain_count) return opaque_colours();
      if (size() != plain_count + 2 || word(plain_count) != "on")
        fail("'" + words_[0] + "': expected nothing more or 'on COLOURS' after the " + std::to_string(plain_count) +
             " arguments");
      return colour_set(plain_count + 1);
    }
    const Canvas& picture(std::size_t i) const {
      // The picture being drawn joins the book only after its 'end', so it cannot copy from
      // itself. The reference handed out points into the book, which does not grow while a command
      // draws.
      const Picture* from = reader_.book_.find(word(i));
      if (from == nullptr) fail("'" + words_[0] + "': no earlier picture named '" + word(i) + "'");
      return from->canvas;
    }
    void expect(std::size_t low, std::size_t high, const char* usage) const {
      if (size() < low || size() > high) reader_.fail(std::string("usage: ") + usage);
    }

   private:
    Reader& reader_;
    std::vector<std::string> words_;
  };

  // One row of the command table. Draw functions run after the count is known to lie in low..high;
  // a command that takes only some counts in that range must check the rest itself, as replace and
  // tile do.
  struct Command {
    const char* usage;
    std::size_t low, high;  // argument counts accepted
    std::function<void(Canvas&, const Args&)> draw;
  };

  // Stands for "no practical upper limit" in commands that take a list of points.
  static constexpr std::size_t many = 100000;

  static const std::map<std::string, Command>& commands() {
    // Built once, on the first call, and shared by every Reader, so the functions capture nothing
    // and reach the current reader through Args.
    static const std::map<std::string, Command> table = {
        {"fill", {"fill C", 1, 1, [](Canvas& c, const Args& a) { fill_rect(c, {0, 0, c.width(), c.height()}, a.colour(0)); }}},
        {"rect", {"rect C X Y W H", 5, 5, [](Canvas& c, const Args& a) { fill_rect(c, a.rect(1), a.colour(0)); }}},
        {"gradient", {"gradient C_TOP C_BOTTOM X Y W H", 6, 6,
                      [](Canvas& c, const Args& a) { vertical_ramp(c, a.rect(2), a.ramp(0), all_colours()); }}},
        {"vshade", {"vshade C_TOP C_BOTTOM X Y W H [on COLOURS]   (recolours opaque pixels, or those given)", 6, 8,
                    [](Canvas& c, const Args& a) { vertical_ramp(c, a.rect(2), a.ramp(0), a.on_set(6)); }}},
        {"shade", {"shade C_NEAR C_FAR CX CY R [on COLOURS]   (recolours by distance from CX,CY)", 5, 7,
                   [](Canvas& c, const Args& a) {
                     // Arguments are read by their place in the usage line, not in the order the
                     // drawing function takes them: colours 0 and 1, centre 2 and 3, radius 4, and
                     // the optional set from 5.
                     radial_shade(c, {a.integer(2), a.integer(3)}, a.count(4), a.ramp(0), a.on_set(5));
                   }}},
        {"halo", {"halo C CX CY R_INNER R_OUTER [DENSITY 0..16]", 5, 6,
                  [](Canvas& c, const Args& a) {
                    // Without a sixth argument the density is 16, the highest that density()
                    // accepts.
                    halo(c, a.colour(0), {a.integer(1), a.integer(2)}, a.count(3), a.count(4),
                         a.size() > 5 ? a.density(5) : 16);
                  }}},
        {"dither", {"dither C X Y W H DENSITY(0..16)", 6, 6,
                    [](Canvas& c, const Args& a) { dither_rect(c, a.rect(1), a.colour(0), a.density(5)); }}},
        {"disc", {"disc C CX CY R", 4, 4,
                  [](Canvas& c, const Args& a) { disc(c, a.colour(0), {a.integer(1), a.integer(2)}, a.count(3)); }}},
        {"ellipse", {"ellipse C CX CY RX RY", 5, 5,
                     [](Canvas& c, const Args& a) {
                       ellipse(c, a.colour(0), {a.integer(1), a.integer(2)}, a.count(3), a.count(4));
                     }}},
        {"poly", {"poly C X,Y X,Y X,Y ...", 4, many,
                  [](Canvas& c, const Args& a) { polygon(c, a.colour(0), a.points(1, 3)); }}},
        {"line", {"line C X,Y [X,Y ...]", 2, many,
                  [](Canvas& c, const Args& a) { polyline(c, a.colour(0), a.points(1, 1)); }}},
        {"hill", {"hill C X,Y X,Y ...   (X ascending)", 3, many,
                  [](Canvas& c, const Args& a) {
                    const auto points = a.points(1, 2);
                    // Equal X values pass, so a vertical step such as 10,5 10,9 is allowed, while
                    // 10,5 9,9 is refused.
                    for (std::size_t i = 1; i < points.size(); ++i)
                      if (points[i].x < points[i - 1].x) a.fail("'hill': points must go left to right");
                    hill(c, a.colour(0), points);
                  }}},
        {"stamp", {"stamp PATCH X,Y [X,Y ...]", 2, many,
                   [](Canvas& c, const Args& a) {
                     const Canvas& patch = a.patch(0);
                     for (const Point p : a.points(1, 1)) stamp(c, patch, p);
                   }}},
        {"tile", {"tile PATCH X Y W H [PX PY] [on COLOURS]   (PX,PY: where in the patch to start)", 5, 9,
                  [](Canvas& c, const Args& a) {
                    // Seven arguments can mean two things, and word 5 decides. "tile P 0 0 32 32 4
                    // 2" has a start point, so plain is 7; "tile P 0 0 32 32 on 5" has a colour
                    // set, so plain is 5. With nine, both are present. Six or eight arguments
                    // match neither form and fail in on_set.
                    const bool phased = a.size() >= 7 && a.word(5) != "on";
                    const std::size_t plain = phased ? 7 : 5;
                    const Point phase = phased ? Point{a.integer(5), a.integer(6)} : Point{};
                    // The default here is all colours, not the opaque ones on_set would give, so
                    // that an unrestricted tile also covers transparent pixels.
                    const ColourSet on = a.size() == plain ? all_colours() : a.on_set(plain);
                    tile(c, a.patch(0), a.rect(1), phase, on);
                  }}},
        {"scatter", {"scatter PATCH SEED COUNT X Y W H [on COLOURS]   (COLOURS: under the patch's centre)", 7, 9,
                     [](Canvas& c, const Args& a) {
                       // As with tile, leaving out the set means all colours. The seed is read
                       // with count(), so it is never negative when cast to unsigned.
                       const ColourSet on = a.size() == 7 ? all_colours() : a.on_set(7);
                       scatter(c, a.patch(0), static_cast<unsigned>(a.count(1)), a.count(2), a.rect(3), on);
                     }}},
        {"speckle", {"speckle C SEED COUNT X Y W H [on COLOURS]   (on opaque pixels, or those given)", 7, 9,
                     [](Canvas& c, const Args& a) {
                       // Unlike scatter, this keeps on_set's default, so speckles without a set
                       // land on opaque pixels.
                       speckle(c, a.colour(0), static_cast<unsigned>(a.count(1)), a.count(2), a.rect(3), a.on_set(7));
                     }}},
        {"edge", {"edge COLOURS C DX DY   (COLOURS: colours or ranges A..B joined by ',')", 4, 4,
                  [](Canvas& c, const Args& a) {
                    edge(c, a.colour_set(0), a.colour(1), a.integer(2), a.integer(3));
                  }}},
        {"outline", {"outline C", 1, 1, [](Canvas& c, const Args& a) { outline(c, a.colour(0)); }}},
        {"replace", {"replace FROM TO [X Y W H]", 2, 6,
                     [](Canvas& c, const Args& a) {
                       // The table lets 2 to 6 arguments through, but a partial area of 3 to 5
                       // makes no sense. Asking for zero arguments then always fails, which is how
                       // the usage line gets reported.
                       if (a.size() != 2 && a.size() != 6) a.expect(0, 0, "replace FROM TO [X Y W H]");
                       const Rect area = a.size() == 6 ? a.rect(2) : Rect{0, 0, c.width(), c.height()};
                       replace(c, a.colour(0), a.colour(1), area);
                     }}},
        {"copy", {"copy PICTURE SX SY W H DX DY", 7, 7,
                  [](Canvas& c, const Args& a) {
                    copy(c, a.picture(0), a.rect(1), {a.integer(5), a.integer(6)});
                  }}},
    };
    return table;
  }

  bool next() { return ++at_ < static_cast<int>(file_.lines.size()); }
  [[nodiscard]] int line_number() const {
    return at_ < static_cast<int>(file_.lines.size()) ? file_.lines[at_].number
                                                      : (file_.lines.empty() ? 1 : file_.lines.back().number);
  }
  [[nodiscard]] const std::string& text() const { return file_.lines[at_].text; }
  [[nodiscard]] std::vector<std::string> words_here() const { return split_words(strip_comment(text())); }
  [[noreturn]] void fail(const std::string& message) const { file_.fail(line_number(), message); }

  int colour(const std::string& word) const {
    int index = 0;
    std::string error;
    // The palette supplies the message; this adds the line it belongs to.
    if (!palette_.resolve(word, index, error)) fail(error);
    return index;
  }

  ColourSet colour_set(const std::string& list) const {
    ColourSet set(palette_size, false);
    std::size_t start = 0;
    // With "3,10..8" the first item sets 3 and the second sets 8, 9 and 10, as a range may run
    // either way. The test is <= so that a trailing comma yields one more, empty item, which goes
    // to colour() instead of being dropped unnoticed.
    while (start <= list.size()) {
      auto comma = list.find(',', start);
      if (comma == std::string::npos) comma = list.size();
      const std::string item = list.substr(start, comma - start);
      const auto dots = item.find("..");
      const int first = colour(dots == std::string::npos ? item : item.substr(0, dots));
      const int last = dots == std::string::npos ? first : colour(item.substr(dots + 2));
      for (int i = std::min(first, last); i <= std::max(first, last); ++i) set[i] = true;
      start = comma + 1;
    }
    return set;
  }

  const Canvas& patch(const std::string& name) const {
    const auto found = patches_.find(name);
    if (found == patches_.end()) fail("unknown patch '" + name + "'");
    // Stays valid while further patches are read, because a std::map does not move its elements.
    return found->second;
  }

  // Lines up to "end"; fails when the file ends first.
  template <typename Each>
  void until_end(const char* what, int opened_on, Each each) {
    // The callback may move the cursor too: a grid inside a picture reads through its own 'end',
    // and this loop goes on with the line after it.
    while (next()) {
      if (strip_comment(text()) == "end") return;
      each();
    }
    // The cursor is at the end of the file by now, so the error names the line that opened the
    // block.
    file_.fail(opened_on, std::string(what) + " is not closed with 'end'");
  }

  void read_legend(Legend& legend) {
    until_end("legend", line_number(), [&] {
      const std::string_view entry = strip_comment(text());
      if (entry.empty()) return;
      // The first character is the key whatever it is, and the rest must split into "=" and a
      // colour. "a = 5" leaves "=" and "5"; "a=5" leaves the single word "=5" and fails.
      const auto words = split_words(entry.substr(1));
      const char key = entry.front();
      if (words.size() != 2 || words[0] != "=") fail("expected 'CHAR = COLOUR' in the legend");
      if (key == ' ' || key == '\t' || key == '#') fail("'#' and blanks cannot be grid characters");
      // A repeated character takes the newer colour, which lets a picture's legend override the
      // file's.
      legend[key] = colour(words[1]);
    });
  }

  // Grid rows up to "end", checked for shape and characters.
  Canvas read_grid(const Legend& legend, std::optional<std::pair<int, int>> exact_size, const std::string& owner) {
    const int opened_on = line_number();
    std::vector<std::string> rows;
    std::vector<int> row_lines;
    until_end("grid", opened_on, [&] {
      // Rows are trimmed but keep their comments, so a '#' after a row counts as part of it and is
      // refused, since no legend can hold '#'. A row that reads "end" closes the grid, whatever
      // the legend says.
      const std::string row(trim(text()));
      if (row.empty()) fail("empty grid row (grids have no blank lines)");
      // Without a fixed size the first row sets the width for the others; with one, the next check
      // covers every row, the first included.
      if (!rows.empty() && row.size() != rows.front().size() && !exact_size)
        fail("ragged grid: row is " + std::to_string(row.size()) + " wide, the first row " +
             std::to_string(rows.front().size()));
      if (exact_size && static_cast<int>(row.size()) != exact_size->first)
        fail("row is " + std::to_string(row.size()) + " wide, " + owner + " is " + std::to_string(exact_size->first) +
             " wide");
      // Checked while the cursor is still on the row, so the error can name line and column. It
      // also means the legend.at lookups below cannot miss.
      for (std::size_t x = 0; x < row.size(); ++x)
        if (!legend.contains(row[x]))
          fail(std::string("unknown character '") + row[x] + "' in column " + std::to_string(x + 1) +
               " (not in the legend)");
      rows.push_back(row);
      row_lines.push_back(line_number());
    });
    // Must come before the canvas is built, which takes its width from the first row.
    if (rows.empty()) file_.fail(opened_on, "grid has no rows");
    if (exact_size && static_cast<int>(rows.size()) != exact_size->second)
      file_.fail(opened_on, "grid has " + std::to_string(rows.size()) + " rows, " + owner + " is " +
                                std::to_string(exact_size->second) + " high");
    Canvas canvas(static_cast<int>(rows.front().size()), static_cast<int>(rows.size()));
    for (int y = 0; y < canvas.height(); ++y)
      for (int x = 0; x < canvas.width(); ++x) canvas.set(x, y, legend.at(rows[y][x]));
    return canvas;
  }

  static bool parse_size(const std::string& word, int& width, int& height) {
    const auto cross = word.find('x');
    // Width and height may already be changed when this returns false; both callers fail at once
    // and do not use them.
    return cross != std::string::npos && parse_int(word.substr(0, cross), width) &&
           parse_int(word.substr(cross + 1), height) && width > 0 && height > 0 && width <= max_picture_side &&
           height <= max_picture_side;
  }

  void read_patch(const std::vector<std::string>& words) {
    if (words.size() < 2 || words.size() > 3) fail("usage: patch NAME [WxH]");
    const std::string& name = words[1];
    if (!valid_picture_name(name)) fail("bad patch name '" + name + "'");
    // Patches have their own names, so a patch and a picture may share one. They last for one
    // source file, whereas pictures stay in the book.
    if (patches_.contains(name)) fail("patch '" + name + "' is defined twice");
    std::optional<std::pair<int, int>> size;
    if (words.size() == 3) {
      int w = 0, h = 0;
      if (!parse_size(words[2], w, h)) fail("bad size '" + words[2] + "', expected WxH");
      size = {w, h};
    }
    // The grid becomes colour indices here, so legend lines further down do not change a finished
    // patch.
    patches_[name] = read_grid(legend_, size, "patch " + name);
  }

  void read_picture(const std::vector<std::string>& words) {
    int width = 0, height = 0;
    if (words.size() != 3) fail("usage: picture NAME WxH");
    const std::string& name = words[1];
    if (!valid_picture_name(name)) fail("bad picture name '" + name + "' (letters, digits, '_', '-')");
    // Looks through the whole book, so a name also clashes with pictures read into it earlier from
    // other files.
    if (book_.find(name) != nullptr) fail("picture '" + name + "' is defined twice");
    if (!parse_size(words[2], width, height))
      fail("bad size '" + words[2] + "', expected WxH up to " + std::to_string(max_picture_side));
    Picture picture{name, Canvas(width, height)};
    // A copy, so that legend entries given inside the picture end with it and do not reach later
    // patches or pictures.
    Legend legend = legend_;
    const std::string owner = "picture " + name + " (" + words[2] + ")";
    until_end("picture", line_number(), [&] {
      const auto command = words_here();
      if (command.empty()) return;
      if (command[0] == "legend" && command.size() == 1) return read_legend(legend);
      // Handled outside the table because a grid needs the legend and reads the lines that follow,
      // neither of which a draw function is given.
      if (command[0] == "grid") return draw_grid(picture.canvas, legend, command, owner);
      const auto found = commands().find(command[0]);
      if (found == commands().end()) fail("unknown command '" + command[0] + "'");
      const Args args(*this, command);
      // Has to run before draw, whose functions fetch their required arguments without checking
      // that they are there.
      args.expect(found->second.low, found->second.high, found->second.usage);
      found->second.draw(picture.canvas, args);
    });
    book_.pictures.push_back(std::move(picture));
  }

  void draw_grid(Canvas& canvas, const Legend& legend, const std::vector<std::string>& words, const std::string& owner) {
    if (words.size() == 1) {
      // The exact size makes a full grid match the picture row for row, so it is stamped at the
      // origin without a fit check.
      stamp(canvas, read_grid(legend, std::pair{canvas.width(), canvas.height()}, owner), {0, 0});
      return;
    }
    Point at;
    if (words.size() != 3 || !parse_int(words[1], at.x) || !parse_int(words[2], at.y))
      fail("usage: grid (the whole picture) or grid X Y (a part of it)");
    // Kept before read_grid moves the cursor to the grid's 'end', so that a bad position is
    // reported on the "grid X Y" line.
    const int opened_on = line_number();
    const Canvas part = read_grid(legend, std::nullopt, owner);
    // A part must lie wholly inside the picture and is not clipped: in a picture 16 wide, a part 8
    // wide fits at X from 0 to 8.
    if (at.x < 0 || at.y < 0 || at.x + part.width() > canvas.width() || at.y + part.height() > canvas.height())
      file_.fail(opened_on, "grid of " + std::to_string(part.width()) + "x" + std::to_string(part.height()) + " at " +
                                std::to_string(at.x) + "," + std::to_string(at.y) + " does not fit " + owner);
    stamp(canvas, part, at);
  }

  // The file, palette and book are held by reference and must outlive the reader.
  const SourceFile& file_;
  const Palette& palette_;
  ArtBook& book_;
  int at_ = -1;
  Legend legend_;
  std::map<std::string, Canvas> patches_;
};

}  // namespace

// Compares names exactly, case included, and gives null when there is none; the reader relies on
// that both to refuse duplicates and to report a bad copy source.
const Picture* ArtBook::find(const std::string& name) const {
  for (const Picture& picture : pictures)
    if (picture.name == name) return &picture;
  return nullptr;
}

void read_art(const std::string& path, const Palette& palette, ArtBook& book) {
  const SourceFile file = SourceFile::read(path);
  // Legends and patches vanish with this temporary reader. The book remains, so a later file read
  // into it can copy pictures from earlier ones, which makes the order of calls matter.
  Reader(file, palette, book).run();
}

}  // namespace nightrun::gfx
