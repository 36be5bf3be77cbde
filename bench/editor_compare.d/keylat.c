/* Key-to-pixels timing for bench/editor_compare: presses keys through XTest
 * and polls the window's pixels with XGetImage until they change.
 *
 *   keylat band WIN                     type one key, print the band (x y w h, window
 *                                       coordinates) where the typed line changed
 *   keylat keys WIN X Y W H COUNT       press COUNT keys, print each key's ms until
 *                                       more than a caret's worth of pixels changed,
 *                                       or -1 for a key that changed nothing within
 *                                       KEY_TIMEOUT_MS (a failure, counted by the caller);
 *                                       with KEYLAT_STAMPS=FILE also each key's press
 *                                       and first changed poll, CLOCK_MONOTONIC ns,
 *                                       to compare with a program's own stamps
 *   keylat ink WIN X Y W H MIN SINCE_NS TIMEOUT_MS
 *                                       wait until MIN pixels of the region differ from
 *                                       its top-left pixel's colour; print ms since
 *                                       SINCE_NS (CLOCK_REALTIME), or -1 on timeout
 *   keylat click WIN CX CY X Y W H MIN TIMEOUT_MS [SINCE_NS]
 *                                       click the window's point CX,CY and print ms
 *                                       until MIN pixels of the region differ from
 *                                       what it showed before the click and MIN
 *                                       differ from its top-left pixel's colour (text
 *                                       is drawn there, not only the page gone), or -1;
 *                                       with SINCE_NS the click waits until the
 *                                       point's surroundings are drawn (a page is up),
 *                                       is repeated each second until the region
 *                                       changes, and the ms count from SINCE_NS
 *                                       (CLOCK_REALTIME)
 *   keylat open WIN X Y W H MIN TIMEOUT_MS
 *                                       press Return (an open prompt's choice) and print
 *                                       the ms until the region shows text (MIN pixels
 *                                       changed and MIN differing from its top-left
 *                                       pixel's colour, in a third of its rows or more: a
 *                                       window presented in strips can be caught with
 *                                       only its top line drawn, and the region's
 *                                       lines are all text) and the ms until it shows colours
 *                                       (MIN changed pixels of a strong hue, as syntax
 *                                       colours are and plain text is not), -1 for either
 *                                       not seen; with KEYLAT_SHOT=FILE the first poll
 *                                       showing text is written there as a PPM image
 *   keylat pages WIN X Y W H COUNT GAP_MS
 *                                       press PageDown COUNT times, GAP_MS apart (as a
 *                                       held key repeats), polling the region all the
 *                                       while; print the pages drawn whole (each a new
 *                                       image of the region seen alike in two polls in a
 *                                       row, with text in as many rows as the first and
 *                                       every eighth of it changed, so a page caught
 *                                       half shown does not count) and
 *                                       the longest hole between two of them, ms, from
 *                                       the first press to the last page; with
 *                                       KEYLAT_TRACE set each poll on stderr
 *   keylat settle WIN X Y W H MIN SINCE_NS QUIET_MS
 *                                       wait until the region shows text (as open),
 *                                       then until it has not changed (MIN pixels) for
 *                                       QUIET_MS; print the ms since SINCE_NS
 *                                       (CLOCK_REALTIME) to the text and to its last
 *                                       change (its colours settled), -1 for no text
 *
 * XTest is reached through its one function, declared here, so only the
 * runtime library is needed. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

extern int XTestFakeKeyEvent(Display *, unsigned int, Bool, unsigned long);
extern int XTestFakeButtonEvent(Display *, unsigned int, Bool, unsigned long);
extern int XTestFakeMotionEvent(Display *, int, int, int, unsigned long);

/* A caret is at most a glyph cell; a typed glyph moves the whole line. */
#define CHANGED_MIN 120
/* A key that changes nothing for this long has failed. */
#define KEY_TIMEOUT_MS 3000

static double nowMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

