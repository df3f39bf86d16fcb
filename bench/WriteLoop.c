/* The export benchmarks' disk floor: writes BYTES bytes to a new file PATH
 * in 256 KB blocks (32768 stereo float frames, the size of the export's own
 * writes) with one plain write loop, then closes it. With SECONDS, the
 * seconds from the open to the close go there, as the export's own are
 * timed inside its process. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static double now(void)
{
    struct timespec time;
    clock_gettime(CLOCK_MONOTONIC, &time);
    return (double)time.tv_sec + (double)time.tv_nsec * 1e-9;
}

int main(int argc, char** argv)
{
    static char block[32768 * 2 * sizeof(float)];
    if (argc != 3 && argc != 4) {
        fprintf(stderr, "usage: %s PATH BYTES [SECONDS]\n", argv[0]);
        return 2;
    }
    long long left = atoll(argv[2]);
    const double start = now();
    int descriptor = open(argv[1], O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (descriptor < 0) {
        perror(argv[1]);
        return 1;
    }
    memset(block, 0x3f, sizeof block);
    while (left > 0) {
        size_t count = left < (long long)sizeof block ? (size_t)left : sizeof block;
        ssize_t written = write(descriptor, block, count);
        if (written <= 0) {
            perror(argv[1]);
            return 1;
        }
        left -= written;
    }
    if (close(descriptor) != 0)
        return 1;
    const double seconds = now() - start;
    if (argc == 4) {
        FILE* timing = fopen(argv[3], "w");
        if (!timing || fprintf(timing, "%.9f\n", seconds) < 0 || fclose(timing) != 0)
            return 1;
    }
    return 0;
}
