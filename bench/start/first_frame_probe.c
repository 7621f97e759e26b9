/* Loaded into a program with LD_PRELOAD by the start benchmark: at the
 * program's first buffer swap, or, for a window Qt Quick draws in software, its
 * first picture put to the X server (either is its first frame on screen), it
 * writes the monotonic clock and the CPU time the process used, in nanoseconds,
 * to the file named by START_PROBE_OUT and ends the process at once. With
 * START_PROBE_FRAME set, it first writes the frame being swapped to that file
 * as a binary PPM, so the benchmark can show what each program had on screen
 * when it was stopped. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdint.h>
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

/* The back buffer, which holds the frame about to be swapped, as a PPM (rows
 * top to bottom). */
static void write_frame(const char *path) {
  void (*getIntegerv)(unsigned, int *) =
      (void (*)(unsigned, int *))dlsym(RTLD_DEFAULT, "glGetIntegerv");
  void (*readBuffer)(unsigned) =
      (void (*)(unsigned))dlsym(RTLD_DEFAULT, "glReadBuffer");
  void (*pixelStorei)(unsigned, int) =
      (void (*)(unsigned, int))dlsym(RTLD_DEFAULT, "glPixelStorei");
  void (*readPixels)(int, int, int, int, unsigned, unsigned, void *) =
      (void (*)(int, int, int, int, unsigned, unsigned, void *))dlsym(
          RTLD_DEFAULT, "glReadPixels");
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

/* A window drawn in software: the picture just put to the X window, read back
 * from the server. */
struct put_picture {
  void *connection;
  uint32_t window;
  int width, height;
};

typedef struct {
  unsigned int sequence;
} xcb_cookie;

/* The window part, and with it the X libraries, is loaded into a scope of its
 * own, out of reach of RTLD_NEXT and RTLD_DEFAULT: a function of theirs is
 * looked up in its library, already loaded. */
static void *xcb_function(const char *library, const char *name) {
  void *function = dlsym(RTLD_NEXT, name);
  if (function)
    return function;
  void *loaded = dlopen(library, RTLD_LAZY | RTLD_NOLOAD);
  return loaded ? dlsym(loaded, name) : NULL;
}

static void write_put_frame(const char *path, const struct put_picture *put) {
  int (*flush)(void *) =
      (int (*)(void *))xcb_function("libxcb.so.1", "xcb_flush");
  xcb_cookie (*getImage)(void *, uint8_t, uint32_t, int16_t, int16_t, uint16_t,
                         uint16_t, uint32_t) =
      (xcb_cookie(*)(void *, uint8_t, uint32_t, int16_t, int16_t, uint16_t,
                     uint16_t, uint32_t))xcb_function("libxcb.so.1",
                                                      "xcb_get_image");
  void *(*imageReply)(void *, xcb_cookie, void **) =
      (void *(*)(void *, xcb_cookie, void **))xcb_function(
          "libxcb.so.1", "xcb_get_image_reply");
  uint8_t *(*imageData)(const void *) = (uint8_t * (*)(const void *))
      xcb_function("libxcb.so.1", "xcb_get_image_data");
  int (*imageLength)(const void *) = (int (*)(const void *))xcb_function(
      "libxcb.so.1", "xcb_get_image_data_length");
  if (!flush || !getImage || !imageReply || !imageData || !imageLength ||
      put->width <= 0 || put->height <= 0)
    return;
  flush(put->connection);
  /* ZPixmap, all planes: 32 bits a pixel, blue first, for the 24-bit visuals
   * Xvfb gives. */
  void *reply = imageReply(put->connection,
                           getImage(put->connection, 2, put->window, 0, 0,
                                    (uint16_t)put->width, (uint16_t)put->height,
                                    0xffffffffu),
                           NULL);
  if (!reply)
    return;
  const uint8_t *pixels = imageData(reply);
  if (imageLength(reply) >= put->width * put->height * 4) {
    FILE *file = fopen(path, "wb");
    if (file) {
      fprintf(file, "P6\n%d %d\n255\n", put->width, put->height);
      for (int i = 0; i < put->width * put->height; ++i) {
        const uint8_t rgb[3] = {pixels[i * 4 + 2], pixels[i * 4 + 1],
                                pixels[i * 4]};
        fwrite(rgb, 1, 3, file);
      }
      fclose(file);
    }
  }
  free(reply);
}

static void first_frame(const struct put_picture *put) {
  struct timespec now, cpu;
  clock_gettime(CLOCK_MONOTONIC, &now);
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &cpu);
  const char *out = getenv("START_PROBE_OUT");
  if (out) {
    char line[64];
    const int length =
        snprintf(line, sizeof line, "%lld %lld\n",
                 (long long)now.tv_sec * 1000000000LL + now.tv_nsec,
                 (long long)cpu.tv_sec * 1000000000LL + cpu.tv_nsec);
    const int fd = open(out, O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
      if (write(fd, line, (size_t)length) != length) {
      }
      close(fd);
    }
  }
  const char *frame = getenv("START_PROBE_FRAME");
  if (frame && *frame) {
    if (put)
      write_put_frame(frame, put);
    else
      write_frame(frame);
  }
  _exit(0);
}

