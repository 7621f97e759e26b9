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
} TambleMenuRole;

typedef struct {
    TambleMenuRole role;
    char *title;
    char *id; /* entries only: the preset's identifier */
    gboolean enabled;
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

/* How long a file manager waits for the helper's menu before it shows none. */
#define TAMBLE_MENU_TIMEOUT_MS 1500

TambleSelection *tamble_selection_new(const char *const *paths, const char *target);
TambleSelection *tamble_selection_copy(const TambleSelection *selection);
void tamble_selection_free(TambleSelection *selection);

/* The helper's menu for the selection, or NULL: nothing suits, nothing published, or the helper is
 * missing, fails or does not answer within TAMBLE_MENU_TIMEOUT_MS (it is then killed). */
TambleMenu *tamble_menu_request(const TambleSelection *selection);
void tamble_menu_free(TambleMenu *menu);

/* Hands the selection to the helper with the chosen item (an entry's preset, or the open item);
 * does not wait for it. FALSE when the helper could not be started. */
gboolean tamble_menu_choose(const TambleSelection *selection, const char *preset_id);

/* The helper's path: $TAMBLE_FINDER_SYNC when set, else where the program installs it. */
const char *tamble_helper_path(void);

/* Parses the helper's answer; NULL when it is no menu. Exposed for the plug-ins' tests. */
TambleMenu *tamble_menu_parse(const char *json, gsize length);

G_END_DECLS
