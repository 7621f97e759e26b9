#include "tamble_menu_client.h"

#include "tamble_json.h"

#include <glib-unix.h>

#include <errno.h>
#include <fcntl.h>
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
    if (item->items)
        g_ptr_array_unref(item->items);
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

static const char *member_string(TambleJson *object, const char *name)
{
    TambleJson *node = tamble_json_member(object, name);
    if (!node || !tamble_json_is(node, TAMBLE_JSON_STRING))
        return NULL;
    return tamble_json_string(node);
}

static gboolean member_bool(TambleJson *object, const char *name)
{
    TambleJson *node = tamble_json_member(object, name);
    return node && tamble_json_bool(node);
}

/* A submenu holds entries alone; nothing nests deeper. */
static GPtrArray *parse_lines(TambleJson *list, gboolean nested)
{
    GPtrArray *lines = g_ptr_array_new_with_free_func(item_free);
    for (guint i = 0; i < tamble_json_length(list); ++i) {
        TambleJson *node = tamble_json_element(list, i);
        if (!tamble_json_is(node, TAMBLE_JSON_OBJECT))
            continue;
        TambleJson *line = node;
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
        else if (g_strcmp0(role, "submenu") == 0 && !nested)
            item.role = TAMBLE_MENU_SUBMENU;
        else
            continue;
        const char *text = member_string(line, "title");
        const char *id = member_string(line, "id");
        /* An entry without its identifier could only hand the files over without a preset. */
        if (item.role == TAMBLE_MENU_ENTRY && !id)
            continue;
        if (item.role == TAMBLE_MENU_SUBMENU) {
            TambleJson *children = tamble_json_member(line, "items");
            if (!children || !tamble_json_is(children, TAMBLE_JSON_ARRAY))
                continue;
            item.items = parse_lines(children, TRUE);
            if (item.items->len == 0) {
                g_ptr_array_unref(item.items);
                continue;
            }
        }
        TambleMenuItem *kept = g_new0(TambleMenuItem, 1);
        kept->role = item.role;
        kept->title = g_strdup(text ? text : "");
        kept->id = item.role == TAMBLE_MENU_ENTRY ? g_strdup(id) : NULL;
        kept->enabled = member_bool(line, "enabled");
        kept->items = item.items;
        g_ptr_array_add(lines, kept);
    }
    return lines;
}

static TambleMenu *menu_from(TambleJson *root)
{
    if (!root || !tamble_json_is(root, TAMBLE_JSON_OBJECT))
        return NULL;
    TambleJson *object = root;
    const char *title = member_string(object, "title");
    TambleJson *items = tamble_json_member(object, "items");
    if (!title || !items || !tamble_json_is(items, TAMBLE_JSON_ARRAY))
        return NULL;
    GPtrArray *lines = parse_lines(items, FALSE);
    if (lines->len == 0) {
        g_ptr_array_unref(lines);
        return NULL;
    }
    TambleMenu *menu = g_new0(TambleMenu, 1);
    menu->title = g_strdup(title);
    menu->icon = g_strdup(member_string(object, "icon"));
    menu->items = lines;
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

static GPtrArray *lines_copy(const GPtrArray *lines)
{
    GPtrArray *copy = g_ptr_array_new_full(lines->len, item_free);
    for (guint i = 0; i < lines->len; ++i) {
        const TambleMenuItem *item = g_ptr_array_index(lines, i);
        TambleMenuItem *kept = g_new0(TambleMenuItem, 1);
        *kept = *item;
        kept->title = g_strdup(item->title);
        kept->id = g_strdup(item->id);
        kept->items = item->items ? lines_copy(item->items) : NULL;
        g_ptr_array_add(copy, kept);
    }
    return copy;
}

static TambleMenu *menu_copy(const TambleMenu *menu, const TambleSelection *selection)
{
    TambleMenu *copy = g_new0(TambleMenu, 1);
    copy->title = g_strdup(menu->title);
    copy->icon = g_strdup(menu->icon);
    copy->items = lines_copy(menu->items);
    copy->selection = selection ? tamble_selection_copy(selection) : NULL;
    return copy;
}

/* The helper's answers, by the kinds of files they were for. ----------------------------------- */

static gint compare_strings(gconstpointer a, gconstpointer b)
{
    return strcmp(*(const char *const *)a, *(const char *const *)b);
}

/* Every folder, selected or with its background clicked, gets the same menu. */
#define FOLDER_KEY "/d"

/* The helper judges a selection by its items' names alone: whether each is a folder, and its file
 * name's suffix (after the last dot). Selections alike in that get the same menu, whichever of
 * the two context menus asks. */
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
    GString *key = g_string_new(NULL);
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

/* Settings larger than this are no settings file of the program's. */
#define MAX_SETTINGS_BYTES (1024 * 1024)

/* The bytes of the open file `fd`, NUL-terminated, when it is a plain file of at most `max` bytes;
 * NULL otherwise, with `plain` telling whether it was a plain file. Anything else in its place (a
 * pipe, a device) is no file of the program's and must not stall the file manager: it is opened
 * without blocking and never read. Closes `fd`. */
static char *read_plain_file(int fd, gsize max, gsize *length, gboolean *plain)
{
    struct stat st;
    *plain = fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    if (!*plain || (guint64)st.st_size > max) {
        close(fd);
        return NULL;
    }
    GByteArray *bytes = g_byte_array_sized_new((guint)st.st_size + 1);
    guint8 buffer[16384];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0 || bytes->len + (guint)n > max) {
            if (n != 0) {
                g_byte_array_unref(bytes);
                close(fd);
                return NULL;
            }
            break;
        }
        g_byte_array_append(bytes, buffer, (guint)n);
    }
    close(fd);
    *length = bytes->len;
    g_byte_array_append(bytes, (const guint8 *)"", 1);
    return (char *)g_byte_array_free(bytes, FALSE);
}

