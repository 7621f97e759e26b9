#include "tamble_menu_client.h"

#include <json-glib/json-glib.h>

#include <glib-unix.h>

#include <errno.h>
#include <stdint.h>
#include <sys/stat.h>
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

static TambleMenu *menu_copy(const TambleMenu *menu, const TambleSelection *selection)
{
    TambleMenu *copy = g_new0(TambleMenu, 1);
    copy->title = g_strdup(menu->title);
    copy->icon = g_strdup(menu->icon);
    copy->items = g_ptr_array_new_full(menu->items->len, item_free);
    for (guint i = 0; i < menu->items->len; ++i) {
        const TambleMenuItem *item = g_ptr_array_index(menu->items, i);
        TambleMenuItem *kept = g_new0(TambleMenuItem, 1);
        *kept = *item;
        kept->title = g_strdup(item->title);
        kept->id = g_strdup(item->id);
        g_ptr_array_add(copy->items, kept);
    }
    copy->selection = tamble_selection_copy(selection);
    return copy;
}

/* The helper's answers, by the kinds of files they were for. ----------------------------------- */

static gint compare_strings(gconstpointer a, gconstpointer b)
{
    return strcmp(*(const char *const *)a, *(const char *const *)b);
}

/* The helper judges a selection by its items' names alone: whether each is a folder, and its file
 * name's suffix (after the last dot). Selections alike in that get the same menu. */
static char *selection_key(const TambleSelection *selection)
{
    GPtrArray *kinds = g_ptr_array_new_with_free_func(g_free);
    for (char **path = selection->paths; path && *path; ++path) {
        if (g_file_test(*path, G_FILE_TEST_IS_DIR)) {
            g_ptr_array_add(kinds, g_strdup("d"));
            continue;
        }
        const char *name = strrchr(*path, '/');
        name = name ? name + 1 : *path;
        const char *dot = strrchr(name, '.');
        g_ptr_array_add(kinds, g_strconcat("f", dot ? dot + 1 : "", NULL));
    }
    /* Nothing selected: the folder whose background was clicked stands for the selection. */
    if (kinds->len == 0)
        g_ptr_array_add(kinds, g_strdup(g_file_test(selection->target, G_FILE_TEST_IS_DIR) ? "d" : "f"));
    g_ptr_array_sort(kinds, compare_strings);
    GString *key = g_string_new(selection->target ? "1" : "0");
    const char *last = NULL;
    for (guint i = 0; i < kinds->len; ++i) {
        const char *kind = g_ptr_array_index(kinds, i);
        if (last && strcmp(last, kind) == 0)
            continue;
        g_string_append_c(key, '/');
        g_string_append(key, kind);
        last = kind;
    }
    g_ptr_array_unref(kinds);
    return g_string_free(key, FALSE);
}

/* A file's state: changed by any write, replacement or removal. */
static char *stamp_of(const char *path)
{
    struct stat st;
    if (stat(path, &st) != 0)
        return g_strdup("-");
    return g_strdup_printf("%ju:%ju:%jd:%jd.%09ld:%jd.%09ld", (uintmax_t)st.st_dev, (uintmax_t)st.st_ino,
                           (intmax_t)st.st_size, (intmax_t)st.st_mtim.tv_sec, st.st_mtim.tv_nsec,
                           (intmax_t)st.st_ctim.tv_sec, st.st_ctim.tv_nsec);
}

typedef struct {
    TambleMenu *menu; /* NULL: nothing suits such a selection */
    GHashTable *stamps; /* each file the helper drew the answer from -> its state then */
} Answer;

static void answer_free(gpointer data)
{
    Answer *answer = data;
    tamble_menu_free(answer->menu);
    g_hash_table_unref(answer->stamps);
    g_free(answer);
}

static gboolean answer_is_current(const Answer *answer)
{
    GHashTableIter it;
    gpointer path = NULL;
    gpointer stamp = NULL;
    g_hash_table_iter_init(&it, answer->stamps);
    while (g_hash_table_iter_next(&it, &path, &stamp)) {
        char *now = stamp_of(path);
        const gboolean same = strcmp(now, stamp) == 0;
        g_free(now);
        if (!same)
            return FALSE;
    }
    return TRUE;
}

/* Selections of distinct kinds stay few; the bound only keeps a long session's memory flat. */
#define MAX_ANSWERS 256

static GHashTable *answers; /* selection key -> Answer */
static GHashTable *late_runs; /* selection key -> Run still answering */
/* The files the last answer named: their states are taken before the next run starts, so that a
 * change while the helper reads them is not missed. */
static char **known_sources;
static void (*update_handler)(void);

void tamble_menu_set_update_handler(void (*handler)(void))
{
    update_handler = handler;
}

