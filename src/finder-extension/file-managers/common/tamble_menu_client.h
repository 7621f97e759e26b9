#pragma once

#include <glib.h>

G_BEGIN_DECLS

/* The file-manager plug-ins' side of the helper (tamble-finder-sync): they ask it for the menu of
 * what was clicked and hand it the chosen item. The helper alone knows which presets suit which
 * files; a plug-in only draws its answer. */

typedef enum {
    TAMBLE_MENU_HEADER,
    TAMBLE_MENU_ENTRY,
    TAMBLE_MENU_SEPARATOR,
    TAMBLE_MENU_OPEN,
    TAMBLE_MENU_SUBMENU, /* the format targets of one kind */
} TambleMenuRole;

typedef struct {
    TambleMenuRole role;
    char *title;
    char *id; /* entries only: the preset's identifier */
    gboolean enabled;
    GPtrArray *items; /* submenus only: their lines, of TambleMenuItem * */
} TambleMenuItem;

/* What was clicked: the selected items' paths, or the folder whose background was clicked. */
typedef struct {
    char **paths; /* NULL-terminated; may be empty */
    char *target; /* NULL unless the background was clicked */
} TambleSelection;

typedef struct {
    char *title;
    char *icon; /* may be NULL */
    GPtrArray *items; /* of TambleMenuItem * */
    TambleSelection *selection;
} TambleMenu;

/* How long a file manager waits for the helper's menu; a slower answer is still taken when it
 * comes (see tamble_menu_set_update_handler), up to TAMBLE_MENU_LATE_MS, when the helper is ended. */
#define TAMBLE_MENU_TIMEOUT_MS 1500
#define TAMBLE_MENU_LATE_MS 15000

TambleSelection *tamble_selection_new(const char *const *paths, const char *target);
TambleSelection *tamble_selection_copy(const TambleSelection *selection);
void tamble_selection_free(TambleSelection *selection);

/* The helper's menu for the selection, or NULL: nothing suits, nothing published, or the helper is
 * missing or fails. Answers are kept for as long as what the helper drew them from stays as it
 * was (the published presets and the menus' switch, and of the settings the interface's language
 * alone), and serve every selection of the same kinds of files; each answer brings a folder's
 * menu too, which serves a folder's background. A helper that does not answer within
 * TAMBLE_MENU_TIMEOUT_MS leaves the last menu known for such a selection, or none; its answer
 * is taken when it comes, or at the next request where no main loop runs, and the update handler
 * is called. Main thread only. */
TambleMenu *tamble_menu_request(const TambleSelection *selection);
void tamble_menu_free(TambleMenu *menu);

/* Called, on the main loop, when a late answer came in: the file manager should ask again. The
 * late answer is watched through the GLib main context; no child watch is used, so a host with a
 * SIGCHLD handler of its own (Qt's) keeps it. */
void tamble_menu_set_update_handler(void (*handler)(void));

/* Hands the selection to the helper with the chosen item (an entry's preset, or the open item);
 * does not wait for it. FALSE when the helper could not be started. */
gboolean tamble_menu_choose(const TambleSelection *selection, const char *preset_id);

/* The helper's path: $TAMBLE_FINDER_SYNC when set, else where the program installs it. */
const char *tamble_helper_path(void);

G_END_DECLS
