/* What a file system under one folder cannot do, preloaded into the program
 * by the walks (after the sanitizer runtimes, which then hand their own
 * calls on to these):
 * - TACTIVO_TEST_NO_LINKS_UNDER=FOLDER: as exFAT through FUSE, no flags of
 *   renameat2 (EINVAL: no swap, no rename that never replaces) and no hard
 *   links (EPERM) there;
 * - TACTIVO_TEST_FULL_UNDER=FOLDER with TACTIVO_TEST_FULL_WHILE=FILE: while
 *   FILE exists, no room for a byte more in files there (ENOSPC), as on a
 *   full disk whose freed space another program takes at once;
 * - TACTIVO_TEST_UNREADABLE_UNDER=FOLDER with TACTIVO_TEST_UNREADABLE_WHILE=FILE:
 *   while FILE exists, files there cannot be read (EIO), as on a failing disk
 *   or a network folder;
 * - TACTIVO_TEST_SLOW_FSYNC_UNDER=FOLDER: each fsync of a file there or of
 *   the folder takes 20 ms, as on a slow disk. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <time.h>
#include <unistd.h>

/* Whether `path` (relative to the folder open as `folder`, or AT_FDCWD) lies
 * in the folder named by the environment variable `variable`. */
static int under(const char* variable, int folder, const char* path)
{
    const char* root = getenv(variable);
    if (root == NULL || *root == '\0' || path == NULL)
        return 0;
    char full[PATH_MAX * 2];
    if (path[0] == '/') {
        snprintf(full, sizeof full, "%s", path);
    } else {
        char base[PATH_MAX];
        if (folder == AT_FDCWD) {
            if (getcwd(base, sizeof base) == NULL)
                return 0;
        } else {
            char link[64];
            snprintf(link, sizeof link, "/proc/self/fd/%d", folder);
            const ssize_t length = readlink(link, base, sizeof base - 1);
            if (length < 0)
                return 0;
            base[length] = '\0';
        }
        snprintf(full, sizeof full, "%s/%s", base, path);
    }
    const size_t length = strlen(root);
    return strncmp(full, root, length) == 0 && (full[length] == '/' || full[length] == '\0');
}

static int descriptorUnder(const char* variable, int descriptor)
{
    char link[64];
    char path[PATH_MAX];
    snprintf(link, sizeof link, "/proc/self/fd/%d", descriptor);
    const ssize_t length = readlink(link, path, sizeof path - 1);
    if (length <= 0 || path[0] != '/')
        return 0;
    path[length] = '\0';
    return under(variable, AT_FDCWD, path);
}

/* Whether `descriptor` is a regular file in the folder named by `folder`
 * while the file named by `marker` exists. */
static int faulty(const char* folder, const char* marker, int descriptor)
{
    const char* file = getenv(marker);
    struct stat status;
    return file != NULL && getenv(folder) != NULL && fstat(descriptor, &status) == 0 && S_ISREG(status.st_mode) &&
           access(file, F_OK) == 0 && descriptorUnder(folder, descriptor);
}

static int full(int descriptor)
{
    return faulty("TACTIVO_TEST_FULL_UNDER", "TACTIVO_TEST_FULL_WHILE", descriptor);
}

int renameat2(int fromFolder, const char* from, int toFolder, const char* to, unsigned int flags)
{
    static int (*next)(int, const char*, int, const char*, unsigned int);
    if (next == NULL)
        next = (int (*)(int, const char*, int, const char*, unsigned int))dlsym(RTLD_NEXT, "renameat2");
    if (flags != 0 && (under("TACTIVO_TEST_NO_LINKS_UNDER", fromFolder, from) ||
                       under("TACTIVO_TEST_NO_LINKS_UNDER", toFolder, to))) {
        errno = EINVAL;
        return -1;
    }
    return next(fromFolder, from, toFolder, to, flags);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    static int (*next)(int, const char*, int, const char*, int);
    if (next == NULL)
        next = (int (*)(int, const char*, int, const char*, int))dlsym(RTLD_NEXT, "linkat");
    if (under("TACTIVO_TEST_NO_LINKS_UNDER", toFolder, to)) {
        errno = EPERM;
        return -1;
    }
    return next(fromFolder, from, toFolder, to, flags);
}

int link(const char* from, const char* to)
{
    return linkat(AT_FDCWD, from, AT_FDCWD, to, 0);
}

ssize_t write(int descriptor, const void* bytes, size_t count)
{
    static ssize_t (*next)(int, const void*, size_t);
    if (next == NULL)
        next = (ssize_t(*)(int, const void*, size_t))dlsym(RTLD_NEXT, "write");
    if (count > 0 && full(descriptor)) {
        errno = ENOSPC;
        return -1;
    }
    return next(descriptor, bytes, count);
}

ssize_t read(int descriptor, void* bytes, size_t count)
{
    static ssize_t (*next)(int, void*, size_t);
    if (next == NULL)
        next = (ssize_t(*)(int, void*, size_t))dlsym(RTLD_NEXT, "read");
    if (count > 0 && faulty("TACTIVO_TEST_UNREADABLE_UNDER", "TACTIVO_TEST_UNREADABLE_WHILE", descriptor)) {
        errno = EIO;
        return -1;
    }
    return next(descriptor, bytes, count);
}

int fsync(int descriptor)
{
    static int (*next)(int);
    if (next == NULL)
        next = (int (*)(int))dlsym(RTLD_NEXT, "fsync");
    if (descriptorUnder("TACTIVO_TEST_SLOW_FSYNC_UNDER", descriptor)) {
        const struct timespec pause = {0, 20 * 1000 * 1000};
        nanosleep(&pause, NULL);
    }
    return next(descriptor);
}