static XImage *grab(Display *d, Window w, int x, int y, int wd, int ht) {
  return XGetImage(d, w, x, y, (unsigned)wd, (unsigned)ht, AllPlanes, ZPixmap);
}

static long differing(XImage *a, XImage *b) {
  long n = 0;
  for (int y = 0; y < a->height; ++y) {
    /* Rows alike byte for byte are passed over whole: polling a tall region stays quick. */
    if (a->bytes_per_line == b->bytes_per_line &&
        !memcmp(a->data + (long)y * a->bytes_per_line, b->data + (long)y * b->bytes_per_line,
                (size_t)a->bytes_per_line))
      continue;
    for (int x = 0; x < a->width; ++x)
      if (XGetPixel(a, x, y) != XGetPixel(b, x, y)) ++n;
  }
  return n;
}

/* Whether every one of `bands` horizontal bands of the two images differs
 * in at least `min` pixels: a page scrolled whole changes every line. */
static int changedEverywhere(XImage *a, XImage *b, int bands, long min) {
  for (int k = 0; k < bands; ++k) {
    const int from = a->height * k / bands, to = a->height * (k + 1) / bands;
    long n = 0;
    for (int y = from; y < to && n < min; ++y)
      for (int x = 0; x < a->width; ++x)
        if (XGetPixel(a, x, y) != XGetPixel(b, x, y)) ++n;
    if (n < min) return 0;
  }
  return 1;
}

/* Rows of the image that hold a pixel differing from its top-left pixel's
 * colour. */
static int inkedRows(XImage *img) {
  const unsigned long common = XGetPixel(img, 0, 0);
  int n = 0;
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x)
      if (XGetPixel(img, x, y) != common) {
        ++n;
        break;
      }
  return n;
}

/* Pixels of the image that differ from its top-left pixel's colour. */
static long inked(XImage *img) {
  const unsigned long common = XGetPixel(img, 0, 0);
  long n = 0;
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x)
      if (XGetPixel(img, x, y) != common) ++n;
  return n;
}

/* A pixel of a strong hue: its channels far apart (grey text, white or dark
 * backgrounds and anti-aliased grey edges are not). */
static int hued(unsigned long p) {
  const int r = (int)(p >> 16 & 255), g = (int)(p >> 8 & 255), b = (int)(p & 255);
  const int hi = r > g ? (r > b ? r : b) : (g > b ? g : b);
  const int lo = r < g ? (r < b ? r : b) : (g < b ? g : b);
  return hi - lo >= 40;
}

static void writePpm(const char *path, XImage *img) {
  FILE *f = fopen(path, "wb");
  if (!f) return;
  fprintf(f, "P6\n%d %d\n255\n", img->width, img->height);
  for (int y = 0; y < img->height; ++y)
    for (int x = 0; x < img->width; ++x) {
      const unsigned long p = XGetPixel(img, x, y);
      const unsigned char rgb[3] = {(unsigned char)(p >> 16), (unsigned char)(p >> 8), (unsigned char)p};
      fwrite(rgb, 1, 3, f);
    }
  fclose(f);
}

static void press(Display *d, KeyCode code) {
  XTestFakeKeyEvent(d, code, True, 0);
  XFlush(d);
}
static void release(Display *d, KeyCode code) {
  XTestFakeKeyEvent(d, code, False, 0);
  XFlush(d);
}