/* Reads `key` of the [General] group of an INI file as Qt writes it: TRUE when the file could be
 * read, with the key's value in `value` (NULL when the key or the file is absent; something
 * other than a file in its place holds no keys either). */
static gboolean settings_value(const char *path, const char *key, char **value)
{
    *value = NULL;
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT;
    gsize length = 0;
    gboolean plain = FALSE;
    char *text = read_plain_file(fd, MAX_SETTINGS_BYTES, &length, &plain);
    if (!text)
        return !plain;
    gboolean general = TRUE; /* keys before any group are the general ones */
    char **lines = g_strsplit(text, "\n", -1);
    for (char **line = lines; *line && !*value; ++line) {
        char *l = g_strstrip(*line);
        if (*l == '\0' || *l == ';' || *l == '#')
            continue;
        if (*l == '[') {
            general = strcmp(l, "[General]") == 0;
            continue;
        }
        char *equals = strchr(l, '=');
        if (!general || !equals)
            continue;
        *equals = '\0';
        if (strcmp(g_strstrip(l), key) != 0)
            continue;
        char *v = g_strstrip(equals + 1);
        const size_t n = strlen(v);
        if (n >= 2 && v[0] == '"' && v[n - 1] == '"') {
            v[n - 1] = '\0';
            ++v;
        }
        *value = g_strdup(v);
    }
    g_strfreev(lines);
    g_free(text);
    return TRUE;
}

/* One thing an answer was drawn from: a whole file, or one key of the settings file. */
typedef struct {
    char *path;
    char *key;      /* NULL: any change of the file counts */
    char *value;    /* the key's value the helper read; NULL when it was absent */
    char *stamp;    /* the file's state when the answer is known to hold; "" when not yet known */
} Source;

static void source_free(gpointer data)
{
    Source *source = data;
    g_free(source->path);
    g_free(source->key);
    g_free(source->value);
    g_free(source->stamp);
    g_free(source);
}

static Source *source_copy(const Source *source)
{
    Source *copy = g_new0(Source, 1);
    copy->path = g_strdup(source->path);
    copy->key = g_strdup(source->key);
    copy->value = g_strdup(source->value);
    copy->stamp = g_strdup(source->stamp);
    return copy;
}

static GPtrArray *new_sources(void)
{
    return g_ptr_array_new_with_free_func(source_free);
}

/* Whether a folder is there and holds nothing. */
static gboolean empty_folder(const char *path)
{
    GDir *dir = g_dir_open(path, 0, NULL);
    if (!dir)
        return FALSE;
    const gboolean empty = g_dir_read_name(dir) == NULL;
    g_dir_close(dir);
    return empty;
}

