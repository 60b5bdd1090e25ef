// The blocks never change once the level is read, and a frame draws them
// first, so the block pass can draw them all at once: prepare_blocks paints
// every block, in table order, into a picture of the back buffer's size, on
// the transparent colour, and draw_blocks draws that picture masked (a plain
// copy where it has no transparent pixel left, as with a full-screen sky).
// Masked draws stack, so one draw of the stack gives the pixels of drawing
// each block in turn, whatever was in the buffer before. The picture stands
// for the table only while the table, the block pictures and the buffer are
// those it was made from; otherwise the blocks are drawn one by one.
#include <algorithm>
#include <cstring>

#include "level/level.h"
#include "shell/frame.h"
#include "shell/gamedata.h"
#include "shell/pictures.h"

namespace nightrun::level {

namespace {

struct Backdrop {
  BITMAP* picture = nullptr;  // kept for good once made
  shell::PictureForm form;
  // What the picture was made from.
  std::array<Block, max_blocks> blocks{};
  int count = -1;
  const DATAFILE* pictures = nullptr;
  const shell::Picture* prepared = nullptr;
  const BITMAP* target = nullptr;
};

Backdrop backdrop;

bool made_from_now() {
  const int count = blocks_in_use();
  return backdrop.count == count && backdrop.pictures == shell::blokgfx.dat &&
         backdrop.prepared == shell::blokgfx.pictures.data() && backdrop.target == shell::buffer &&
         std::memcmp(backdrop.blocks.data(), blocks.data(), sizeof(Block) * static_cast<std::size_t>(count)) == 0;
}

void paint_blocks_one_by_one(BITMAP* target) {
  for (int i = 0; i < blocks_in_use(); ++i) {
    const Block& b = blocks[i];
    shell::draw_object(target, shell::blokgfx, b.image, b.x, b.y);
  }
}

}  // namespace

void prepare_blocks() {
  shell::release_form(backdrop.form);
  backdrop.count = -1;
  BITMAP* target = shell::buffer;
  if (target == nullptr || shell::blokgfx.dat == nullptr || bitmap_color_depth(target) != 8) return;
  if (backdrop.picture != nullptr && (backdrop.picture->w != target->w || backdrop.picture->h != target->h)) {
    destroy_bitmap(backdrop.picture);
    backdrop.picture = nullptr;
  }
  if (backdrop.picture == nullptr) backdrop.picture = create_bitmap_ex(8, target->w, target->h);
  if (backdrop.picture == nullptr) return;
  clear_to_color(backdrop.picture, bitmap_mask_color(backdrop.picture));
  paint_blocks_one_by_one(backdrop.picture);
  if (!shell::prepare_form(backdrop.picture, backdrop.form)) {
    shell::release_form(backdrop.form);
    return;
  }
  const int count = blocks_in_use();
  std::copy_n(blocks.begin(), count, backdrop.blocks.begin());
  backdrop.count = count;
  backdrop.pictures = shell::blokgfx.dat;
  backdrop.prepared = shell::blokgfx.pictures.data();
  backdrop.target = target;
}

void draw_blocks() {
  if (shell::buffer == nullptr) return;
  if (made_from_now() && shell::draw_form(shell::buffer, backdrop.form, 0, 0)) return;
  paint_blocks_one_by_one(shell::buffer);
}

}  // namespace nightrun::level
