/* Loads a file-manager plug-in the way GNOME Files (or, built with HOST_NEMO, Nemo) does: opens the
 * module, lets it register its types on a type module, makes one object of each, and asks every
 * menu provider for the context menu of the named files or of a folder's background. Prints what
 * the file manager would draw, as JSON:
 *   {"count", "title", "icon", "name", "items": [{"name", "title", "enabled", "separator", "items"}]},
 *   or null when no item came; a line with a submenu lists its lines as "items".
 * usage: HOST PLUGIN [--activate N[/M]] [--repeat N [--rewrite FILE [--rewrite-only]]]
 *             items PATH... | background FOLDER | shown FOLDER PATH...
 *        HOST PLUGIN --script      (commands on standard input, below)
 * --activate N chooses the N-th line of the submenu (N/M: the M-th line of that line's submenu), as
 * a click on it does; --repeat N asks N times in one process, as a file manager does on every
 * selection change, and prints the last answer; --rewrite FILE rewrites that file before each ask
 * but the first, as the program rewrites its settings (a key of its own changed, the file replaced),
 * and --rewrite-only asks the first time alone. `shown` asks for the selection's menu and the
 * folder's background menu, as a selection change in GNOME Files does, and prints the selection's.
 *
 * In a script each line is one command, its fields separated by tabs; each prints one line:
 *   items PATH...          the selection's menu, as above
 *   background FOLDER      the folder's background menu
 *   shown FOLDER PATH...   what a selection change does: the selection's menu, then the background
 *                          menu of the folder shown, both registered in one table of actions named
 *                          after their items, as the file manager keeps them; prints the selection's
 *   activate N[/M]         a click on the N-th line of the last selection's submenu (or the M-th of
 *                          its submenu), reached through that table by the line's action name;
 *                          prints "activated" or "missing"
 *   wait-updated MS        runs the main loop until a provider says its items changed: "updated",
 *                          or "timeout" after MS milliseconds */
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <gmodule.h>
#include <json-glib/json-glib.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef HOST_NEMO
#include <libnemo-extension/nemo-extension-types.h>
#include <libnemo-extension/nemo-file-info.h>
#include <libnemo-extension/nemo-menu-provider.h>
#include <libnemo-extension/nemo-menu.h>
typedef NemoFileInfo FileInfo;
typedef NemoFileInfoInterface FileInfoInterface;
typedef NemoMenuItem MenuItem;
typedef NemoMenu Menu;
#define FILE_INFO_TYPE NEMO_TYPE_FILE_INFO
#define MENU_PROVIDER_TYPE NEMO_TYPE_MENU_PROVIDER
#define MENU_PROVIDER(o) NEMO_MENU_PROVIDER(o)
#define PREFIX "nemo"
#define get_file_items(p, files) nemo_menu_provider_get_file_items(p, NULL, files)
#define get_background_items(p, folder) nemo_menu_provider_get_background_items(p, NULL, folder)
#define menu_get_items nemo_menu_get_items
#define menu_item_list_free nemo_menu_item_list_free
#define menu_item_activate nemo_menu_item_activate
#define ITEMS_UPDATED "items-updated"
#else
#include <nautilus-extension.h>
typedef NautilusFileInfo FileInfo;
typedef NautilusFileInfoInterface FileInfoInterface;
typedef NautilusMenuItem MenuItem;
typedef NautilusMenu Menu;
#define FILE_INFO_TYPE NAUTILUS_TYPE_FILE_INFO
#define MENU_PROVIDER_TYPE NAUTILUS_TYPE_MENU_PROVIDER
#define MENU_PROVIDER(o) NAUTILUS_MENU_PROVIDER(o)
#define PREFIX "nautilus"
#define get_file_items(p, files) nautilus_menu_provider_get_file_items(p, files)
#define get_background_items(p, folder) nautilus_menu_provider_get_background_items(p, folder)
#define menu_get_items nautilus_menu_get_items
#define menu_item_list_free nautilus_menu_item_list_free
#define menu_item_activate nautilus_menu_item_activate
#define ITEMS_UPDATED "items-updated"
#endif

/* A file as the view knows it: only its location. */
#define HOST_TYPE_FILE (host_file_get_type())
G_DECLARE_FINAL_TYPE(HostFile, host_file, HOST, FILE, GObject)
struct _HostFile
{
    GObject parent_instance;
    GFile *location;
};
static void host_file_info_init(FileInfoInterface *iface);
G_DEFINE_TYPE_WITH_CODE(HostFile, host_file, G_TYPE_OBJECT, G_IMPLEMENT_INTERFACE(FILE_INFO_TYPE, host_file_info_init))

