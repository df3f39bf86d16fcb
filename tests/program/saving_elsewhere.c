/* Another program saving a file over and over on a file system that cannot
 * swap: each save takes the file aside for 10 ms and puts the same bytes
 * back, every 30 ms, for as long as a marker file exists.
 *
 * usage: saving_elsewhere FILE ASIDE MARKER */
#include <errno.h>
#include <stdio.h>
#include <time.h>
#include <unistd.h>

static void pause_for(long milliseconds)
{
    const struct timespec span = {0, milliseconds * 1000 * 1000};
    nanosleep(&span, NULL);
}

int main(int argc, char** argv)
{
    if (argc != 4) {
        fprintf(stderr, "usage: %s FILE ASIDE MARKER\n", argv[0]);
        return 2;
    }
    while (access(argv[3], F_OK) == 0) {
        /* Nothing to take aside while a save of the program's own has it. */
        if (rename(argv[1], argv[2]) != 0) {
            if (errno != ENOENT) {
                perror(argv[1]);
                return 1;
            }
            pause_for(1);
            continue;
        }
        pause_for(10);
        if (rename(argv[2], argv[1]) != 0) {
            perror(argv[2]);
            return 1;
        }
        pause_for(20);
    }
    return 0;
}
