/* Nemo: the program's submenu in the context menu of selected items and of a folder's background,
 * as the helper draws it, separators and headers (items that cannot be chosen) included. */
#include "../common/tamble_menu_client.h"

#include <libnemo-extension/nemo-menu-provider.h>
#include <libnemo-extension/nemo-menu.h>
#include <libnemo-extension/nemo-extension-types.h>

#define TAMBLE_TYPE_NEMO_PROVIDER (tamble_nemo_provider_get_type())
G_DECLARE_FINAL_TYPE(TambleNemoProvider, tamble_nemo_provider, TAMBLE, NEMO_PROVIDER, GObject)

struct _TambleNemoProvider
{
    GObject parent_instance;
};

static void menu_provider_init(NemoMenuProviderIface *iface);

G_DEFINE_DYNAMIC_TYPE_EXTENDED(TambleNemoProvider, tamble_nemo_provider, G_TYPE_OBJECT, G_TYPE_FLAG_FINAL,
                               G_IMPLEMENT_INTERFACE_DYNAMIC(NEMO_TYPE_MENU_PROVIDER, menu_provider_init))

static void tamble_nemo_provider_class_init(TambleNemoProviderClass *klass) { (void)klass; }
static void tamble_nemo_provider_class_finalize(TambleNemoProviderClass *klass) { (void)klass; }
static void tamble_nemo_provider_init(TambleNemoProvider *self) { (void)self; }

static void on_activate(NemoMenuItem *item, gpointer user_data)
{
    (void)user_data;
    const TambleSelection *selection = g_object_get_data(G_OBJECT(item), "tamble-selection");
    const char *preset = g_object_get_data(G_OBJECT(item), "tamble-preset");
    tamble_menu_choose(selection, preset);
}

/* The local path of a file the view shows; NULL for one that is not on a local disk. */
static char *local_path(NemoFileInfo *file)
{
    GFile *location = nemo_file_info_get_location(file);
    if (!location)
        return NULL;
    char *path = g_file_get_path(location);
    g_object_unref(location);
    return path;
}

static GList *items_for(const TambleSelection *selection)
{
    TambleMenu *menu = tamble_menu_request(selection);
    if (!menu)
        return NULL;
    /* Nemo insists on a tip, which it shows in the status bar. */
    NemoMenuItem *top = nemo_menu_item_new("Tamble::menu", menu->title, "", menu->icon);
    NemoMenu *submenu = nemo_menu_new();
    for (guint i = 0; i < menu->items->len; ++i) {
        const TambleMenuItem *line = g_ptr_array_index(menu->items, i);
        char *name = g_strdup_printf("Tamble::item%u", i);
        NemoMenuItem *item = line->role == TAMBLE_MENU_SEPARATOR ? nemo_menu_item_new_separator(name)
                                                                 : nemo_menu_item_new(name, line->title, "", NULL);
        g_free(name);
        g_object_set(item, "sensitive", line->enabled && line->role != TAMBLE_MENU_HEADER, NULL);
        if (line->role == TAMBLE_MENU_ENTRY || line->role == TAMBLE_MENU_OPEN) {
            g_object_set_data_full(G_OBJECT(item), "tamble-selection", tamble_selection_copy(menu->selection),
                                   (GDestroyNotify)tamble_selection_free);
            if (line->role == TAMBLE_MENU_ENTRY)
                g_object_set_data_full(G_OBJECT(item), "tamble-preset", g_strdup(line->id), g_free);
            g_signal_connect(item, "activate", G_CALLBACK(on_activate), NULL);
        }
        nemo_menu_append_item(submenu, item);
        g_object_unref(item);
    }
    nemo_menu_item_set_submenu(top, submenu);
    g_object_unref(submenu);
    tamble_menu_free(menu);
    return g_list_append(NULL, top);
}

static GList *get_file_items(NemoMenuProvider *provider, GtkWidget *window, GList *files)
{
    (void)provider;
    (void)window;
    GPtrArray *paths = g_ptr_array_new_with_free_func(g_free);
    for (GList *l = files; l; l = l->next) {
        char *path = local_path(NEMO_FILE_INFO(l->data));
        /* Items that are not on a local disk are no business of the program's. */
        if (!path) {
            g_ptr_array_unref(paths);
            return NULL;
        }
        g_ptr_array_add(paths, path);
    }
    g_ptr_array_add(paths, NULL);
    GList *items = NULL;
    if (paths->len > 1) {
        TambleSelection *selection = tamble_selection_new((const char *const *)paths->pdata, NULL);
        items = items_for(selection);
        tamble_selection_free(selection);
    }
    g_ptr_array_unref(paths);
    return items;
}

static GList *get_background_items(NemoMenuProvider *provider, GtkWidget *window, NemoFileInfo *current_folder)
{
    (void)provider;
    (void)window;
    char *folder = current_folder ? local_path(current_folder) : NULL;
    if (!folder)
        return NULL;
    TambleSelection *selection = tamble_selection_new(NULL, folder);
    GList *items = items_for(selection);
    tamble_selection_free(selection);
    g_free(folder);
    return items;
}

static void menu_provider_init(NemoMenuProviderIface *iface)
{
    iface->get_file_items = get_file_items;
    iface->get_background_items = get_background_items;
}

static GType provider_types[1];

G_MODULE_EXPORT void nemo_module_initialize(GTypeModule *module)
{
    tamble_nemo_provider_register_type(module);
    provider_types[0] = TAMBLE_TYPE_NEMO_PROVIDER;
}

G_MODULE_EXPORT void nemo_module_shutdown(void) {}

G_MODULE_EXPORT void nemo_module_list_types(const GType **types, int *num_types)
{
    *types = provider_types;
    *num_types = G_N_ELEMENTS(provider_types);
}