static void host_file_finalize(GObject *object)
{
    g_clear_object(&HOST_FILE(object)->location);
    G_OBJECT_CLASS(host_file_parent_class)->finalize(object);
}
static void host_file_class_init(HostFileClass *klass) { G_OBJECT_CLASS(klass)->finalize = host_file_finalize; }
static void host_file_init(HostFile *self) { (void)self; }

static gboolean file_is_gone(FileInfo *file) { (void)file; return FALSE; }
static char *file_get_name(FileInfo *file) { return g_file_get_basename(((HostFile *)file)->location); }
static char *file_get_uri(FileInfo *file) { return g_file_get_uri(((HostFile *)file)->location); }
static char *file_get_uri_scheme(FileInfo *file) { return g_file_get_uri_scheme(((HostFile *)file)->location); }
static GFile *file_get_location(FileInfo *file) { return g_object_ref(((HostFile *)file)->location); }
static GFileType file_get_file_type(FileInfo *file)
{
    return g_file_query_file_type(((HostFile *)file)->location, G_FILE_QUERY_INFO_NONE, NULL);
}
static gboolean file_is_directory(FileInfo *file) { return file_get_file_type(file) == G_FILE_TYPE_DIRECTORY; }
static char *file_get_mime_type(FileInfo *file)
{
    char *name = file_get_name(file);
    char *type = g_content_type_guess(name, NULL, 0, NULL);
    char *mime = g_content_type_get_mime_type(type);
    g_free(type);
    g_free(name);
    return mime;
}

static void host_file_info_init(FileInfoInterface *iface)
{
    iface->is_gone = file_is_gone;
    iface->get_name = file_get_name;
    iface->get_uri = file_get_uri;
    iface->get_activation_uri = file_get_uri;
    iface->get_uri_scheme = file_get_uri_scheme;
    iface->get_location = file_get_location;
    iface->get_file_type = file_get_file_type;
    iface->is_directory = file_is_directory;
    iface->get_mime_type = file_get_mime_type;
}

static FileInfo *file_for(const char *path)
{
    HostFile *file = g_object_new(HOST_TYPE_FILE, NULL);
    file->location = g_file_new_for_path(path);
    return (FileInfo *)file;
}

/* The file manager's module: the plug-in registers its types on it when it is loaded. */
#define HOST_TYPE_MODULE (host_module_get_type())
G_DECLARE_FINAL_TYPE(HostModule, host_module, HOST, MODULE, GTypeModule)
struct _HostModule
{
    GTypeModule parent_instance;
    char *path;
    GModule *library;
    void (*list_types)(const GType **types, int *count);
};
G_DEFINE_TYPE(HostModule, host_module, G_TYPE_TYPE_MODULE)

static gboolean host_module_load(GTypeModule *type_module)
{
    HostModule *module = HOST_MODULE(type_module);
    module->library = g_module_open(module->path, 0);
    if (!module->library) {
        fprintf(stderr, "%s\n", g_module_error());
        return FALSE;
    }
    void (*initialize)(GTypeModule *) = NULL;
    if (!g_module_symbol(module->library, PREFIX "_module_initialize", (gpointer *)&initialize) ||
        !g_module_symbol(module->library, PREFIX "_module_list_types", (gpointer *)&module->list_types)) {
        fprintf(stderr, "not a %s extension: %s\n", PREFIX, g_module_error());
        return FALSE;
    }
    initialize(type_module);
    return TRUE;
}
static void host_module_unload(GTypeModule *type_module) { (void)type_module; }
static void host_module_class_init(HostModuleClass *klass)
{
    G_TYPE_MODULE_CLASS(klass)->load = host_module_load;
    G_TYPE_MODULE_CLASS(klass)->unload = host_module_unload;
}
static void host_module_init(HostModule *self) { (void)self; }

