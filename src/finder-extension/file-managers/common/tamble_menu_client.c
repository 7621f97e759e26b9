#include "tamble_menu_client.h"

#include <json-glib/json-glib.h>

#include <errno.h>
#include <poll.h>
#include <signal.h>
#include <string.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef TAMBLE_FINDER_HELPER
#define TAMBLE_FINDER_HELPER "tamble-finder-sync"
#endif

/* A menu is a few hundred bytes; anything much larger is no answer of the helper's. */
#define MAX_ANSWER_BYTES (1024 * 1024)

const char *tamble_helper_path(void)
{
    const char *path = g_getenv("TAMBLE_FINDER_SYNC");
    return path && *path ? path : TAMBLE_FINDER_HELPER;
}

TambleSelection *tamble_selection_new(const char *const *paths, const char *target)
{
    TambleSelection *selection = g_new0(TambleSelection, 1);
    selection->paths = g_strdupv((char **)(paths ? paths : (const char *const[]){NULL}));
    selection->target = g_strdup(target);
    return selection;
}

TambleSelection *tamble_selection_copy(const TambleSelection *selection)
{
    return tamble_selection_new((const char *const *)selection->paths, selection->target);
}

void tamble_selection_free(TambleSelection *selection)
{
    if (!selection)
        return;
    g_strfreev(selection->paths);
    g_free(selection->target);
    g_free(selection);
}

static void item_free(gpointer data)
{
    TambleMenuItem *item = data;
    g_free(item->title);
    g_free(item->id);
    g_free(item);
}

void tamble_menu_free(TambleMenu *menu)
{
    if (!menu)
        return;
    g_free(menu->title);
    g_free(menu->icon);
    g_ptr_array_unref(menu->items);
    tamble_selection_free(menu->selection);
    g_free(menu);
}

static const char *member_string(JsonObject *object, const char *name)
{
    JsonNode *node = json_object_get_member(object, name);
    if (!node || !JSON_NODE_HOLDS_VALUE(node) || json_node_get_value_type(node) != G_TYPE_STRING)
        return NULL;
    return json_node_get_string(node);
}

static gboolean member_bool(JsonObject *object, const char *name)
{
    JsonNode *node = json_object_get_member(object, name);
    return node && JSON_NODE_HOLDS_VALUE(node) && json_node_get_value_type(node) == G_TYPE_BOOLEAN &&
           json_node_get_boolean(node);
}

TambleMenu *tamble_menu_parse(const char *json, gsize length)
{
    JsonParser *parser = json_parser_new();
    TambleMenu *menu = NULL;
    if (!json_parser_load_from_data(parser, json, (gssize)length, NULL))
        goto out;
    JsonNode *root = json_parser_get_root(parser);
    if (!root || !JSON_NODE_HOLDS_OBJECT(root))
        goto out;
    JsonObject *object = json_node_get_object(root);
    const char *title = member_string(object, "title");
    JsonNode *items = json_object_get_member(object, "items");
    if (!title || !items || !JSON_NODE_HOLDS_ARRAY(items))
        goto out;

    menu = g_new0(TambleMenu, 1);
    menu->title = g_strdup(title);
    menu->icon = g_strdup(member_string(object, "icon"));
    menu->items = g_ptr_array_new_with_free_func(item_free);
    JsonArray *list = json_node_get_array(items);
    for (guint i = 0; i < json_array_get_length(list); ++i) {
        JsonNode *node = json_array_get_element(list, i);
        if (!JSON_NODE_HOLDS_OBJECT(node))
            continue;
        JsonObject *line = json_node_get_object(node);
        const char *role = member_string(line, "role");
        TambleMenuItem item = {0};
        if (g_strcmp0(role, "header") == 0)
            item.role = TAMBLE_MENU_HEADER;
        else if (g_strcmp0(role, "entry") == 0)
            item.role = TAMBLE_MENU_ENTRY;
        else if (g_strcmp0(role, "separator") == 0)
            item.role = TAMBLE_MENU_SEPARATOR;
        else if (g_strcmp0(role, "open") == 0)
            item.role = TAMBLE_MENU_OPEN;
        else
            continue;
        const char *text = member_string(line, "title");
        const char *id = member_string(line, "id");
        /* An entry without its identifier could only hand the files over without a preset. */
        if (item.role == TAMBLE_MENU_ENTRY && !id)
            continue;
        TambleMenuItem *kept = g_new0(TambleMenuItem, 1);
        kept->role = item.role;
        kept->title = g_strdup(text ? text : "");
        kept->id = g_strdup(id);
        kept->enabled = member_bool(line, "enabled");
        g_ptr_array_add(menu->items, kept);
    }
    if (menu->items->len == 0) {
        tamble_menu_free(menu);
        menu = NULL;
    }
out:
    g_object_unref(parser);
    return menu;
}

