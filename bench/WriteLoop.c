/* The export benchmarks' disk floor: writes BYTES bytes to a new file PATH
 * in 256 KB blocks (32768 stereo float frames, the size of the export's own
 * writes) with one plain write loop, then closes it. */
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

int main(int argc, char** argv)
{
    static char block[32768 * 2 * sizeof(float)];
    if (argc != 3) {
        fprintf(stderr, "usage: %s PATH BYTES\n", argv[0]);
        return 2;
    }
    long long left = atoll(argv[2]);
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
    return close(descriptor) == 0 ? 0 : 1;
}