static void add_drawn(JsonBuilder *builder, MenuItem *item)
{
    gboolean separator = FALSE;
#ifdef HOST_NEMO
    g_object_get(item, "separator", &separator, NULL);
#endif
    char *label = NULL;
    char *name = NULL;
    gboolean sensitive = FALSE;
    g_object_get(item, "label", &label, "sensitive", &sensitive, "name", &name, NULL);
    json_builder_begin_object(builder);
    json_builder_set_member_name(builder, "name");
    json_builder_add_string_value(builder, name ? name : "");
    g_free(name);
    json_builder_set_member_name(builder, "separator");
    json_builder_add_boolean_value(builder, separator);
    if (!separator) {
        json_builder_set_member_name(builder, "title");
        json_builder_add_string_value(builder, label ? label : "");
        json_builder_set_member_name(builder, "enabled");
        json_builder_add_boolean_value(builder, sensitive);
    }
    Menu *submenu = NULL;
    g_object_get(item, "menu", &submenu, NULL);
    if (submenu) {
        json_builder_set_member_name(builder, "items");
        json_builder_begin_array(builder);
        GList *lines = menu_get_items(submenu);
        for (GList *l = lines; l; l = l->next)
            add_drawn(builder, l->data);
        menu_item_list_free(lines);
        json_builder_end_array(builder);
        g_object_unref(submenu);
    }
    json_builder_end_object(builder);
    g_free(label);
}

/* The file manager makes each provider once and keeps it while it runs. */
static GObject *provider_at(const GType *types, int t)
{
    static GObject *providers[8];
    if (!providers[t])
        providers[t] = g_object_new(types[t], NULL);
    return providers[t];
}

/* The file manager's side of one menu: the providers' items for the files or the folder. */
static GList *ask(const GType *types, int count, gboolean background, GList *files)
{
    GList *items = NULL;
    for (int t = 0; t < count; ++t) {
        GObject *provider = provider_at(types, t);
        if (G_TYPE_CHECK_INSTANCE_TYPE(provider, MENU_PROVIDER_TYPE)) {
            GList *more = background ? get_background_items(MENU_PROVIDER(provider), files ? files->data : NULL)
                                     : get_file_items(MENU_PROVIDER(provider), files);
            items = g_list_concat(items, more);
        }
    }
    return items;
}

static gboolean updated;
static void on_items_updated(void) { updated = TRUE; }

static void watch_providers(const GType *types, int count)
{
    for (int t = 0; t < count; ++t) {
        GObject *provider = provider_at(types, t);
        if (G_TYPE_CHECK_INSTANCE_TYPE(provider, MENU_PROVIDER_TYPE))
            g_signal_connect(provider, ITEMS_UPDATED, G_CALLBACK(on_items_updated), NULL);
    }
}

/* The line of a submenu at "N" or "N/M" (the M-th line of the N-th line's submenu), with a
 * reference; `id`, when given, is the action name of the submenu and becomes the line's. */
static MenuItem *line_at(MenuItem *parent, const char *place, char **id)
{
    MenuItem *found = NULL;
    char **steps = g_strsplit(place, "/", -1);
    MenuItem *at = g_object_ref(parent);
    for (char **step = steps; *step && at; ++step) {
        Menu *submenu = NULL;
        g_object_get(at, "menu", &submenu, NULL);
        g_object_unref(at);
        at = NULL;
        GList *lines = submenu ? menu_get_items(submenu) : NULL;
        MenuItem *line = g_list_nth_data(lines, (guint)atoi(*step));
        if (line) {
            at = g_object_ref(line);
            if (id) {
                char *name = NULL;
                g_object_get(line, "name", &name, NULL);
                char *next = g_strdup_printf("extension_%s_%d_%s", *id, atoi(*step), name ? name : "");
                g_free(*id);
                *id = next;
                g_free(name);
            }
        }
        menu_item_list_free(lines);
        g_clear_object(&submenu);
    }
    found = at;
    g_strfreev(steps);
    return found;
}

