/* A player's steady taps on one key: COUNT presses, INTERVAL milliseconds
 * apart from the first. Each is due at a time fixed from the start, so a late
 * wake-up moves that tap alone and not the ones after it (xdotool's delay
 * adds each lateness to every later key), and it runs at real-time priority
 * where the system allows, as a hand is not slowed by a busy machine.
 *
 * usage: steady_taps KEYSYM COUNT INTERVAL */
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include <errno.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static void add_milliseconds(struct timespec* at, long milliseconds)
{
    at->tv_sec += milliseconds / 1000;
    at->tv_nsec += (milliseconds % 1000) * 1000000L;
    if (at->tv_nsec >= 1000000000L) {
        at->tv_sec += 1;
        at->tv_nsec -= 1000000000L;
    }
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s KEYSYM COUNT INTERVAL\n", argv[0]);
        return 2;
    }
    const KeySym symbol = XStringToKeysym(argv[1]);
    const long count = strtol(argv[2], NULL, 10);
    const long interval = strtol(argv[3], NULL, 10);
    if (symbol == NoSymbol || count < 1 || interval < 1) {
        fprintf(stderr, "%s: no key %s, or no taps\n", argv[0], argv[1]);
        return 2;
    }
    Display* display = XOpenDisplay(NULL);
    if (!display) {
        fprintf(stderr, "%s: no display\n", argv[0]);
        return 1;
    }
    const KeyCode key = XKeysymToKeycode(display, symbol);
    int event, error, major, minor;
    if (key == 0 || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        fprintf(stderr, "%s: the display cannot press %s\n", argv[0], argv[1]);
        return 1;
    }
    const struct sched_param priority = {.sched_priority = 10};
    if (sched_setscheduler(0, SCHED_FIFO, &priority) != 0)
        fprintf(stderr, "%s: taps at ordinary priority (%s)\n", argv[0], errno == EPERM ? "not allowed" : "refused");

    struct timespec due;
    clock_gettime(CLOCK_MONOTONIC, &due);
    for (long tap = 0; tap < count; ++tap) {
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, NULL) == EINTR) {
        }
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        XFlush(display);
        add_milliseconds(&due, interval);
    }
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}