/* The answer's "sources", or NULL when it names none. */
static char **answer_sources(const char *json, gsize length)
{
    JsonParser *parser = json_parser_new();
    char **sources = NULL;
    if (json_parser_load_from_data(parser, json, (gssize)length, NULL)) {
        JsonNode *root = json_parser_get_root(parser);
        JsonNode *list = root && JSON_NODE_HOLDS_OBJECT(root)
                             ? json_object_get_member(json_node_get_object(root), "sources")
                             : NULL;
        if (list && JSON_NODE_HOLDS_ARRAY(list)) {
            JsonArray *array = json_node_get_array(list);
            GPtrArray *paths = g_ptr_array_new();
            for (guint i = 0; i < json_array_get_length(array); ++i) {
                JsonNode *node = json_array_get_element(array, i);
                if (JSON_NODE_HOLDS_VALUE(node) && json_node_get_value_type(node) == G_TYPE_STRING &&
                    g_path_is_absolute(json_node_get_string(node)))
                    g_ptr_array_add(paths, g_strdup(json_node_get_string(node)));
            }
            g_ptr_array_add(paths, NULL);
            sources = (char **)g_ptr_array_free(paths, FALSE);
        }
    }
    g_object_unref(parser);
    return sources;
}

/* One run of the helper's `menu`. */
typedef struct {
    char *key;
    GPid pid;
    int out;
    GByteArray *answer;
    gboolean closed; /* the helper closed its output */
    gboolean too_large;
    gboolean exited;
    int status;
    GHashTable *stamps_before; /* the known sources' states when it started */
    guint out_watch;
    guint limit;
} Run;

static void run_free(Run *run)
{
    if (run->out_watch)
        g_source_remove(run->out_watch);
    if (run->limit)
        g_source_remove(run->limit);
    if (run->out >= 0)
        close(run->out);
    g_spawn_close_pid(run->pid);
    g_byte_array_unref(run->answer);
    g_hash_table_unref(run->stamps_before);
    g_free(run->key);
    g_free(run);
}

static GHashTable *new_stamps(void)
{
    return g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_free);
}

static Run *start_run(const TambleSelection *selection, const char *key)
{
    GPtrArray *argv = g_ptr_array_new_with_free_func(g_free);
    g_ptr_array_add(argv, g_strdup(tamble_helper_path()));
    g_ptr_array_add(argv, g_strdup("menu"));
    g_ptr_array_add(argv, g_strdup("--menu-kind"));
    /* The background of a folder is the container's menu; selected items are the items' menu. */
    g_ptr_array_add(argv, g_strdup(selection->target ? "1" : "0"));
    /* The user turns the menus on and off in the program or with the helper; the plug-in follows. */
    g_ptr_array_add(argv, g_strdup("--if-enabled"));
    add_selection(argv, selection);

    Run *run = g_new0(Run, 1);
    run->out = -1;
    run->stamps_before = new_stamps();
    for (char **source = known_sources; source && *source; ++source)
        g_hash_table_replace(run->stamps_before, g_strdup(*source), stamp_of(*source));
    const gboolean started = g_spawn_async_with_pipes(
        NULL, (char **)argv->pdata, NULL, G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL,
        NULL, NULL, &run->pid, NULL, &run->out, NULL, NULL);
    g_ptr_array_unref(argv);
    if (!started) {
        g_hash_table_unref(run->stamps_before);
        g_free(run);
        return NULL;
    }
    run->key = g_strdup(key);
    run->answer = g_byte_array_new();
    return run;
}

typedef enum {
    READ_DATA,
    READ_NOTHING_YET,
    READ_DONE, /* output closed (or broken), or more than an answer can be */
} ReadResult;

static ReadResult read_some(Run *run)
{
    guint8 buffer[4096];
    const ssize_t n = read(run->out, buffer, sizeof buffer);
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return READ_NOTHING_YET;
    if (n <= 0) {
        run->closed = TRUE;
        return READ_DONE;
    }
    if (run->answer->len + (guint)n > MAX_ANSWER_BYTES) {
        run->too_large = TRUE;
        return READ_DONE;
    }
    g_byte_array_append(run->answer, buffer, (guint)n);
    return READ_DATA;
}

/* Keeps the finished run's answer: a menu (status 0), or none for such a selection (status 1),
 * each only with the files it was drawn from. NULL for anything else, which is kept as no answer. */
static const Answer *keep_answer(const Run *run)
{
    if (!run->closed || run->too_large || !run->exited || !WIFEXITED(run->status))
        return NULL;
    const int code = WEXITSTATUS(run->status);
    if (code != 0 && code != 1)
        return NULL;
    const char *json = (const char *)run->answer->data;
    char **sources = answer_sources(json, run->answer->len);
    if (!sources)
        return NULL;
    TambleMenu *menu = code == 0 ? tamble_menu_parse(json, run->answer->len) : NULL;
    if (code == 0 && !menu) {
        g_strfreev(sources);
        return NULL;
    }
    Answer *answer = g_new0(Answer, 1);
    answer->menu = menu;
    answer->stamps = new_stamps();
    for (char **source = sources; *source; ++source) {
        const char *before = g_hash_table_lookup(run->stamps_before, *source);
        g_hash_table_replace(answer->stamps, g_strdup(*source), before ? g_strdup(before) : stamp_of(*source));
    }
    g_strfreev(known_sources);
    known_sources = sources;
    if (!answers)
        answers = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, answer_free);
    if (g_hash_table_size(answers) >= MAX_ANSWERS)
        g_hash_table_remove_all(answers);
    g_hash_table_replace(answers, g_strdup(run->key), answer);
    return answer;
}

