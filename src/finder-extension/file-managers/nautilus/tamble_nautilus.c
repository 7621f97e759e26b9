/* GNOME Files (Nautilus 43): the program's submenu in the context menu of selected items and of a
 * folder's background, as the helper draws it. Nautilus has no separators for extensions; its
 * headers stand as items that cannot be chosen. */
#include "../common/tamble_menu_client.h"

#include <nautilus-extension.h>

#define TAMBLE_TYPE_NAUTILUS_PROVIDER (tamble_nautilus_provider_get_type())
G_DECLARE_FINAL_TYPE(TambleNautilusProvider, tamble_nautilus_provider, TAMBLE, NAUTILUS_PROVIDER, GObject)

struct _TambleNautilusProvider
{
    GObject parent_instance;
};

static void menu_provider_init(NautilusMenuProviderInterface *iface);

G_DEFINE_DYNAMIC_TYPE_EXTENDED(TambleNautilusProvider, tamble_nautilus_provider, G_TYPE_OBJECT, G_TYPE_FLAG_FINAL,
                               G_IMPLEMENT_INTERFACE_DYNAMIC(NAUTILUS_TYPE_MENU_PROVIDER, menu_provider_init))

static void tamble_nautilus_provider_class_init(TambleNautilusProviderClass *klass) { (void)klass; }
static void tamble_nautilus_provider_class_finalize(TambleNautilusProviderClass *klass) { (void)klass; }
static void tamble_nautilus_provider_init(TambleNautilusProvider *self) { (void)self; }

static void on_activate(NautilusMenuItem *item, gpointer user_data)
{
    (void)user_data;
    const TambleSelection *selection = g_object_get_data(G_OBJECT(item), "tamble-selection");
    const char *preset = g_object_get_data(G_OBJECT(item), "tamble-preset");
    tamble_menu_choose(selection, preset);
}

/* The local path of a file the view shows; NULL for one that is not on a local disk. */
static char *local_path(NautilusFileInfo *file)
{
    GFile *location = nautilus_file_info_get_location(file);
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
    NautilusMenuItem *top = nautilus_menu_item_new("Tamble::menu", menu->title, NULL, menu->icon);
    NautilusMenu *submenu = nautilus_menu_new();
    for (guint i = 0; i < menu->items->len; ++i) {
        const TambleMenuItem *line = g_ptr_array_index(menu->items, i);
        if (line->role == TAMBLE_MENU_SEPARATOR)
            continue;
        char *name = g_strdup_printf("Tamble::item%u", i);
        NautilusMenuItem *item = nautilus_menu_item_new(name, line->title, NULL, NULL);
        g_free(name);
        g_object_set(item, "sensitive", line->enabled && line->role != TAMBLE_MENU_HEADER, NULL);
        if (line->role == TAMBLE_MENU_ENTRY || line->role == TAMBLE_MENU_OPEN) {
            g_object_set_data_full(G_OBJECT(item), "tamble-selection", tamble_selection_copy(menu->selection),
                                   (GDestroyNotify)tamble_selection_free);
            if (line->role == TAMBLE_MENU_ENTRY)
                g_object_set_data_full(G_OBJECT(item), "tamble-preset", g_strdup(line->id), g_free);
            g_signal_connect(item, "activate", G_CALLBACK(on_activate), NULL);
        }
        nautilus_menu_append_item(submenu, item);
        g_object_unref(item);
    }
    nautilus_menu_item_set_submenu(top, submenu);
    g_object_unref(submenu);
    tamble_menu_free(menu);
    return g_list_append(NULL, top);
}

static GList *get_file_items(NautilusMenuProvider *provider, GList *files)
{
    (void)provider;
    GPtrArray *paths = g_ptr_array_new_with_free_func(g_free);
    for (GList *l = files; l; l = l->next) {
        char *path = local_path(NAUTILUS_FILE_INFO(l->data));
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

static GList *get_background_items(NautilusMenuProvider *provider, NautilusFileInfo *current_folder)
{
    (void)provider;
    char *folder = current_folder ? local_path(current_folder) : NULL;
    if (!folder)
        return NULL;
    TambleSelection *selection = tamble_selection_new(NULL, folder);
    GList *items = items_for(selection);
    tamble_selection_free(selection);
    g_free(folder);
    return items;
}

static void menu_provider_init(NautilusMenuProviderInterface *iface)
{
    iface->get_file_items = get_file_items;
    iface->get_background_items = get_background_items;
}

static GType provider_types[1];

G_MODULE_EXPORT void nautilus_module_initialize(GTypeModule *module)
{
    tamble_nautilus_provider_register_type(module);
    provider_types[0] = TAMBLE_TYPE_NAUTILUS_PROVIDER;
}

G_MODULE_EXPORT void nautilus_module_shutdown(void) {}

G_MODULE_EXPORT void nautilus_module_list_types(const GType **types, int *num_types)
{
    *types = provider_types;
    *num_types = G_N_ELEMENTS(provider_types);
}