/* Whether the source is as the answer saw it. A keyed source whose file changed holds while the key
 * keeps its value; its state is then taken as the new one, so that the file is read once a
 * change. A source that was missing and is now an empty folder holds too: the file managers make
 * their own folders of menu files at their start, and an empty one turns no menu on or off. */
static gboolean source_holds(Source *source)
{
    char *now = stamp_of(source->path);
    gboolean holds = strcmp(now, source->stamp) == 0;
    if (!holds && !source->key && strcmp(source->stamp, "-") == 0 && empty_folder(source->path))
        holds = TRUE;
    if (!holds && source->key) {
        char *value = NULL;
        holds = settings_value(source->path, source->key, &value) && g_strcmp0(value, source->value) == 0;
        g_free(value);
        /* A write after the state was taken shows as another change next time. */
        if (holds) {
            g_free(source->stamp);
            source->stamp = g_strdup(now);
        }
    }
    g_free(now);
    return holds;
}

typedef struct {
    TambleMenu *menu; /* NULL: nothing suits such a selection */
    GPtrArray *sources; /* of Source *: what the helper drew the answer from */
} Answer;

static void answer_free(gpointer data)
{
    Answer *answer = data;
    tamble_menu_free(answer->menu);
    g_ptr_array_unref(answer->sources);
    g_free(answer);
}

static gboolean answer_is_current(Answer *answer)
{
    for (guint i = 0; i < answer->sources->len; ++i) {
        if (!source_holds(g_ptr_array_index(answer->sources, i)))
            return FALSE;
    }
    return TRUE;
}

/* Selections of distinct kinds stay few; the bound only keeps a long session's memory flat. */
#define MAX_ANSWERS 256

static GHashTable *answers; /* selection key -> Answer */
static GHashTable *late_runs; /* selection key -> Run still answering */
/* The sources the last answer named: their states are taken before the next run starts, so that a
 * change while the helper reads them is not missed. */
static GPtrArray *known_sources;
static void (*update_handler)(void);

void tamble_menu_set_update_handler(void (*handler)(void))
{
    update_handler = handler;
}

/* The answer's "sources" (paths, or {"path", "key", "value"} for one key of the settings), or
 * NULL when it names none; their states not yet taken. */
static GPtrArray *sources_of(TambleJson *answer)
{
    TambleJson *list = tamble_json_member(answer, "sources");
    if (!list || !tamble_json_is(list, TAMBLE_JSON_ARRAY))
        return NULL;
    TambleJson *array = list;
    GPtrArray *sources = new_sources();
    for (guint i = 0; i < tamble_json_length(array); ++i) {
        TambleJson *node = tamble_json_element(array, i);
        Source source = {0};
        if (tamble_json_is(node, TAMBLE_JSON_STRING)) {
            source.path = (char *)tamble_json_string(node);
        } else if (tamble_json_is(node, TAMBLE_JSON_OBJECT)) {
            TambleJson *keyed = node;
            source.path = (char *)member_string(keyed, "path");
            source.key = (char *)member_string(keyed, "key");
            /* The prepared menus give each whole file's state as the helper saw it. */
            source.stamp = (char *)member_string(keyed, "stamp");
            source.value = (char *)member_string(keyed, "value");
            TambleJson *value = tamble_json_member(keyed, "value");
            /* A value that is neither a text nor absent cannot be read back: the whole file counts. */
            if (!source.key || (value && !source.value && !tamble_json_is(value, TAMBLE_JSON_NULL)))
                source.key = source.value = NULL;
        } else {
            continue;
        }
        if (!source.path || !g_path_is_absolute(source.path))
            continue;
        if (!source.stamp || source.key)
            source.stamp = "";
        g_ptr_array_add(sources, source_copy(&source));
    }
    return sources;
}

static gboolean same_source(const Source *a, const Source *b)
{
    return strcmp(a->path, b->path) == 0 && g_strcmp0(a->key, b->key) == 0;
}

/* The menus the helper made ready (see the helper's prepared menus): read once a change of the
 * file, and used while every source is as the helper saw it. ------------------------------------ */

/* The file lists every suffix the program knows and the menu of each mix of them. */
#define MAX_PREPARED_BYTES (8 * 1024 * 1024)
#define PREPARED_VERSION 1

