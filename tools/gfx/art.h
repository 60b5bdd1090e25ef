// Picture sources. A source holds any number of pictures, hand-drawn as
// character grids and/or described by drawing commands, in file order:
//
//   legend                 # characters -> palette entries, for the grids below
//     . = 0                # '.' is index 0: transparent
//     k = outline          # a palette name, "name+N" inside a ramp, or a number
//   end
//
//   patch star 3x3         # a small grid to stamp, tile or scatter later
//   .a.
//   aWa
//   .a.
//   end
//
//   picture gem 16x16      # one output picture, gem.bmp
//     legend ... end       # more characters, for this picture only
//     grid                 # the whole picture: exactly 16 rows of 16
//     ...
//     end
//     grid 4 2             # or a smaller grid laid over it at (4, 2)
//     ...
//     end
//     disc moon 24 24 20   # or drawing commands
//   end
//
// Grids and patches are laid over what is there: their 0 pixels leave it.
// Drawing commands and their arguments: the table in art.cpp, shown as
// "usage: ..." when a command is given the wrong number of them.
// Grid rows are taken as they stand (no comments); elsewhere '#' starts one.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "canvas.h"
#include "palette.h"

namespace nightrun::gfx {

struct Picture {
  std::string name;
  Canvas canvas;
};

// Pictures read so far, in order; a later source may copy from an earlier one.
struct ArtBook {
  std::vector<Picture> pictures;
  [[nodiscard]] const Picture* find(const std::string& name) const;
};

// Reads one picture source, appending its pictures; throws SourceError
// naming the file and line of the first problem.
void read_art(const std::string& path, const Palette& palette, ArtBook& book);

}  // namespace nightrun::gfx
