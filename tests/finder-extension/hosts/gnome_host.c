/* Loads a file-manager plug-in the way GNOME Files (or, built with HOST_NEMO, Nemo) does: opens the
 * module, lets it register its types on a type module, makes one object of each, and asks every
 * menu provider for the context menu of the named files or of a folder's background. Prints what
 * the file manager would draw, as JSON:
 *   {"title", "icon", "items": [{"title", "enabled", "separator"}]}, or null when no item came.
 * usage: HOST PLUGIN [--activate N] items PATH... | background FOLDER
 * --activate N chooses the N-th item of the submenu, as a click on it does. */
#include <gio/gio.h>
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
    gboolean sensitive = FALSE;
    g_object_get(item, "label", &label, "sensitive", &sensitive, NULL);
    json_builder_begin_object(builder);
    json_builder_set_member_name(builder, "separator");
    json_builder_add_boolean_value(builder, separator);
    if (!separator) {
        json_builder_set_member_name(builder, "title");
        json_builder_add_string_value(builder, label ? label : "");
        json_builder_set_member_name(builder, "enabled");
        json_builder_add_boolean_value(builder, sensitive);
    }
    json_builder_end_object(builder);
    g_free(label);
}

int main(int argc, char **argv)
{
    if (argc < 4) {
        fprintf(stderr, "usage: %s PLUGIN [--activate N] items PATH... | background FOLDER\n", argv[0]);
        return 2;
    }
    int next = 2;
    int activate = -1;
    if (strcmp(argv[next], "--activate") == 0 && next + 2 < argc) {
        activate = atoi(argv[next + 1]);
        next += 2;
    }
    const gboolean background = strcmp(argv[next], "background") == 0;
    ++next;

    HostModule *module = g_object_new(HOST_TYPE_MODULE, NULL);
    module->path = g_strdup(argv[1]);
    if (!g_type_module_use(G_TYPE_MODULE(module)))
        return 3;
    const GType *types = NULL;
    int count = 0;
    module->list_types(&types, &count);

    GList *files = NULL;
    for (int i = next; i < argc; ++i)
        files = g_list_append(files, file_for(argv[i]));

    GList *items = NULL;
    for (int t = 0; t < count; ++t) {
        GObject *provider = g_object_new(types[t], NULL);
        if (G_TYPE_CHECK_INSTANCE_TYPE(provider, MENU_PROVIDER_TYPE)) {
            GList *more = background ? get_background_items(MENU_PROVIDER(provider), files ? files->data : NULL)
                                     : get_file_items(MENU_PROVIDER(provider), files);
            items = g_list_concat(items, more);
        }
        g_object_unref(provider);
    }

    if (!items) {
        printf("null\n");
        g_list_free_full(files, g_object_unref);
        return 0;
    }
    JsonBuilder *builder = json_builder_new();
    {
        MenuItem *top = items->data;
        char *label = NULL;
        char *icon = NULL;
        Menu *submenu = NULL;
        g_object_get(top, "label", &label, "icon", &icon, "menu", &submenu, NULL);
        json_builder_begin_object(builder);
        json_builder_set_member_name(builder, "count");
        json_builder_add_int_value(builder, g_list_length(items));
        json_builder_set_member_name(builder, "title");
        json_builder_add_string_value(builder, label ? label : "");
        json_builder_set_member_name(builder, "icon");
        json_builder_add_string_value(builder, icon ? icon : "");
        json_builder_set_member_name(builder, "items");
        json_builder_begin_array(builder);
        GList *lines = submenu ? menu_get_items(submenu) : NULL;
        int index = 0;
        for (GList *l = lines; l; l = l->next, ++index) {
            add_drawn(builder, l->data);
            if (index == activate)
                menu_item_activate(l->data);
        }
        json_builder_end_array(builder);
        json_builder_end_object(builder);
        menu_item_list_free(lines);
        g_clear_object(&submenu);
        g_free(label);
        g_free(icon);
    }
    JsonGenerator *generator = json_generator_new();
    JsonNode *root = json_builder_get_root(builder);
    json_generator_set_root(generator, root);
    char *text = json_generator_to_data(generator, NULL);
    printf("%s\n", text);
    g_free(text);
    json_node_unref(root);
    g_object_unref(generator);
    g_object_unref(builder);
    g_list_free_full(items, g_object_unref);
    g_list_free_full(files, g_object_unref);
    return 0;
}
