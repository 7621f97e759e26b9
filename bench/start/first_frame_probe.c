/* Loaded into a program with LD_PRELOAD by the start benchmark: at the program's first buffer swap
 * (its first frame on screen) it writes the monotonic clock and the CPU time the process used, in
 * nanoseconds, to the file named by START_PROBE_OUT and ends the process at once. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

static void first_frame(void)
{
    struct timespec now, cpu;
    clock_gettime(CLOCK_MONOTONIC, &now);
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
    const char *out = getenv("START_PROBE_OUT");
    if (out) {
        char line[64];
        const int length = snprintf(line, sizeof line, "%lld %lld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec,
                                    (long long)cpu.tv_sec * 1000000000LL + cpu.tv_nsec);
        const int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd >= 0) {
            if (write(fd, line, (size_t)length) != length) {
            }
            close(fd);
        }
    }
    _exit(0);
}

void glXSwapBuffers(void *display, unsigned long drawable)
{
    (void)display;
    (void)drawable;
    first_frame();
}

unsigned int eglSwapBuffers(void *display, void *surface)
{
    (void)display;
    (void)surface;
    first_frame();
    return 1;
}