/* Prints the first item and its submenu, then chooses the line at `activate` when given. */
static void print_menu(GList *items, const char *activate)
{
    if (!items) {
        printf("null\n");
        fflush(stdout);
        return;
    }
    JsonBuilder *builder = json_builder_new();
    MenuItem *top = items->data;
    char *label = NULL;
    char *icon = NULL;
    char *name = NULL;
    Menu *submenu = NULL;
    g_object_get(top, "label", &label, "icon", &icon, "menu", &submenu, "name", &name, NULL);
    json_builder_begin_object(builder);
    json_builder_set_member_name(builder, "count");
    json_builder_add_int_value(builder, g_list_length(items));
    json_builder_set_member_name(builder, "title");
    json_builder_add_string_value(builder, label ? label : "");
    json_builder_set_member_name(builder, "icon");
    json_builder_add_string_value(builder, icon ? icon : "");
    json_builder_set_member_name(builder, "name");
    json_builder_add_string_value(builder, name ? name : "");
    json_builder_set_member_name(builder, "items");
    json_builder_begin_array(builder);
    GList *lines = submenu ? menu_get_items(submenu) : NULL;
    for (GList *l = lines; l; l = l->next)
        add_drawn(builder, l->data);
    json_builder_end_array(builder);
    json_builder_end_object(builder);
    menu_item_list_free(lines);
    g_clear_object(&submenu);
    g_free(label);
    g_free(icon);
    g_free(name);
    JsonGenerator *generator = json_generator_new();
    JsonNode *root = json_builder_get_root(builder);
    json_generator_set_root(generator, root);
    char *text = json_generator_to_data(generator, NULL);
    printf("%s\n", text);
    fflush(stdout);
    g_free(text);
    json_node_unref(root);
    g_object_unref(generator);
    g_object_unref(builder);
    MenuItem *chosen = activate ? line_at(top, activate, NULL) : NULL;
    if (chosen) {
        menu_item_activate(chosen);
        g_object_unref(chosen);
    }
}

static void register_actions(GHashTable *actions, GList *items, const char *prefix)
{
    int index = 0;
    for (GList *l = items; l; l = l->next, ++index) {
        char *name = NULL;
        Menu *submenu = NULL;
        g_object_get(l->data, "name", &name, "menu", &submenu, NULL);
        char *id = g_strdup_printf("extension_%s_%d_%s", prefix, index, name ? name : "");
        g_hash_table_replace(actions, g_strdup(id), g_object_ref(l->data));
        if (submenu) {
            GList *lines = menu_get_items(submenu);
            register_actions(actions, lines, id);
            menu_item_list_free(lines);
            g_object_unref(submenu);
        }
        g_free(id);
        g_free(name);
    }
}

static GList *files_for(char **paths)
{
    GList *files = NULL;
    for (char **path = paths; path && *path; ++path)
        files = g_list_append(files, file_for(*path));
    return files;
}

static int run_script(const GType *types, int count)
{
    GHashTable *actions = g_hash_table_new_full(g_str_hash, g_str_equal, g_free, g_object_unref);
    char *selection_action = NULL; /* the action name of the last selection's top item */
    watch_providers(types, count);
    char line[65536];
    while (fgets(line, sizeof line, stdin)) {
        line[strcspn(line, "\n")] = '\0';
        char **fields = g_strsplit(line, "\t", -1);
        const char *command = fields[0] ? fields[0] : "";
        if (strcmp(command, "items") == 0 || strcmp(command, "background") == 0) {
            GList *files = files_for(fields + 1);
            GList *items = ask(types, count, strcmp(command, "background") == 0, files);
            print_menu(items, NULL);
            g_list_free_full(items, g_object_unref);
            g_list_free_full(files, g_object_unref);
        } else if (strcmp(command, "shown") == 0 && fields[1]) {
            GList *folder = files_for((char *[]){fields[1], NULL});
            GList *files = files_for(fields + 2);
            GList *selected = ask(types, count, FALSE, files);
            GList *background = ask(types, count, TRUE, folder);
            register_actions(actions, selected, "extensions");
            register_actions(actions, background, "extensions");
            g_free(selection_action);
            selection_action = NULL;
            if (selected) {
                char *name = NULL;
                g_object_get(selected->data, "name", &name, NULL);
                selection_action = g_strdup_printf("extension_extensions_0_%s", name ? name : "");
                g_free(name);
            }
            print_menu(selected, NULL);
            g_list_free_full(selected, g_object_unref);
            g_list_free_full(background, g_object_unref);
            g_list_free_full(files, g_object_unref);
            g_list_free_full(folder, g_object_unref);
        } else if (strcmp(command, "activate") == 0 && fields[1]) {
            MenuItem *found = NULL;
            MenuItem *top = selection_action ? g_hash_table_lookup(actions, selection_action) : NULL;
            char *id = g_strdup(selection_action);
            MenuItem *line_item = top ? line_at(top, fields[1], &id) : NULL;
            if (line_item) {
                found = g_hash_table_lookup(actions, id);
                g_object_unref(line_item);
            }
            g_free(id);
            if (found)
                menu_item_activate(found);
            printf("%s\n", found ? "activated" : "missing");
            fflush(stdout);
        } else if (strcmp(command, "wait-updated") == 0 && fields[1]) {
            updated = FALSE;
            const gint64 deadline = g_get_monotonic_time() + (gint64)atoi(fields[1]) * 1000;
            while (!updated && g_get_monotonic_time() < deadline) {
                if (!g_main_context_iteration(NULL, FALSE))
                    g_usleep(2000);
            }
            printf("%s\n", updated ? "updated" : "timeout");
            fflush(stdout);
        } else {
            printf("unknown\n");
            fflush(stdout);
        }
        g_strfreev(fields);
    }
    g_free(selection_action);
    g_hash_table_unref(actions);
    return 0;
}

