/* Loaded into a program with LD_PRELOAD by the start benchmark: at the program's first buffer swap
 * (its first frame on screen) it writes the monotonic clock and the CPU time the process used, in
 * nanoseconds, to the file named by START_PROBE_OUT and ends the process at once. With
 * START_PROBE_FRAME set, it first writes the frame being swapped to that file as a binary PPM, so the
 * benchmark can show what each program had on screen when it was stopped. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>
#include <unistd.h>

#define GL_VIEWPORT 0x0BA2
#define GL_BACK 0x0405
#define GL_RGB 0x1907
#define GL_UNSIGNED_BYTE 0x1401
#define GL_PACK_ALIGNMENT 0x0D05

/* The back buffer, which holds the frame about to be swapped, as a PPM (rows top to bottom). */
static void write_frame(const char *path)
{
    void (*getIntegerv)(unsigned, int *) = (void (*)(unsigned, int *))dlsym(RTLD_DEFAULT, "glGetIntegerv");
    void (*readBuffer)(unsigned) = (void (*)(unsigned))dlsym(RTLD_DEFAULT, "glReadBuffer");
    void (*pixelStorei)(unsigned, int) = (void (*)(unsigned, int))dlsym(RTLD_DEFAULT, "glPixelStorei");
    void (*readPixels)(int, int, int, int, unsigned, unsigned, void *) =
        (void (*)(int, int, int, int, unsigned, unsigned, void *))dlsym(RTLD_DEFAULT, "glReadPixels");
    if (!getIntegerv || !readBuffer || !pixelStorei || !readPixels)
        return;
    int viewport[4] = {0, 0, 0, 0};
    getIntegerv(GL_VIEWPORT, viewport);
    const int width = viewport[2], height = viewport[3];
    if (width <= 0 || height <= 0 || width > 16384 || height > 16384)
        return;
    unsigned char *pixels = malloc((size_t)width * (size_t)height * 3);
    if (!pixels)
        return;
    readBuffer(GL_BACK);
    pixelStorei(GL_PACK_ALIGNMENT, 1);
    readPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, pixels);
    FILE *file = fopen(path, "wb");
    if (file) {
        fprintf(file, "P6\n%d %d\n255\n", width, height);
        for (int row = height - 1; row >= 0; --row)
            fwrite(pixels + (size_t)row * (size_t)width * 3, 3, (size_t)width, file);
        fclose(file);
    }
    free(pixels);
}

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
    const char *frame = getenv("START_PROBE_FRAME");
    if (frame && *frame)
        write_frame(frame);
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