static gboolean on_late_output(gint fd, GIOCondition condition, gpointer data)
{
    (void)fd;
    (void)condition;
    Run *run = data;
    ReadResult result;
    while ((result = read_some(run)) == READ_DATA) {
    }
    if (result == READ_NOTHING_YET)
        return G_SOURCE_CONTINUE;
    run->out_watch = 0;
    if (run->too_large)
        kill(run->pid, SIGKILL);
    return G_SOURCE_REMOVE;
}

/* The run ends here, whatever ended it: its answer is kept when it gave one. */
static void on_late_exit(GPid pid, gint status, gpointer data)
{
    (void)pid;
    Run *run = data;
    run->exited = TRUE;
    run->status = status;
    /* What is in the pipe came before the exit; an output a child of the helper's still holds
     * open has nothing more to say. */
    while (!run->closed && !run->too_large && read_some(run) == READ_DATA) {
    }
    run->closed = !run->too_large;
    const gboolean kept = keep_answer(run) != NULL;
    /* Removing the run from the table frees it. */
    g_hash_table_remove(late_runs, run->key);
    if (kept && update_handler)
        update_handler();
}

static gboolean on_late_limit(gpointer data)
{
    Run *run = data;
    run->limit = 0;
    /* Its exit, seen by the child watch, drops the run; a killed helper's answer is none. */
    kill(run->pid, SIGKILL);
    return G_SOURCE_REMOVE;
}

/* The run goes on behind the menu: its answer is kept when it comes, within the late bound. */
static void continue_late(Run *run)
{
    if (!late_runs)
        late_runs = g_hash_table_new_full(g_str_hash, g_str_equal, NULL, (GDestroyNotify)run_free);
    g_hash_table_replace(late_runs, run->key, run);
    g_unix_set_fd_nonblocking(run->out, TRUE, NULL);
    if (!run->closed)
        run->out_watch = g_unix_fd_add(run->out, G_IO_IN | G_IO_HUP | G_IO_ERR, on_late_output, run);
    run->limit = g_timeout_add(TAMBLE_MENU_LATE_MS - TAMBLE_MENU_TIMEOUT_MS, on_late_limit, run);
    g_child_watch_add(run->pid, on_late_exit, run);
}

/* Waits for the run until the deadline: TRUE when it answered and ended by then. */
static gboolean finish_by(Run *run, gint64 deadline)
{
    while (!run->closed && !run->too_large) {
        const gint64 left_ms = (deadline - g_get_monotonic_time()) / 1000;
        if (left_ms <= 0)
            return FALSE;
        struct pollfd pfd = {run->out, POLLIN, 0};
        const int ready = poll(&pfd, 1, (int)left_ms);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready <= 0)
            return FALSE;
        read_some(run);
    }
    for (;;) {
        const pid_t done = waitpid(run->pid, &run->status, WNOHANG);
        if (done == run->pid) {
            run->exited = TRUE;
            return TRUE;
        }
        if (done < 0 && errno == ECHILD) {
            /* Reaped by the file manager's own handler: the answer alone can tell. */
            run->exited = TRUE;
            run->status = 0;
            return TRUE;
        }
        if (g_get_monotonic_time() >= deadline)
            return FALSE;
        g_usleep(1000);
    }
}

TambleMenu *tamble_menu_request(const TambleSelection *selection)
{
    if (!selection || !has_items(selection))
        return NULL;
    char *key = selection_key(selection);
    const Answer *known = answers ? g_hash_table_lookup(answers, key) : NULL;
    TambleMenu *menu = NULL;
    if (known && answer_is_current(known)) {
        menu = known->menu ? menu_copy(known->menu, selection) : NULL;
    } else if (late_runs && g_hash_table_contains(late_runs, key)) {
        /* Asked already: until the answer comes, the last one known stands. */
        menu = known && known->menu ? menu_copy(known->menu, selection) : NULL;
    } else {
        Run *run = start_run(selection, key);
        if (run) {
            const gint64 deadline = g_get_monotonic_time() + (gint64)TAMBLE_MENU_TIMEOUT_MS * 1000;
            if (finish_by(run, deadline)) {
                const Answer *fresh = keep_answer(run);
                if (fresh && fresh->menu)
                    menu = menu_copy(fresh->menu, selection);
                run_free(run);
            } else if (run->too_large) {
                kill(run->pid, SIGKILL);
                while (waitpid(run->pid, &run->status, 0) < 0 && errno == EINTR) {
                }
                run_free(run);
            } else {
                menu = known && known->menu ? menu_copy(known->menu, selection) : NULL;
                continue_late(run);
            }
        }
    }
    g_free(key);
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
