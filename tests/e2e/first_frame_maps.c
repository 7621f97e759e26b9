/* Loaded into the window with LD_PRELOAD by the start test: at its first frame on screen (its first
 * buffer swap with GL, its first picture put to the X server when Qt Quick draws in software) it
 * copies the process's memory map to the file named by TAMBLE_FIRST_FRAME_MAPS and ends the process,
 * so the test reads which libraries that frame needed. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

static void first_frame(void)
{
    const char *path = getenv("TAMBLE_FIRST_FRAME_MAPS");
    const int in = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
    const int out = path ? open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600) : -1;
    if (in >= 0 && out >= 0) {
        char buffer[65536];
        ssize_t got;
        while ((got = read(in, buffer, sizeof buffer)) > 0) {
            if (write(out, buffer, (size_t)got) != got)
                break;
        }
    }
    _exit(out >= 0 ? 0 : 1);
}

void glXSwapBuffers(void *display, unsigned long drawable)
{
    (void)display;
    (void)drawable;
    first_frame();
}

/* Neither returns: their arguments are not needed. */
void xcb_shm_put_image(void)
{
    first_frame();
}

void xcb_put_image(void)
{
    first_frame();
}