static char *prepared_stamp; /* the file's state when it was read; NULL before */
static TambleJson *prepared_root; /* NULL: missing or unusable */
static GPtrArray *prepared_sources;

static void forget_prepared(void)
{
    if (prepared_root)
        tamble_json_free(prepared_root);
    prepared_root = NULL;
    if (prepared_sources)
        g_ptr_array_unref(prepared_sources);
    prepared_sources = NULL;
}

static char *read_prepared(const char *path, gsize *length)
{
    const int fd = open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    gboolean plain = FALSE;
    return fd < 0 ? NULL : read_plain_file(fd, MAX_PREPARED_BYTES, length, &plain);
}

static void load_prepared(void)
{
    char *path = g_build_filename(g_get_user_cache_dir(), "tamble-finder-sync", "menus.json", NULL);
    char *stamp = stamp_of(path);
    if (prepared_stamp && strcmp(stamp, prepared_stamp) == 0) {
        g_free(stamp);
        g_free(path);
        return;
    }
    g_free(prepared_stamp);
    prepared_stamp = stamp;
    forget_prepared();
    gsize length = 0;
    char *text = read_prepared(path, &length);
    g_free(path);
    if (!text)
        return;
    TambleJson *root = tamble_json_parse(text, length);
    g_free(text);
    TambleJson *version = tamble_json_member(root, "version");
    if (tamble_json_is(version, TAMBLE_JSON_INT) && tamble_json_int(version) == PREPARED_VERSION)
        prepared_sources = sources_of(root);
    if (prepared_sources)
        prepared_root = root;
    else
        tamble_json_free(root);
}

static gint compare_ints(gconstpointer a, gconstpointer b)
{
    const gint64 x = *(const gint64 *)a, y = *(const gint64 *)b;
    return x < y ? -1 : x > y;
}

static gboolean holds_int(TambleJson *node)
{
    return node && tamble_json_is(node, TAMBLE_JSON_INT);
}

/* The prepared menu for the selection: TRUE when the prepared file answers it, with the menu in
 * `menu` (NULL: no menu); FALSE when the helper has to, the file being missing, stale or silent
 * on such a selection. The helper judges a file by its name's suffix, lower-cased; a folder, a
 * name without one, or one the file does not list keeps every entry. */
