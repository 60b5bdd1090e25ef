#include "shell/pictures.h"

#include "shell/gamedata.h"

namespace nightrun::shell {

namespace {

constexpr int picture_depth = 8;  // the back buffer's; other pictures keep the masked draw
// Below this many pixels a run of opaque rows costs less drawn with its
// neighbours' runs than as a band of its own.
constexpr int least_copied_pixels = 256;

bool row_is_opaque(const BITMAP* picture, int y) {
  const int mask = bitmap_mask_color(const_cast<BITMAP*>(picture));
  const unsigned char* row = picture->line[y];
  for (int x = 0; x < picture->w; ++x)
    if (row[x] == mask) return false;
  return true;
}

// Rows [top, top + height) as a band: copied when `opaque`, else in runs.
bool add_band(PictureForm& form, int top, int height, bool opaque) {
  PictureBand band{top, height, nullptr};
  if (!opaque) {
    BITMAP* rows = create_sub_bitmap(form.source, 0, top, form.source->w, height);
    if (rows == nullptr) return false;
    band.runs = get_rle_sprite(rows);
    destroy_bitmap(rows);
    if (band.runs == nullptr) return false;
  }
  form.bands.push_back(band);
  return true;
}

// Cuts `source` into bands: each stretch of opaque rows big enough to be
// worth a copy, and the rows between them.
bool make_form(BITMAP* source, PictureForm& form) {
  form.source = source;
  const int w = source->w;
  int band_top = 0;  // first row not yet in a band
  int y = 0;
  while (y < source->h) {
    if (!row_is_opaque(source, y)) {
      ++y;
      continue;
    }
    int end = y;
    while (end < source->h && row_is_opaque(source, end)) ++end;
    if ((end - y) * w >= least_copied_pixels) {
      if (y > band_top && !add_band(form, band_top, y - band_top, false)) return false;
      if (!add_band(form, y, end - y, true)) return false;
      band_top = end;
    }
    y = end;
  }
  return band_top == source->h || add_band(form, band_top, source->h - band_top, false);
}

BITMAP* mirrored(const BITMAP* picture) {
  BITMAP* copy = create_bitmap_ex(picture_depth, picture->w, picture->h);
  if (copy == nullptr) return nullptr;
  for (int y = 0; y < picture->h; ++y) {
    const unsigned char* from = picture->line[y];
    unsigned char* to = copy->line[y];
    for (int x = 0; x < picture->w; ++x) to[picture->w - 1 - x] = from[x];
  }
  return copy;
}

bool make_flipped_form(const BITMAP* picture, PictureForm& form) {
  BITMAP* copy = mirrored(picture);
  if (copy == nullptr || !make_form(copy, form)) return false;
  for (const PictureBand& band : form.bands)
    if (band.runs == nullptr) return true;  // copied from: kept for good, like the datafile
  destroy_bitmap(copy);
  form.source = nullptr;
  return true;
}

}  // namespace

bool prepare_form(BITMAP* source, PictureForm& form) { return make_form(source, form); }

void release_form(PictureForm& form) {
  for (PictureBand& band : form.bands)
    if (band.runs != nullptr) destroy_rle_sprite(band.runs);
  form.bands.clear();
  form.source = nullptr;
}

bool prepare_pictures(Datafile& file, bool flipped) {
  file.pictures.assign(static_cast<std::size_t>(file.count), Picture{});
  for (int i = 0; i < file.count; ++i) {
    BITMAP* picture = file.bitmap(i);
    if (picture == nullptr || picture->w <= 0 || picture->h <= 0 || !is_memory_bitmap(picture) ||
        bitmap_color_depth(picture) != picture_depth)
      continue;
    Picture& prepared = file.pictures[static_cast<std::size_t>(i)];
    if (!make_form(picture, prepared.straight)) return false;
    if (flipped && !make_flipped_form(picture, prepared.flipped)) return false;
  }
  return true;
}

bool draw_form(BITMAP* target, const PictureForm& form, int x, int y) {
  if (form.bands.empty()) return false;
  for (const PictureBand& band : form.bands) {
    // The caller has put the picture within reach of the target, so no sum overflows.
    const int top = y + band.top;
    if (top >= target->cb || top + band.height <= target->ct) continue;  // clipped away whole
    if (band.runs != nullptr)
      draw_rle_sprite(target, band.runs, x, top);
    else
      blit(form.source, target, 0, band.top, x, top, form.source->w, band.height);
  }
  return true;
}

}  // namespace nightrun::shell