void glXSwapBuffers(void *display, unsigned long drawable) {
  (void)display;
  (void)drawable;
  first_frame(NULL);
}

unsigned int eglSwapBuffers(void *display, void *surface) {
  (void)display;
  (void)surface;
  first_frame(NULL);
  return 1;
}

/* Qt's X11 backing store puts a software window's picture with shared memory
 * where it can, and with a plain put where it cannot: the first call of either
 * is the first frame. */
xcb_cookie xcb_shm_put_image(void *connection, uint32_t drawable, uint32_t gc,
                             uint16_t totalWidth, uint16_t totalHeight,
                             uint16_t sourceX, uint16_t sourceY, uint16_t width,
                             uint16_t height, int16_t x, int16_t y,
                             uint8_t depth, uint8_t format, uint8_t sendEvent,
                             uint32_t segment, uint32_t offset) {
  xcb_cookie (*put)(void *, uint32_t, uint32_t, uint16_t, uint16_t, uint16_t,
                    uint16_t, uint16_t, uint16_t, int16_t, int16_t, uint8_t,
                    uint8_t, uint8_t, uint32_t, uint32_t) =
      (xcb_cookie(*)(void *, uint32_t, uint32_t, uint16_t, uint16_t, uint16_t,
                     uint16_t, uint16_t, uint16_t, int16_t, int16_t, uint8_t,
                     uint8_t, uint8_t, uint32_t,
                     uint32_t))xcb_function("libxcb-shm.so.0",
                                            "xcb_shm_put_image");
  const xcb_cookie cookie =
      put(connection, drawable, gc, totalWidth, totalHeight, sourceX, sourceY,
          width, height, x, y, depth, format, sendEvent, segment, offset);
  const struct put_picture shown = {connection, drawable, x + width,
                                    y + height};
  first_frame(&shown);
  return cookie;
}

xcb_cookie xcb_put_image(void *connection, uint8_t format, uint32_t drawable,
                         uint32_t gc, uint16_t width, uint16_t height,
                         int16_t x, int16_t y, uint8_t leftPad, uint8_t depth,
                         uint32_t length, const uint8_t *data) {
  xcb_cookie (*put)(void *, uint8_t, uint32_t, uint32_t, uint16_t, uint16_t,
                    int16_t, int16_t, uint8_t, uint8_t, uint32_t,
                    const uint8_t *) =
      (xcb_cookie(*)(void *, uint8_t, uint32_t, uint32_t, uint16_t, uint16_t,
                     int16_t, int16_t, uint8_t, uint8_t, uint32_t,
                     const uint8_t *))xcb_function("libxcb.so.1",
                                                   "xcb_put_image");
  const xcb_cookie cookie = put(connection, format, drawable, gc, width, height,
                                x, y, leftPad, depth, length, data);
  const struct put_picture shown = {connection, drawable, x + width,
                                    y + height};
  first_frame(&shown);
  return cookie;
}