static gboolean prepared_answer(const TambleSelection *selection, TambleMenu **menu)
{
    *menu = NULL;
    load_prepared();
    if (!prepared_root)
        return FALSE;
    for (guint i = 0; i < prepared_sources->len; ++i) {
        if (!source_holds(g_ptr_array_index(prepared_sources, i)))
            return FALSE;
    }
    TambleJson *root = prepared_root;
    if (!member_bool(root, "enabled"))
        return TRUE;
    TambleJson *suffixes_node = tamble_json_member(root, "suffixes");
    if (!suffixes_node || !tamble_json_is(suffixes_node, TAMBLE_JSON_OBJECT))
        return FALSE;
    TambleJson *suffixes = suffixes_node;

    gboolean everything = !selection->paths || !selection->paths[0];
    gint64 kinds = 0;
    GArray *passes = g_array_new(FALSE, FALSE, sizeof(gint64));
    gboolean answered = TRUE;
    for (char **path = selection->paths; path && *path && !everything && answered; ++path) {
        const char *name = strrchr(*path, '/');
        name = name ? name + 1 : *path;
        const char *dot = strrchr(name, '.');
        if (g_file_test(*path, G_FILE_TEST_IS_DIR) || !dot || !dot[1] || !g_utf8_validate(dot + 1, -1, NULL)) {
            everything = TRUE;
            break;
        }
        char *suffix = g_utf8_strdown(dot + 1, -1);
        TambleJson *kind = tamble_json_member(suffixes, suffix);
        g_free(suffix);
        if (!kind) {
            everything = TRUE;
        } else if (tamble_json_is(kind, TAMBLE_JSON_OBJECT)) {
            TambleJson *traits = kind;
            TambleJson *bit = tamble_json_member(traits, "kind");
            TambleJson *taken = tamble_json_member(traits, "passes");
            if (!holds_int(bit) || !taken || !tamble_json_is(taken, TAMBLE_JSON_ARRAY)) {
                answered = FALSE;
                break;
            }
            kinds |= tamble_json_int(bit);
            TambleJson *list = taken;
            for (guint i = 0; i < tamble_json_length(list); ++i) {
                TambleJson *index = tamble_json_element(list, i);
                if (!holds_int(index)) {
                    answered = FALSE;
                    break;
                }
                const gint64 value = tamble_json_int(index);
                g_array_append_val(passes, value);
            }
        } else if (!tamble_json_is(kind, TAMBLE_JSON_NULL)) {
            answered = FALSE;
        }
    }
    if (answered && everything) {
        TambleJson *all = tamble_json_member(root, "all");
        *menu = all ? menu_from(all) : NULL;
        answered = *menu || (all && tamble_json_is(all, TAMBLE_JSON_NULL));
    } else if (answered && kinds != 0) {
        g_array_sort(passes, compare_ints);
        GString *key = g_string_new(NULL);
        g_string_printf(key, "%" G_GINT64_FORMAT "|", kinds);
        for (guint i = 0; i < passes->len; ++i) {
            const gint64 value = g_array_index(passes, gint64, i);
            if (i > 0 && g_array_index(passes, gint64, i - 1) == value)
                continue;
            g_string_append_printf(key, "%s%" G_GINT64_FORMAT, key->str[key->len - 1] == '|' ? "" : ",", value);
        }
        TambleJson *selections = tamble_json_member(root, "selections");
        TambleJson *menus = tamble_json_member(root, "menus");
        TambleJson *index = selections && tamble_json_is(selections, TAMBLE_JSON_OBJECT)
                              ? tamble_json_member(selections, key->str)
                              : NULL;
        g_string_free(key, TRUE);
        if (!holds_int(index) || !menus || !tamble_json_is(menus, TAMBLE_JSON_ARRAY)) {
            answered = FALSE;
        } else if (tamble_json_int(index) >= 0) {
            TambleJson *list = menus;
            const gint64 at = tamble_json_int(index);
            *menu = at < tamble_json_length(list) ? menu_from(tamble_json_element(list, (guint)at)) : NULL;
            answered = *menu != NULL;
        }
    }
    /* No file of a kind the program takes: no menu. */
    g_array_unref(passes);
    return answered;
}

static GPtrArray *sources_copy(const GPtrArray *sources)
{
    GPtrArray *copy = new_sources();
    for (guint i = 0; i < sources->len; ++i)
        g_ptr_array_add(copy, source_copy(g_ptr_array_index(sources, i)));
    return copy;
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
    gboolean killed; /* ended by the late bound: its answer is none */
    int status;
    GPtrArray *stamps_before; /* the known sources, with their states when it started */
    gint64 late_deadline;
    guint out_watch;
    guint reap_watch;
    guint limit;
} Run;

