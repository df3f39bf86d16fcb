/* A player's steady taps on one key: COUNT presses, INTERVAL milliseconds
 * apart from the first, or fewer when STOP_FILE comes to exist. Each is due at
 * a time fixed from the start, so a late wake-up moves that tap alone and not
 * the ones after it (xdotool's delay adds each lateness to every later key).
 *
 * Prints, one line each as the display server reports it, the stamp (in the
 * server's milliseconds) the server gave each press: what a program that
 * times taps by their events sees, however late this process or the server
 * ran.
 *
 * usage: steady_taps KEYSYM COUNT INTERVAL [STOP_FILE] */
#include <X11/Xlib.h>
#include <X11/extensions/XInput2.h>
#include <X11/extensions/XTest.h>

#include <errno.h>
#include <poll.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

static void add_milliseconds(struct timespec* at, long milliseconds)
{
    at->tv_sec += milliseconds / 1000;
    at->tv_nsec += (milliseconds % 1000) * 1000000L;
    if (at->tv_nsec >= 1000000000L) {
        at->tv_sec += 1;
        at->tv_nsec -= 1000000000L;
    }
}

/* The stamps of the presses of that key the server has reported so far. */
static long report_stamps(Display* display, int opcode, KeyCode key)
{
    long reported = 0;
    while (XPending(display)) {
        XEvent event;
        XNextEvent(display, &event);
        XGenericEventCookie* cookie = &event.xcookie;
        if (cookie->type != GenericEvent || cookie->extension != opcode || !XGetEventData(display, cookie))
            continue;
        if (cookie->evtype == XI_RawKeyPress) {
            const XIRawEvent* raw = cookie->data;
            if (raw->detail == key) {
                printf("%lu\n", (unsigned long)raw->time);
                ++reported;
            }
        }
        XFreeEventData(display, cookie);
    }
    fflush(stdout);
    return reported;
}

/* Waits for the server to say something, until the time given; false when
 * that time came first. */
static int wait_for_report(Display* display, const struct timespec* until)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    const long left = (until->tv_sec - now.tv_sec) * 1000L + (until->tv_nsec - now.tv_nsec) / 1000000L;
    if (left <= 0)
        return 0;
    struct pollfd connection = {.fd = ConnectionNumber(display), .events = POLLIN};
    return poll(&connection, 1, (int)left) > 0;
}

int main(int argc, char** argv)
{
    if (argc != 4 && argc != 5) {
        fprintf(stderr, "usage: %s KEYSYM COUNT INTERVAL [STOP_FILE]\n", argv[0]);
        return 2;
    }
    const KeySym symbol = XStringToKeysym(argv[1]);
    const long count = strtol(argv[2], NULL, 10);
    const long interval = strtol(argv[3], NULL, 10);
    const char* stop = argc == 5 ? argv[4] : NULL;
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
    int event, error, major, minor, opcode;
    if (key == 0 || !XTestQueryExtension(display, &event, &error, &major, &minor)) {
        fprintf(stderr, "%s: the display cannot press %s\n", argv[0], argv[1]);
        return 1;
    }
    int xi_major = 2, xi_minor = 0;
    if (!XQueryExtension(display, "XInputExtension", &opcode, &event, &error) ||
        XIQueryVersion(display, &xi_major, &xi_minor) != Success) {
        fprintf(stderr, "%s: the display reports no raw key events\n", argv[0]);
        return 1;
    }
    unsigned char bits[XIMaskLen(XI_LASTEVENT)] = {0};
    XISetMask(bits, XI_RawKeyPress);
    XIEventMask mask = {.deviceid = XIAllMasterDevices, .mask_len = sizeof bits, .mask = bits};
    XISelectEvents(display, DefaultRootWindow(display), &mask, 1);
    XSync(display, False);
    const struct sched_param priority = {.sched_priority = 10};
    if (sched_setscheduler(0, SCHED_FIFO, &priority) != 0)
        fprintf(stderr, "%s: taps at ordinary priority (%s)\n", argv[0], errno == EPERM ? "not allowed" : "refused");

    struct timespec due;
    clock_gettime(CLOCK_MONOTONIC, &due);
    long sent = 0, reported = 0;
    for (; sent < count; ++sent) {
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, NULL) == EINTR) {
        }
        if (stop && access(stop, F_OK) == 0)
            break;
        XTestFakeKeyEvent(display, key, True, CurrentTime);
        XTestFakeKeyEvent(display, key, False, CurrentTime);
        XFlush(display);
        add_milliseconds(&due, interval);
        /* Each stamp is printed as soon as the server reports it, not at the
         * next tap: a script follows the taps by them. */
        reported += report_stamps(display, opcode, key);
        while (reported <= sent && wait_for_report(display, &due))
            reported += report_stamps(display, opcode, key);
    }
    /* The server may report the last presses after it answered the requests
     * that made them. */
    struct timespec end;
    clock_gettime(CLOCK_MONOTONIC, &end);
    add_milliseconds(&end, 10000);
    while (reported < sent && wait_for_report(display, &end))
        reported += report_stamps(display, opcode, key);
    XCloseDisplay(display);
    if (reported != sent) {
        fprintf(stderr, "%s: %ld presses sent, %ld reported\n", argv[0], sent, reported);
        return 1;
    }
    return 0;
}
