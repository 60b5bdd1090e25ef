/* Preloaded into the game and the bare loop by scripts/bench. A frame is a
 * blit to Allegro's screen; the CLOCK_MONOTONIC time of the first one and
 * the CPU time the process had used by then, both in nanoseconds, go to the
 * file BENCH_FIRST_FRAME, and once BENCH_FRAMES
 * frames are shown the next rest() ends the process with exit code 0. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

struct BITMAP;

static long frames_shown;

static void note_first_frame(void)
{
   const char *path = getenv("BENCH_FIRST_FRAME");
   struct timespec now, used;
   FILE *out;

   clock_gettime(CLOCK_MONOTONIC, &now);
   clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used);
   if (path && (out = fopen(path, "w"))) {
      fprintf(out, "%lld %lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec,
              (long long)used.tv_sec * 1000000000LL + used.tv_nsec);
      fclose(out);
   }
}

void blit(struct BITMAP *source, struct BITMAP *dest, int source_x, int source_y, int dest_x, int dest_y,
          int width, int height)
{
   static void (*real_blit)(struct BITMAP *, struct BITMAP *, int, int, int, int, int, int);
   static struct BITMAP **screen;

   if (!real_blit) {
      real_blit = (void (*)(struct BITMAP *, struct BITMAP *, int, int, int, int, int, int))dlsym(RTLD_NEXT, "blit");
      screen = (struct BITMAP **)dlsym(RTLD_DEFAULT, "screen");
   }
   real_blit(source, dest, source_x, source_y, dest_x, dest_y, width, height);
   if (screen && dest == *screen && ++frames_shown == 1)
      note_first_frame();
}

void rest(unsigned int ms)
{
   static void (*real_rest)(unsigned int);
   static long limit = -1;

   if (!real_rest) {
      const char *frames = getenv("BENCH_FRAMES");
      real_rest = (void (*)(unsigned int))dlsym(RTLD_NEXT, "rest");
      limit = frames ? atol(frames) : -1;
   }
   if (limit > 0 && frames_shown >= limit)
      exit(0);
   real_rest(ms);
}