static void run_free(Run *run)
{
    if (run->out_watch)
        g_source_remove(run->out_watch);
    if (run->reap_watch)
        g_source_remove(run->reap_watch);
    if (run->limit)
        g_source_remove(run->limit);
    if (run->out >= 0)
        close(run->out);
    g_spawn_close_pid(run->pid);
    g_byte_array_unref(run->answer);
    g_ptr_array_unref(run->stamps_before);
    g_free(run->key);
    g_free(run);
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
    run->stamps_before = new_sources();
    for (guint i = 0; known_sources && i < known_sources->len; ++i) {
        Source *before = source_copy(g_ptr_array_index(known_sources, i));
        g_free(before->stamp);
        before->stamp = stamp_of(before->path);
        g_ptr_array_add(run->stamps_before, before);
    }
    const gboolean started = g_spawn_async_with_pipes(
        NULL, (char **)argv->pdata, NULL, G_SPAWN_DO_NOT_REAP_CHILD | G_SPAWN_SEARCH_PATH | G_SPAWN_STDERR_TO_DEV_NULL,
        NULL, NULL, &run->pid, NULL, &run->out, NULL, NULL);
    g_ptr_array_unref(argv);
    if (!started) {
        g_ptr_array_unref(run->stamps_before);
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

static void keep(const char *key, TambleMenu *menu, GPtrArray *sources)
{
    Answer *answer = g_new0(Answer, 1);
    answer->menu = menu;
    answer->sources = sources;
    if (!answers)
        answers = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, answer_free);
    if (g_hash_table_size(answers) >= MAX_ANSWERS)
        g_hash_table_remove_all(answers);
    g_hash_table_replace(answers, g_strdup(key), answer);
}

/* Keeps the finished run's answer: a menu (status 0), or none for such a selection (status 1),
 * each only with what it was drawn from, and the folder's menu that comes with it. NULL for
 * anything else, which is kept as no answer. */
static const Answer *keep_answer(const Run *run)
{
    if (!run->closed || run->too_large || !run->exited || run->killed || !WIFEXITED(run->status))
        return NULL;
    const int code = WEXITSTATUS(run->status);
    if (code != 0 && code != 1)
        return NULL;
    const Answer *kept = NULL;
    TambleJson *root = tamble_json_parse((const char *)run->answer->data, run->answer->len);
    if (!root || !tamble_json_is(root, TAMBLE_JSON_OBJECT))
        goto out;
    GPtrArray *sources = sources_of(root);
    if (!sources)
        goto out;
    TambleMenu *menu = code == 0 ? menu_from(root) : NULL;
    if (code == 0 && !menu) {
        g_ptr_array_unref(sources);
        goto out;
    }
    /* Each source's state when the run started; one the plug-in did not know yet is taken now,
     * and a key of the settings is read back at the next request. */
    for (guint i = 0; i < sources->len; ++i) {
        Source *source = g_ptr_array_index(sources, i);
        const Source *before = NULL;
        for (guint j = 0; j < run->stamps_before->len && !before; ++j) {
            if (same_source(source, g_ptr_array_index(run->stamps_before, j)))
                before = g_ptr_array_index(run->stamps_before, j);
        }
        g_free(source->stamp);
        source->stamp = before ? g_strdup(before->stamp) : source->key ? g_strdup("") : stamp_of(source->path);
    }
    if (known_sources)
        g_ptr_array_unref(known_sources);
    known_sources = g_ptr_array_ref(sources);

    TambleJson *folder = tamble_json_member(root, "folder");
    if (folder && strcmp(run->key, FOLDER_KEY) != 0) {
        GPtrArray *copy = new_sources();
        for (guint i = 0; i < sources->len; ++i)
            g_ptr_array_add(copy, source_copy(g_ptr_array_index(sources, i)));
        keep(FOLDER_KEY, menu_from(folder), copy);
    }
    keep(run->key, menu, sources);
    kept = g_hash_table_lookup(answers, run->key);
out:
    tamble_json_free(root);
    return kept;
}

/* Reaps the helper if it has ended: TRUE when it has. */
static gboolean reap(Run *run)
{
    if (run->exited)
        return TRUE;
    pid_t done;
    while ((done = waitpid(run->pid, &run->status, WNOHANG)) < 0 && errno == EINTR) {
    }
    if (done == run->pid) {
        run->exited = TRUE;
    } else if (done < 0) {
        /* Reaped by the file manager's own handler: the answer alone can tell. */
        run->exited = TRUE;
        run->status = 0;
    }
    return run->exited;
}

/* The run ends here: its answer is kept when it gave one; removing it from the table frees it.
 * TRUE when an answer was kept. */
static gboolean finish_late(Run *run)
{
    const gboolean kept = keep_answer(run) != NULL;
    g_hash_table_remove(late_runs, run->key);
    return kept;
}

static gboolean on_reap_tick(gpointer data);

/* Ends the run once its output is done and the helper has ended; until the helper has ended,
 * looks again every few milliseconds. */
static void settle_late(Run *run)
{
    if (run->too_large && !run->killed) {
        kill(run->pid, SIGKILL);
        run->killed = TRUE;
    }
    if (!reap(run)) {
        if (!run->reap_watch)
            run->reap_watch = g_timeout_add(5, on_reap_tick, run);
        return;
    }
    if (finish_late(run) && update_handler)
        update_handler();
}

static gboolean on_reap_tick(gpointer data)
{
    Run *run = data;
    if (!reap(run))
        return G_SOURCE_CONTINUE;
    run->reap_watch = 0;
    settle_late(run);
    return G_SOURCE_REMOVE;
}

/* Reads what has come; TRUE once the output is done. */
static gboolean drain(Run *run)
{
    ReadResult result;
    while ((result = read_some(run)) == READ_DATA) {
    }
    return result == READ_DONE;
}

static gboolean on_late_output(gint fd, GIOCondition condition, gpointer data)
{
    (void)fd;
    (void)condition;
    Run *run = data;
    if (!drain(run))
        return G_SOURCE_CONTINUE;
    run->out_watch = 0;
    settle_late(run);
    return G_SOURCE_REMOVE;
}

static void end_late(Run *run)
{
    kill(run->pid, SIGKILL);
    run->killed = TRUE;
    /* After SIGKILL the helper is gone at once; the bound is only against a stuck kernel. */
    for (int tries = 0; !reap(run) && tries < 1000; ++tries)
        g_usleep(1000);
}

static gboolean on_late_limit(gpointer data)
{
    Run *run = data;
    run->limit = 0;
    end_late(run);
    if (run->exited)
        finish_late(run);
    return G_SOURCE_REMOVE;
}

/* The run goes on behind the menu: its answer is kept when it comes, within the late bound. */
static void continue_late(Run *run)
{
    if (!late_runs)
        late_runs = g_hash_table_new_full(g_str_hash, g_str_equal, NULL, (GDestroyNotify)run_free);
    g_hash_table_replace(late_runs, run->key, run);
    g_unix_set_fd_nonblocking(run->out, TRUE, NULL);
    run->late_deadline = g_get_monotonic_time() + (gint64)(TAMBLE_MENU_LATE_MS - TAMBLE_MENU_TIMEOUT_MS) * 1000;
    run->limit = g_timeout_add(TAMBLE_MENU_LATE_MS - TAMBLE_MENU_TIMEOUT_MS, on_late_limit, run);
    /* Never settled here: the file manager hears of the answer from its main loop, not while it
     * is still asking. */
    if (!run->closed)
        run->out_watch = g_unix_fd_add(run->out, G_IO_IN | G_IO_HUP | G_IO_ERR, on_late_output, run);
    else
        run->reap_watch = g_timeout_add(5, on_reap_tick, run);
}

/* Where the host's main loop did not run since, the late runs are looked at here: an answer that
 * came is taken, and a run past its bound is ended. */
static void collect_late(void)
{
    if (!late_runs || g_hash_table_size(late_runs) == 0)
        return;
    GList *runs = g_hash_table_get_values(late_runs);
    const gint64 now = g_get_monotonic_time();
    for (GList *l = runs; l; l = l->next) {
        Run *run = l->data;
        if ((run->closed || drain(run)) && !run->too_large && reap(run))
            finish_late(run);
        else if (now >= run->late_deadline || run->too_large) {
            end_late(run);
            finish_late(run);
        }
    }
    g_list_free(runs);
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
        if (reap(run))
            return TRUE;
        if (g_get_monotonic_time() >= deadline)
            return FALSE;
        g_usleep(1000);
    }
}

