/* Preloaded into the game and the bare loop by scripts/bench. A frame is a
 * blit of a whole picture (640x480 or more) to Allegro's screen, or an
 * image the program itself (not a library) puts to a window, as the game's
 * presenting thread does; the CLOCK_MONOTONIC time of the first one and
 * the CPU time the process had used by then, both in nanoseconds, go to the
 * file BENCH_FIRST_FRAME, and once BENCH_FRAMES
 * frames are shown the next rest() ends the process with exit code 0. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

struct BITMAP;

static volatile long frames_shown;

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

static void count_frame(void)
{
   if (__atomic_add_fetch(&frames_shown, 1, __ATOMIC_SEQ_CST) == 1)
      note_first_frame();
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
   if (screen && dest == *screen && width * height >= 640 * 480)
      count_frame();
}

/* Whether the code at `address` is in a shared library (Allegro, or what
 * it calls: the icon's, the cursor's) rather than in the program itself. */
static int in_library(void *address)
{
   Dl_info info;
   return !dladdr(address, &info) || !info.dli_fname || strstr(info.dli_fname, ".so");
}

typedef struct _XDisplay Display;
typedef struct _XGC *GC;
typedef struct _XImage XImage;
typedef unsigned long Drawable;

int XShmPutImage(Display *display, Drawable d, GC gc, XImage *image, int src_x, int src_y, int dst_x, int dst_y,
                 unsigned int width, unsigned int height, int send_event)
{
   static int (*real)(Display *, Drawable, GC, XImage *, int, int, int, int, unsigned int, unsigned int, int);
   int result;

   if (!real)
      real = (int (*)(Display *, Drawable, GC, XImage *, int, int, int, int, unsigned int, unsigned int, int))dlsym(
         RTLD_NEXT, "XShmPutImage");
   result = real(display, d, gc, image, src_x, src_y, dst_x, dst_y, width, height, send_event);
   if (!in_library(__builtin_return_address(0)))
      count_frame();
   return result;
}

int XPutImage(Display *display, Drawable d, GC gc, XImage *image, int src_x, int src_y, int dst_x, int dst_y,
              unsigned int width, unsigned int height)
{
   static int (*real)(Display *, Drawable, GC, XImage *, int, int, int, int, unsigned int, unsigned int);
   int result;

   if (!real)
      real = (int (*)(Display *, Drawable, GC, XImage *, int, int, int, int, unsigned int, unsigned int))dlsym(
         RTLD_NEXT, "XPutImage");
   result = real(display, d, gc, image, src_x, src_y, dst_x, dst_y, width, height);
   if (!in_library(__builtin_return_address(0)))
      count_frame();
   return result;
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
