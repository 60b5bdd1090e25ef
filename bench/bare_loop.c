/* The anchor of the game's whole-process cost: a bare Allegro program that
 * only shows a 640x480 8-bit buffer in a window and rests 30 ms per frame,
 * for FRAMES frames (argument, default 300).
 *   bench_bare_loop [FRAMES] */
#include <allegro.h>
#include <stdio.h>
#include <stdlib.h>

int main(int argc, char **argv)
{
   int frames = argc > 1 ? atoi(argv[1]) : 300;
   BITMAP *buffer;
   PALETTE palette;
   int i;

   if (install_allegro(SYSTEM_XWINDOWS, &errno, atexit) != 0) {
      fprintf(stderr, "bench_bare_loop: cannot start Allegro\n");
      return 1;
   }
   install_keyboard();
   install_timer();
   if (set_gfx_mode(GFX_AUTODETECT_WINDOWED, 640, 480, 0, 0) != 0) {
      fprintf(stderr, "bench_bare_loop: %s\n", allegro_error);
      return 1;
   }
   get_palette(palette);
   set_palette(palette);
   buffer = create_bitmap(640, 480);
   clear(buffer);
   for (i = 0; i < frames; i++) {
      blit(buffer, screen, 0, 0, 0, 0, 640, 480);
      rest(30);
   }
   return 0;
}
END_OF_MAIN()