static void add_selection(GPtrArray *argv, const TambleSelection *selection)
{
    if (selection->target) {
        g_ptr_array_add(argv, g_strdup("--target"));
        g_ptr_array_add(argv, g_strdup(selection->target));
    }
    g_ptr_array_add(argv, g_strdup("--"));
    for (char **path = selection->paths; path && *path; ++path)
        g_ptr_array_add(argv, g_strdup(*path));
    g_ptr_array_add(argv, NULL);
}

static gboolean has_items(const TambleSelection *selection)
{
    return (selection->paths && selection->paths[0]) || (selection->target && *selection->target);
}

/* Reads the child's answer until it closes its output or the deadline passes. */
static GByteArray *read_until(int fd, gint64 deadline, gboolean *complete)
{
    GByteArray *bytes = g_byte_array_new();
    *complete = FALSE;
    for (;;) {
        const gint64 left_ms = (deadline - g_get_monotonic_time()) / 1000;
        if (left_ms <= 0)
            break;
        struct pollfd pfd = {fd, POLLIN, 0};
        const int ready = poll(&pfd, 1, (int)left_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            break;
        guint8 buffer[4096];
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            *complete = n == 0;
            break;
        }
        if (bytes->len + (guint)n > MAX_ANSWER_BYTES)
            break;
        g_byte_array_append(bytes, buffer, (guint)n);
    }
    return bytes;
}

/* Waits for the child until the deadline; kills it when it is still running then. */
static gboolean reaped_with_success(GPid pid, gint64 deadline)
{
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) && WEXITSTATUS(status) == 0;
        if (done < 0 && errno != EINTR)
            return FALSE;
        if (g_get_monotonic_time() >= deadline)
            break;
        g_usleep(1000);
    }
    kill(pid, SIGKILL);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return FALSE;
}

TambleMenu *tamble_menu_request(const TambleSelection *selection)
{
    if (!selection || !has_items(selection))
        return NULL;
    GPtrArray *argv = g_ptr_array_new_with_free_func(g_free);
    g_ptr_array_add(argv, g_strdup(tamble_helper_path()));
    g_ptr_array_add(argv, g_strdup("menu"));
    g_ptr_array_add(argv, g_strdup("--menu-kind"));
    /* The background of a folder is the container's menu; selected items are the items' menu. */
    g_ptr_array_add(argv, g_strdup(selection->target ? "1" : "0"));
    /* The user turns the menus on and off in the program or with the helper; the plug-in follows. */
    g_ptr_array_add(argv, g_strdup("--if-enabled"));
    add_selection(argv, selection);

    const gint64 deadline = g_get_monotonic_time() + (gint64)TAMBLE_MENU_TIMEOUT_MS * 1000;
    GPid pid = 0;
    int out = -1;
    TambleMenu *menu = NULL;
    if (g_spawn_async_with_pipes(NULL, (char **)argv->pdata, NULL,
                                 G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL, NULL,
                                 NULL, &pid, NULL, &out, NULL, NULL)) {
        gboolean complete = FALSE;
        GByteArray *answer = read_until(out, deadline, &complete);
        close(out);
        const gboolean succeeded = reaped_with_success(pid, complete ? deadline : 0);
        if (complete && succeeded)
            menu = tamble_menu_parse((const char *)answer->data, answer->len);
        g_byte_array_unref(answer);
        g_spawn_close_pid(pid);
    }
    g_ptr_array_unref(argv);
    if (menu)
        menu->selection = tamble_selection_copy(selection);
    return menu;
}

gboolean tamble_menu_choose(const TambleSelection *selection, const char *preset_id)
{
    if (!selection || !has_items(selection))
        return FALSE;
    GPtrArray *argv = g_ptr_array_new_with_free_func(g_free);
    g_ptr_array_add(argv, g_strdup(tamble_helper_path()));
    if (preset_id) {
        g_ptr_array_add(argv, g_strdup("run"));
        g_ptr_array_add(argv, g_strdup("--preset"));
        g_ptr_array_add(argv, g_strdup(preset_id));
    } else {
        g_ptr_array_add(argv, g_strdup("open"));
    }
    add_selection(argv, selection);
    /* Not waited for, and reaped by GLib's intermediate child: the file manager goes on at once. */
    const gboolean started = g_spawn_async(NULL, (char **)argv->pdata, NULL,
                                           G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL | G_SPAWN_STDERR_TO_DEV_NULL,
                                           NULL, NULL, NULL, NULL);
    g_ptr_array_unref(argv);
    return started;
}
