// The pictures of a datafile prepared once, after loading, for drawing them
// fast with the same pixels as a masked draw. A picture is cut into bands of
// whole rows: a band of rows without a transparent pixel is copied with
// blit, any other band is drawn from its run-length form, which skips the
// transparent runs instead of testing each pixel. The mirror image gets
// bands of its own, made from a flipped copy.
#pragma once

#include <allegro.h>

#include <vector>

namespace nightrun::shell {

struct Datafile;

struct PictureBand {
  int top = 0;  // first row of the picture in the band
  int height = 0;
  RLE_SPRITE* runs = nullptr;  // rows with transparent pixels; nullptr: copied from the form's source
};

// One way of drawing a picture; empty (no bands) when it was not prepared.
struct PictureForm {
  BITMAP* source = nullptr;  // the picture or its mirror image
  std::vector<PictureBand> bands;  // top to bottom
};

struct Picture {
  PictureForm straight;
  PictureForm flipped;  // prepared only where the picture is drawn mirrored
};

// Prepares every 8-bit bitmap of `file` (others keep the plain masked draw),
// and their mirror images too when `flipped`. Done once at start-up: the
// forms live as long as the datafile. False when memory ran out.
bool prepare_pictures(Datafile& file, bool flipped);

// Cuts `source` (an 8-bit memory bitmap) into bands, as prepare_pictures
// does; `form` must be empty or released. False when memory ran out.
bool prepare_form(BITMAP* source, PictureForm& form);

// Frees what prepare_form made for `form` (not its source) and empties it.
void release_form(PictureForm& form);

// Draws `form` at (x, y) clipped to `target`, with the pixels draw_sprite
// gives for the picture it was made from. False when the form is empty.
bool draw_form(BITMAP* target, const PictureForm& form, int x, int y);

}  // namespace nightrun::shell
