/* Preloaded after the sanitizer runtimes into a host built without them.
 * Such a runtime starts on the first malloc, which in a GTK host comes from
 * a library's constructor inside bindtextdomain, with gettext's lock held.
 * While starting it looks this symbol up; a failed lookup makes dlerror()
 * translate its message under the same lock, which leaves the lock broken
 * and hangs the host's next bindtextdomain. Found here, the lookup never
 * fails. Returning null means "not a name this can demangle". */
#include <stddef.h>
#include <stdint.h>

char* swift_demangle(const char* mangled, size_t length, char* output, size_t* outputLength, uint32_t flags)
{
    (void)mangled;
    (void)length;
    (void)output;
    (void)outputLength;
    (void)flags;
    return NULL;
}
