/* How long a window's event pump goes unanswered, seen from outside the
 * process: sends the window a _NET_WM_PING every INTERVAL_MS (a window
 * manager's liveness check, which SDL answers from its event pump, so a
 * long frame holds the answer back) and times each answer.
 *
 *   ping_probe WIN SECONDS [INTERVAL_MS]
 *
 * Prints one line: pings sent, answered, the longest wait for an answer
 * (a ping still unanswered at the end counts until then), the waits over
 * 50 and over 100 ms, and the longest wait's start (ms from the probe's
 * start). Waits overlap (a 100 ms stall holds ten pings), so the counts
 * are of stalls: runs of pings answered together count once, by their
 * first (longest) wait; each such stall is listed as "LENGTH ms at START"
 * (ms from the probe's start). Needs no window manager: the answers go to the
 * root window, whose structure events the probe selects. */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double nowMs(void) {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (double)ts.tv_sec * 1e3 + (double)ts.tv_nsec / 1e6;
}

int main(int argc, char **argv) {
  if (argc < 3) {
    fprintf(stderr, "usage: ping_probe WIN SECONDS [INTERVAL_MS]\n");
    return 2;
  }
  const Window win = (Window)strtoul(argv[1], NULL, 0);
  const double seconds = atof(argv[2]);
  const double interval = argc > 3 ? atof(argv[3]) : 10.0;
  Display *dpy = XOpenDisplay(NULL);
  if (!dpy) {
    fprintf(stderr, "ping_probe: no display\n");
    return 1;
  }
  const Window root = DefaultRootWindow(dpy);
  const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
  const Atom ping = XInternAtom(dpy, "_NET_WM_PING", False);
  XSelectInput(dpy, root, SubstructureNotifyMask);

  const size_t cap = (size_t)(seconds * 1000.0 / interval) + 16;
  double *sent = calloc(cap, sizeof(double));
  double *waited = calloc(cap, sizeof(double));
  if (!sent || !waited) return 1;
  size_t n_sent = 0, n_answered = 0;
  const double start = nowMs(), end = start + seconds * 1000.0;
  double next = start;
  for (;;) {
    double now = nowMs();
    if (now >= end) break;
    if (now >= next && n_sent < cap) {
      XEvent ev;
      memset(&ev, 0, sizeof ev);
      ev.xclient.type = ClientMessage;
      ev.xclient.window = win;
      ev.xclient.message_type = protocols;
      ev.xclient.format = 32;
      ev.xclient.data.l[0] = (long)ping;
      ev.xclient.data.l[1] = (long)(n_sent + 1); /* the ping's number stands for its time */
      ev.xclient.data.l[2] = (long)win;
      XSendEvent(dpy, win, False, NoEventMask, &ev);
      XFlush(dpy);
      sent[n_sent] = now;
      waited[n_sent] = -1.0;
      ++n_sent;
      next += interval;
      if (next < now) next = now + interval;
    }
    while (XPending(dpy)) {
      XEvent ev;
      XNextEvent(dpy, &ev);
      if (ev.type != ClientMessage || (Atom)ev.xclient.data.l[0] != ping) continue;
      const long k = ev.xclient.data.l[1];
      if (k < 1 || (size_t)k > n_sent || waited[k - 1] >= 0.0) continue;
      waited[k - 1] = nowMs() - sent[k - 1];
      ++n_answered;
    }
    struct timespec pause = {0, 500000}; /* 0.5 ms */
    nanosleep(&pause, NULL);
  }
  const double stop = nowMs();
  double longest = 0.0, longest_at = 0.0;
  int over50 = 0, over100 = 0;
  double stall_until = -1.0; /* the end of the stall the last counted ping opened */
  double stalls[32][2];      /* each stall over 50 ms: its start (ms from the probe's start), its length */
  size_t n_stalls = 0;
  for (size_t i = 0; i < n_sent; ++i) {
    const double w = waited[i] >= 0.0 ? waited[i] : stop - sent[i];
    if (w > longest) {
      longest = w;
      longest_at = sent[i] - start;
    }
    if (sent[i] < stall_until) continue; /* inside a stall already counted */
    if (w > 50.0) {
      ++over50;
      if (w > 100.0) ++over100;
      stall_until = sent[i] + w;
      if (n_stalls < sizeof stalls / sizeof stalls[0]) {
        stalls[n_stalls][0] = sent[i] - start;
        stalls[n_stalls][1] = w;
        ++n_stalls;
      }
    }
  }
  printf("sent %zu answered %zu longest %.1f ms at %.0f ms, stalls over 50 ms %d, over 100 ms %d", n_sent,
         n_answered, longest, longest_at, over50, over100);
  for (size_t i = 0; i < n_stalls; ++i) printf("%s%.0f ms at %.0f", i ? ", " : " (", stalls[i][1], stalls[i][0]);
  printf("%s\n", n_stalls ? ")" : "");
  return 0;
}