/* The program rewrites its settings for a key the menu does not depend on: the file replaced, the
 * key's new value at its end. Not flushed to the disk, which would only make the rewrites' own
 * cost, which a benchmark takes away, uneven. */
static void rewrite(const char *path, const char *original, int count)
{
    char *text = g_strdup_printf("%stamble.rewrites=%d\n", original, count);
    char *staged = g_strconcat(path, ".new", NULL);
    if (g_file_set_contents_full(staged, text, -1, G_FILE_SET_CONTENTS_NONE, 0600, NULL))
        g_rename(staged, path);
    g_free(staged);
    g_free(text);
}

/* What one selection change asks for: the selection's menu, then with `shown` the background's. */
static GList *ask_shown(const GType *types, int count, const char *mode, GList *files)
{
    if (strcmp(mode, "shown") != 0)
        return ask(types, count, strcmp(mode, "background") == 0, files);
    GList *selected = ask(types, count, FALSE, files->next);
    GList *background = ask(types, count, TRUE, files);
    g_list_free_full(background, g_object_unref);
    return selected;
}

int main(int argc, char **argv)
{
    if (argc < 3) {
        fprintf(stderr, "usage: %s PLUGIN [--activate N[/M]] [--repeat N [--rewrite FILE [--rewrite-only]]] "
                        "items PATH... | background FOLDER | shown FOLDER PATH... | --script\n", argv[0]);
        return 2;
    }
    HostModule *module = g_object_new(HOST_TYPE_MODULE, NULL);
    module->path = g_strdup(argv[1]);
    if (!g_type_module_use(G_TYPE_MODULE(module)))
        return 3;
    const GType *types = NULL;
    int count = 0;
    module->list_types(&types, &count);
    if (count > 8)
        return 3;
    if (strcmp(argv[2], "--script") == 0)
        return run_script(types, count);

    int next = 2;
    const char *activate = NULL;
    int repeat = 1;
    const char *rewritten = NULL;
    gboolean rewrite_only = FALSE;
    for (;;) {
        if (next + 2 < argc && strcmp(argv[next], "--activate") == 0) {
            activate = argv[next + 1];
            next += 2;
        } else if (next + 2 < argc && strcmp(argv[next], "--repeat") == 0) {
            repeat = MAX(1, atoi(argv[next + 1]));
            next += 2;
        } else if (next + 2 < argc && strcmp(argv[next], "--rewrite") == 0) {
            rewritten = argv[next + 1];
            next += 2;
        } else if (next + 1 < argc && strcmp(argv[next], "--rewrite-only") == 0) {
            rewrite_only = TRUE;
            next += 1;
        } else {
            break;
        }
    }
    if (next + 1 >= argc)
        return 2;
    const char *mode = argv[next];
    ++next;
    char *original = NULL;
    if (rewritten && !g_file_get_contents(rewritten, &original, NULL, NULL))
        return 3;
    GList *files = files_for(argv + next);
    GList *items = NULL;
    for (int k = 0; k < repeat; ++k) {
        if (rewritten && k > 0)
            rewrite(rewritten, original, k);
        if (k > 0 && rewrite_only)
            continue;
        g_list_free_full(items, g_object_unref);
        const gint64 asked = g_get_monotonic_time();
        items = ask_shown(types, count, mode, files);
        /* For the benchmarks: how long the first right-click held the file manager. */
        if (k == 0 && g_getenv("TAMBLE_HOST_TIMES"))
            fprintf(stderr, "asked in %" G_GINT64_FORMAT " us\n", g_get_monotonic_time() - asked);
    }
    print_menu(items, activate);
    g_list_free_full(items, g_object_unref);
    g_list_free_full(files, g_object_unref);
    g_free(original);
    return 0;
}