/* Whether a run under way will bring the answer for this key: its own, and every run's folder. */
static gboolean answer_coming(const char *key)
{
    if (!late_runs)
        return FALSE;
    return g_hash_table_contains(late_runs, key) ||
           (strcmp(key, FOLDER_KEY) == 0 && g_hash_table_size(late_runs) > 0);
}

TambleMenu *tamble_menu_request(const TambleSelection *selection)
{
    if (!selection || !has_items(selection))
        return NULL;
    collect_late();
    char *key = selection_key(selection);
    Answer *known = answers ? g_hash_table_lookup(answers, key) : NULL;
    TambleMenu *menu = NULL;
    TambleMenu *prepared = NULL;
    if (known && answer_is_current(known)) {
        menu = known->menu ? menu_copy(known->menu, selection) : NULL;
    } else if (prepared_answer(selection, &prepared)) {
        /* The helper made this answer ready: kept as its own would be, with what it was drawn from. */
        menu = prepared ? menu_copy(prepared, selection) : NULL;
        keep(key, prepared, sources_copy(prepared_sources));
    } else if (answer_coming(key)) {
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
                end_late(run);
                run_free(run);
            } else {
                /* The answer kept before may have gone with the table's bound meanwhile: look again. */
                known = answers ? g_hash_table_lookup(answers, key) : NULL;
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
