/* Records what a window shows on screen, frame after frame: for each frame it holds the X server
 * (so that nothing moves meanwhile), reads where the window lies and takes that part of the screen,
 * and writes it as a PPM file when it differs from the frame before.
 *
 *     window_frames WINDOW-ID SECONDS FOLDER [ROOT-COLOUR [window]]
 *
 * The display is $DISPLAY. Each frame is FOLDER/frame-NNNN.ppm; FOLDER/frames.txt has a line per
 * frame: its number, its time in milliseconds from the start, and the window's x, y, width and height
 * on the screen. FOLDER/client holds the first resource id of this recorder's connection (hex), the
 * client by which the X server's records name it. With ROOT-COLOUR (six hex digits) the desktop
 * behind the windows is first painted in that colour, by the X server or by a compositing manager,
 * so that a part of the window nothing has painted shows it. With "window" the window's own contents
 * are read instead of the screen's: where a compositing manager draws the screen, it shows a window's
 * contents at the geometry it last heard of, a moment behind the X server's. */
#include <xcb/xcb.h>

#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

static double now_ms(void)
{
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000.0 + ts.tv_nsec / 1e6;
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: window_frames WINDOW-ID SECONDS FOLDER [ROOT-COLOUR]\n");
        return 2;
    }
    const xcb_window_t window = (xcb_window_t)strtoul(argv[1], NULL, 0);
    const double seconds = atof(argv[2]);
    const char *folder = argv[3];
    const int own_contents = argc > 5 && strcmp(argv[5], "window") == 0;
    xcb_connection_t *connection = xcb_connect(NULL, NULL);
    if (xcb_connection_has_error(connection)) {
        fprintf(stderr, "window_frames: no display\n");
        return 1;
    }
    const xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    if (screen->root_depth != 24) {
        fprintf(stderr, "window_frames: a screen of depth 24 is needed\n");
        return 1;
    }
    if (argc > 4) {
        const uint32_t pixel = (uint32_t)strtoul(argv[4], NULL, 16);
        xcb_change_window_attributes(connection, screen->root, XCB_CW_BACK_PIXEL, &pixel);
        xcb_clear_area(connection, 0, screen->root, 0, 0, 0, 0);
        /* A compositing manager paints the desktop from the picture the root's _XROOTPMAP_ID names,
         * not from the root's background: one pixel of the colour, repeated. */
        const xcb_pixmap_t tile = xcb_generate_id(connection);
        xcb_create_pixmap(connection, screen->root_depth, tile, screen->root, 1, 1);
        const xcb_gcontext_t gc = xcb_generate_id(connection);
        xcb_create_gc(connection, gc, tile, XCB_GC_FOREGROUND, &pixel);
        const xcb_rectangle_t dot = {0, 0, 1, 1};
        xcb_poly_fill_rectangle(connection, tile, gc, 1, &dot);
        static const char name[] = "_XROOTPMAP_ID";
        xcb_intern_atom_reply_t *atom =
            xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, sizeof name - 1, name), NULL);
        if (atom) {
            xcb_change_property(connection, XCB_PROP_MODE_REPLACE, screen->root, atom->atom, XCB_ATOM_PIXMAP, 32, 1,
                                &tile);
            free(atom);
        }
        xcb_flush(connection);
    }

    char path[4096];
    snprintf(path, sizeof path, "%s/client", folder);
    FILE *client = fopen(path, "w");
    if (!client) {
        perror("window_frames");
        return 1;
    }
    fprintf(client, "%x\n", xcb_get_setup(connection)->resource_id_base);
    fclose(client);
    snprintf(path, sizeof path, "%s/frames.txt", folder);
    FILE *index = fopen(path, "w");
    if (!index) {
        perror("window_frames");
        return 1;
    }
    uint8_t *last = NULL;
    size_t last_size = 0;
    int number = 0;
    const double start = now_ms();
    while (now_ms() - start < seconds * 1000.0) {
        xcb_grab_server(connection);
        xcb_get_geometry_reply_t *geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), NULL);
        xcb_translate_coordinates_reply_t *at = geometry
            ? xcb_translate_coordinates_reply(connection, xcb_translate_coordinates(connection, window, screen->root, 0, 0), NULL)
            : NULL;
        xcb_get_image_reply_t *image = NULL;
        if (geometry && at) {
            image = xcb_get_image_reply(connection,
                                        own_contents
                                            ? xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                                            geometry->width, geometry->height, ~0u)
                                            : xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root,
                                                            at->dst_x, at->dst_y, geometry->width, geometry->height, ~0u),
                                        NULL);
        }
        xcb_ungrab_server(connection);
        xcb_flush(connection);
        const double taken = now_ms() - start;
        if (!geometry || !at || !image) {
            free(geometry);
            free(at);
            free(image);
            if (!geometry)
                break; /* the window is gone */
            continue;
        }
        const int width = geometry->width;
        const int height = geometry->height;
        const uint8_t *data = xcb_get_image_data(image);
        const size_t size = (size_t)width * height * 4;
        if ((size_t)xcb_get_image_data_length(image) >= size && (size != last_size || memcmp(data, last, size) != 0)) {
            snprintf(path, sizeof path, "%s/frame-%04d.ppm", folder, number);
            FILE *out = fopen(path, "wb");
            if (out) {
                fprintf(out, "P6\n%d %d\n255\n", width, height);
                uint8_t *row = malloc((size_t)width * 3);
                for (int y = 0; y < height; ++y) {
                    const uint8_t *in = data + (size_t)y * width * 4;
                    for (int x = 0; x < width; ++x) {
                        /* BGRX in memory on a little-endian server */
                        row[x * 3] = in[x * 4 + 2];
                        row[x * 3 + 1] = in[x * 4 + 1];
                        row[x * 3 + 2] = in[x * 4];
                    }
                    fwrite(row, 1, (size_t)width * 3, out);
                }
                free(row);
                fclose(out);
                fprintf(index, "%d %.1f %d %d %d %d\n", number, taken, at->dst_x, at->dst_y, width, height);
                fflush(index);
                ++number;
            }
            free(last);
            last = malloc(size);
            memcpy(last, data, size);
            last_size = size;
        }
        free(geometry);
        free(at);
        free(image);
    }
    fclose(index);
    free(last);
    xcb_disconnect(connection);
    return 0;
}