int main(int argc, char **argv) {
  if (argc < 3) return 2;
  Display *d = XOpenDisplay(NULL);
  if (!d) return 3;
  Window w = (Window)strtoul(argv[2], NULL, 0);
  XWindowAttributes wa;
  if (!XGetWindowAttributes(d, w, &wa)) return 4;
  KeyCode key = XKeysymToKeycode(d, XK_x);

  if (!strcmp(argv[1], "band")) {
    XImage *before = grab(d, w, 0, 0, wa.width, wa.height);
    press(d, key);
    release(d, key);
    usleep(800000);
    XImage *after = grab(d, w, 0, 0, wa.width, wa.height);
    /* Changed pixels per row; the band of adjacent rows with the most. */
    long *rows = calloc((size_t)wa.height, sizeof(long));
    for (int y = 0; y < wa.height; ++y)
      for (int x = 0; x < wa.width; ++x)
        if (XGetPixel(before, x, y) != XGetPixel(after, x, y)) ++rows[y];
    long best = 0;
    int bestTop = 0, bestBottom = 0;
    for (int y = 0; y < wa.height;) {
      if (!rows[y]) { ++y; continue; }
      int top = y;
      long sum = 0;
      while (y < wa.height && rows[y]) sum += rows[y++];
      if (sum > best) { best = sum; bestTop = top; bestBottom = y; }
    }
    if (!best) { printf("none\n"); return 5; }
    int left = wa.width, right = 0;
    for (int y = bestTop; y < bestBottom; ++y)
      for (int x = 0; x < wa.width; ++x)
        if (XGetPixel(before, x, y) != XGetPixel(after, x, y)) {
          if (x < left) left = x;
          if (x > right) right = x;
        }
    /* Room for the line to grow to the right as more keys are typed. */
    int width = right - left + 1 + 400;
    if (left + width > wa.width) width = wa.width - left;
    printf("%d %d %d %d\n", left, bestTop, width, bestBottom - bestTop);
    return 0;
  }

  if (!strcmp(argv[1], "keys") && argc == 8) {
    int x = atoi(argv[3]), y = atoi(argv[4]), wd = atoi(argv[5]), ht = atoi(argv[6]), count = atoi(argv[7]);
    FILE *stamps = getenv("KEYLAT_STAMPS") ? fopen(getenv("KEYLAT_STAMPS"), "a") : NULL;
    for (int i = 0; i < count; ++i) {
      XImage *base = grab(d, w, x, y, wd, ht);
      double t0 = nowMs();
      press(d, key);
      double took = -1;
      while (nowMs() - t0 < KEY_TIMEOUT_MS) {
        XImage *now = grab(d, w, x, y, wd, ht);
        long n = differing(base, now);
        XDestroyImage(now);
        if (n > CHANGED_MIN) { took = nowMs() - t0; break; }
      }
      release(d, key);
      XDestroyImage(base);
      if (stamps) fprintf(stamps, "key %.0f %.0f\n", t0 * 1e6, took < 0 ? -1.0 : (t0 + took) * 1e6);
      printf("%.2f\n", took);
      fflush(stdout);
      usleep(120000 + (unsigned)(rand() % 80000)); /* let the frame after settle */
    }
    if (stamps) fclose(stamps);
    return 0;
  }

  if (!strcmp(argv[1], "ink") && argc == 10) {
    int x = atoi(argv[3]), y = atoi(argv[4]), wd = atoi(argv[5]), ht = atoi(argv[6]);
    long min = atol(argv[7]);
    long long since = atoll(argv[8]);
    int timeout = atoi(argv[9]);
    double t0 = nowMs();
    while (nowMs() - t0 < timeout) {
      if (XGetWindowAttributes(d, w, &wa) && wa.map_state == IsViewable && x + wd <= wa.width && y + ht <= wa.height) {
        XImage *img = grab(d, w, x, y, wd, ht);
        if (img) {
          const long n = inked(img);
          XDestroyImage(img);
          if (n >= min) {
            struct timespec ts;
            clock_gettime(CLOCK_REALTIME, &ts);
            printf("%.1f\n", ((long long)ts.tv_sec * 1000000000LL + ts.tv_nsec - since) / 1e6);
            return 0;
          }
        }
      }
      usleep(2000);
    }
    printf("-1\n");
    return 0;
  }
  if (!strcmp(argv[1], "click") && (argc == 11 || argc == 12)) {
    int cx = atoi(argv[3]), cy = atoi(argv[4]);
    int x = atoi(argv[5]), y = atoi(argv[6]), wd = atoi(argv[7]), ht = atoi(argv[8]);
    long min = atol(argv[9]);
    int timeout = atoi(argv[10]);
    const long long since = argc == 12 ? atoll(argv[11]) : 0;
    if (since) {
      /* The page under the point is drawn once a patch around it shows ink. */
      const int pw = 400, ph = 120;
      int px = cx - pw / 2, py = cy - ph / 2;
      if (px < 0) px = 0;
      if (py < 0) py = 0;
      double w0 = nowMs();
      for (;;) {
        if (nowMs() - w0 > timeout) { printf("-1\n"); return 0; }
        if (XGetWindowAttributes(d, w, &wa) && wa.map_state == IsViewable && px + pw <= wa.width && py + ph <= wa.height) {
          XImage *img = grab(d, w, px, py, pw, ph);
          if (img) {
            const long n = inked(img);
            XDestroyImage(img);
            if (n >= min) break;
          }
        }
        usleep(2000);
      }
    }
    int rx = 0, ry = 0;
    Window child;
    XTranslateCoordinates(d, w, DefaultRootWindow(d), cx, cy, &rx, &ry, &child);
    XImage *base = grab(d, w, x, y, wd, ht);
    XTestFakeMotionEvent(d, -1, rx, ry, 0);
    XTestFakeButtonEvent(d, 1, True, 0);
    XTestFakeButtonEvent(d, 1, False, 0);
    XFlush(d);
    double t0 = nowMs(), clicked = t0;
    while (nowMs() - t0 < timeout) {
      /* A page drawn before the program takes clicks loses the first one:
       * clicked again each second until the region changes. */
      if (since && nowMs() - clicked > 1000) {
        XTestFakeButtonEvent(d, 1, True, 0);
        XTestFakeButtonEvent(d, 1, False, 0);
        XFlush(d);
        clicked = nowMs();
      }
      XImage *now = grab(d, w, x, y, wd, ht);
      if (now) {
        const long n = differing(base, now);
        const long ink = inked(now);
        XDestroyImage(now);
        if (n >= min && ink >= min) {
          if (since) {
            struct timespec ts;
            clock_gettime(CLOCK_REALTIME, &ts);
            printf("%.1f\n", ((long long)ts.tv_sec * 1000000000LL + ts.tv_nsec - since) / 1e6);
          } else {
            printf("%.1f\n", nowMs() - t0);
          }
          return 0;
        }
      }
      usleep(2000);
    }
    printf("-1\n");
    return 0;
  }
  if (!strcmp(argv[1], "open") && argc == 9) {
    int x = atoi(argv[3]), y = atoi(argv[4]), wd = atoi(argv[5]), ht = atoi(argv[6]);
    long min = atol(argv[7]);
    int timeout = atoi(argv[8]);
    const char *shot = getenv("KEYLAT_SHOT");
    XImage *base = grab(d, w, x, y, wd, ht);
    if (!base) return 4;
    KeyCode enter = XKeysymToKeycode(d, XK_Return);
    double t0 = nowMs(), text = -1, colour = -1;
    press(d, enter);
    release(d, enter);
    while (nowMs() - t0 < timeout && colour < 0) {
      XImage *now = grab(d, w, x, y, wd, ht);
      if (!now) continue;
      long changed = 0, hue = 0;
      for (int j = 0; j < now->height; ++j)
        for (int i = 0; i < now->width; ++i) {
          const unsigned long p = XGetPixel(now, i, j);
          if (p == XGetPixel(base, i, j)) continue;
          ++changed;
          if (hued(p)) ++hue;
        }
      const double t = nowMs() - t0;
      if (text < 0 && changed >= min && inked(now) >= min && 3 * inkedRows(now) >= now->height) {
        text = t;
        if (shot && *shot) writePpm(shot, now);
      }
      if (text >= 0 && hue >= min) colour = t;
      XDestroyImage(now);
    }
    printf("%.1f %.1f\n", text, colour);
    return 0;
  }
  if (!strcmp(argv[1], "pages") && argc == 9) {
    int x = atoi(argv[3]), y = atoi(argv[4]), wd = atoi(argv[5]), ht = atoi(argv[6]);
    const int count = atoi(argv[7]);
    const double gap = atof(argv[8]);
    KeyCode next = XKeysymToKeycode(d, XK_Next);
    XImage *page = grab(d, w, x, y, wd, ht);
    if (!page) return 4;
    const int fullRows = inkedRows(page);
    XImage *prev = NULL; /* the poll before, while it differs from the page */
    double prevAt = 0;
    int pressed = 0, pages = 0;
    double t0 = nowMs(), lastPage = t0, hole = 0;
    /* Until every key is pressed and the window has been still for a second. */
    while (pressed < count || nowMs() - lastPage < 1000) {
      const double t = nowMs();
      if (pressed < count && t >= t0 + pressed * gap) {
        press(d, next);
        release(d, next);
        ++pressed;
      }
      XImage *now = grab(d, w, x, y, wd, ht);
      if (!now) continue;
      const double at = nowMs();
      if (getenv("KEYLAT_TRACE"))
        fprintf(stderr, "%.1f pressed=%d vsPage=%ld vsPrev=%ld rows=%d/%d\n", at - t0, pressed, differing(page, now),
                prev ? differing(prev, now) : -1L, inkedRows(now), fullRows);
      if (differing(page, now) <= CHANGED_MIN) {
        XDestroyImage(now);
        if (prev) XDestroyImage(prev);
        prev = NULL;
        continue;
      }
      /* A page is whole when two polls in a row show it alike, with text in
       * as many rows as the page before the first press, and every eighth
       * of it changed from the page before (a window shown in parts can be
       * caught, even twice, with its top new and its bottom old). It counts
       * from its first poll. */
      if (prev && differing(prev, now) <= CHANGED_MIN && 10 * inkedRows(now) >= 9 * fullRows &&
          changedEverywhere(page, now, 8, 20)) {
        if (prevAt - lastPage > hole) hole = prevAt - lastPage;
        lastPage = prevAt;
        ++pages;
        XDestroyImage(page);
        XDestroyImage(prev);
        page = now;
        prev = NULL;
        continue;
      }
      if (prev) XDestroyImage(prev);
      prev = now;
      prevAt = at;
    }
    printf("%d %.1f\n", pages, hole);
    return 0;
  }
  if (!strcmp(argv[1], "settle") && argc == 10) {
    int x = atoi(argv[3]), y = atoi(argv[4]), wd = atoi(argv[5]), ht = atoi(argv[6]);
    long min = atol(argv[7]);
    long long since = atoll(argv[8]);
    int quiet = atoi(argv[9]);
    double t0 = nowMs(), text = -1, last = -1, lastAt = t0;
    XImage *shown = NULL;
    while (nowMs() - t0 < 120000 && (text < 0 || nowMs() - lastAt < quiet)) {
      if (!(XGetWindowAttributes(d, w, &wa) && wa.map_state == IsViewable && x + wd <= wa.width && y + ht <= wa.height)) {
        usleep(2000);
        continue;
      }
      XImage *img = grab(d, w, x, y, wd, ht);
      if (!img) continue;
      struct timespec ts;
      clock_gettime(CLOCK_REALTIME, &ts);
      const double t = ((long long)ts.tv_sec * 1000000000LL + ts.tv_nsec - since) / 1e6;
      if (text < 0) {
        if (inked(img) >= min && 3 * inkedRows(img) >= img->height) {
          text = last = t;
          lastAt = nowMs();
          shown = img;
          continue;
        }
      } else if (differing(shown, img) >= min) {
        last = t;
        lastAt = nowMs();
        XDestroyImage(shown);
        shown = img;
        continue;
      }
      XDestroyImage(img);
      usleep(5000);
    }
    printf("%.1f %.1f\n", text, last);
    return 0;
  }
  return 2;
}
