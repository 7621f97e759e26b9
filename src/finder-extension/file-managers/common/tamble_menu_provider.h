/* The menu provider of the GNOME-family file managers (Nautilus, Nemo), whose extension APIs differ
 * only in their prefixes, one argument and separators. A plug-in defines, then includes this once:
 *   TAMBLE_HOST            the API's function prefix: nautilus
 *   TAMBLE_HOST_TYPE       its type prefix: Nautilus
 *   TAMBLE_HOST_UPPER      its macro prefix: NAUTILUS
 *   TAMBLE_HOST_PROVIDER_IFACE   the menu provider's interface struct
 *   TAMBLE_HOST_WINDOW_PARAMETER what comes before the files in the provider's calls (may be empty)
 *   TAMBLE_HOST_TIP        the tip every item gets
 *   TAMBLE_HOST_SEPARATORS 1 where the menu can hold separators, else 0 (they are left out)
 *   TAMBLE_HOST_BACKGROUND_SEPARATORS  the same for the menu of a folder's background
 * It defines the provider's GObject type and the module entry points the file manager looks up. */
#include "tamble_menu_client.h"

#define TAMBLE_PASTE_(a, b) a##b
#define TAMBLE_PASTE(a, b) TAMBLE_PASTE_(a, b)
/* Passes its arguments on expanded, for GLib's macros that paste theirs. */
#define TAMBLE_EXPANDED(macro, ...) macro(__VA_ARGS__)

#define TAMBLE_HOST_FN(name) TAMBLE_PASTE(TAMBLE_HOST, TAMBLE_PASTE(_, name))
#define TAMBLE_HOST_T(name) TAMBLE_PASTE(TAMBLE_HOST_TYPE, name)
#define TAMBLE_HOST_M(name) TAMBLE_PASTE(TAMBLE_HOST_UPPER, TAMBLE_PASTE(_, name))

/* TambleNautilusProvider, tamble_nautilus_provider_*: one type name per host, so that both plug-ins
 * can live in one process. */
#define TAMBLE_PROVIDER TAMBLE_PASTE(TAMBLE_PASTE(Tamble, TAMBLE_HOST_TYPE), Provider)
#define TAMBLE_PROVIDER_FN(suffix) TAMBLE_PASTE(TAMBLE_PASTE(tamble_, TAMBLE_HOST), TAMBLE_PASTE(_provider_, suffix))

TAMBLE_EXPANDED(G_DECLARE_FINAL_TYPE, TAMBLE_PROVIDER, TAMBLE_PASTE(TAMBLE_PASTE(tamble_, TAMBLE_HOST), _provider), TAMBLE,
                TAMBLE_PASTE(TAMBLE_HOST_UPPER, _PROVIDER), GObject)

struct TAMBLE_PASTE(_, TAMBLE_PROVIDER)
{
    GObject parent_instance;
};

static void menu_provider_init(TAMBLE_HOST_PROVIDER_IFACE *iface);

/* What G_IMPLEMENT_INTERFACE_DYNAMIC does, as a call: its braces cannot pass through TAMBLE_EXPANDED. */
static void add_menu_provider_interface(GTypeModule *type_module, GType type)
{
    const GInterfaceInfo info = {(GInterfaceInitFunc)(void (*)(void))menu_provider_init, NULL, NULL};
    g_type_module_add_interface(type_module, type, TAMBLE_HOST_M(TYPE_MENU_PROVIDER), &info);
}

TAMBLE_EXPANDED(G_DEFINE_DYNAMIC_TYPE_EXTENDED, TAMBLE_PROVIDER, TAMBLE_PASTE(TAMBLE_PASTE(tamble_, TAMBLE_HOST), _provider),
                G_TYPE_OBJECT, G_TYPE_FLAG_FINAL, add_menu_provider_interface(type_module, g_define_type_id))

/* The providers the file manager made: each is told when a late answer of the helper's came in. */
static GSList *providers;

static void provider_finalize(GObject *object)
{
    providers = g_slist_remove(providers, object);
    G_OBJECT_CLASS(TAMBLE_PROVIDER_FN(parent_class))->finalize(object);
}

static void TAMBLE_PROVIDER_FN(class_init)(TAMBLE_PASTE(TAMBLE_PROVIDER, Class) *klass)
{
    G_OBJECT_CLASS(klass)->finalize = provider_finalize;
}
static void TAMBLE_PROVIDER_FN(class_finalize)(TAMBLE_PASTE(TAMBLE_PROVIDER, Class) *klass) { (void)klass; }
static void TAMBLE_PROVIDER_FN(init)(TAMBLE_PROVIDER *self) { providers = g_slist_prepend(providers, self); }

/* The file manager asks for the menus again, and now finds the answer. */
static void items_updated(void)
{
    for (GSList *l = providers; l; l = l->next)
        TAMBLE_HOST_FN(menu_provider_emit_items_updated_signal)(TAMBLE_HOST_M(MENU_PROVIDER)(l->data));
}

static void on_activate(TAMBLE_HOST_T(MenuItem) *item, gpointer user_data)
{
    (void)user_data;
    const TambleSelection *selection = g_object_get_data(G_OBJECT(item), "tamble-selection");
    const char *preset = g_object_get_data(G_OBJECT(item), "tamble-preset");
    tamble_menu_choose(selection, preset);
}

/* The local path of a file the view shows; NULL for one that is not on a local disk. */
static char *local_path(TAMBLE_HOST_T(FileInfo) *file)
{
    GFile *location = TAMBLE_HOST_FN(file_info_get_location)(file);
    if (!location)
        return NULL;
    char *path = g_file_get_path(location);
    g_object_unref(location);
    return path;
}

static const char *role_name(TambleMenuRole role)
{
    switch (role) {
    case TAMBLE_MENU_HEADER:
        return "header";
    case TAMBLE_MENU_ENTRY:
        return "entry";
    case TAMBLE_MENU_SEPARATOR:
        return "separator";
    case TAMBLE_MENU_OPEN:
        return "open";
    case TAMBLE_MENU_SUBMENU:
        return "submenu";
    }
    return "";
}

/* The file managers know an item by its name alone: GNOME Files keeps the actions of the
 * selection's menu and of the background's in one map, and Nemo reuses a menu node of the same
 * name, even one that was a separator. So a name says which menu (`place`: the menu and, in a
 * kind's submenu, its line), where in it, what kind of line and, for an entry, which preset (for
 * a submenu, its first): it never stands for two different lines. */
static char *item_name(const char *place, guint index, const TambleMenuItem *line)
{
    const TambleMenuItem *first = line->role == TAMBLE_MENU_SUBMENU ? g_ptr_array_index(line->items, 0) : NULL;
    const char *id = first ? first->id : line->id;
    return g_strdup_printf("Tamble::%s::%u::%s%s%s", place, index, role_name(line->role), id ? "::" : "", id ? id : "");
}

/* The menu's lines; `separators` where the file manager draws them. */
static TAMBLE_HOST_T(Menu) *submenu_of(const GPtrArray *lines, const TambleSelection *selection, const char *place,
                                       gboolean separators)
{
    TAMBLE_HOST_T(Menu) *submenu = TAMBLE_HOST_FN(menu_new)();
    for (guint i = 0; i < lines->len; ++i) {
        const TambleMenuItem *line = g_ptr_array_index(lines, i);
        if (line->role == TAMBLE_MENU_SEPARATOR && !separators)
            continue;
        char *name = item_name(place, i, line);
        TAMBLE_HOST_T(MenuItem) *item =
#if TAMBLE_HOST_SEPARATORS
            line->role == TAMBLE_MENU_SEPARATOR ? TAMBLE_HOST_FN(menu_item_new_separator)(name) :
#endif
                                                TAMBLE_HOST_FN(menu_item_new)(name, line->title, TAMBLE_HOST_TIP, NULL);
        g_object_set(item, "sensitive", line->enabled && line->role != TAMBLE_MENU_HEADER, NULL);
        if (line->role == TAMBLE_MENU_SUBMENU) {
            char *inner = g_strdup_printf("%s::%u", place, i);
            TAMBLE_HOST_T(Menu) *kind = submenu_of(line->items, selection, inner, separators);
            TAMBLE_HOST_FN(menu_item_set_submenu)(item, kind);
            g_object_unref(kind);
            g_free(inner);
        }
        if (line->role == TAMBLE_MENU_ENTRY || line->role == TAMBLE_MENU_OPEN) {
            g_object_set_data_full(G_OBJECT(item), "tamble-selection", tamble_selection_copy(selection),
                                   (GDestroyNotify)tamble_selection_free);
            if (line->role == TAMBLE_MENU_ENTRY)
                g_object_set_data_full(G_OBJECT(item), "tamble-preset", g_strdup(line->id), g_free);
            g_signal_connect(item, "activate", G_CALLBACK(on_activate), NULL);
        }
        g_free(name);
        TAMBLE_HOST_FN(menu_append_item)(submenu, item);
        g_object_unref(item);
    }
    return submenu;
}

static GList *items_for(const TambleSelection *selection, const char *kind, gboolean separators)
{
    TambleMenu *menu = tamble_menu_request(selection);
    if (!menu)
        return NULL;
    char *top_name = g_strconcat("Tamble::", kind, NULL);
    TAMBLE_HOST_T(MenuItem) *top = TAMBLE_HOST_FN(menu_item_new)(top_name, menu->title, TAMBLE_HOST_TIP, menu->icon);
    g_free(top_name);
    TAMBLE_HOST_T(Menu) *submenu = submenu_of(menu->items, menu->selection, kind, separators);
    TAMBLE_HOST_FN(menu_item_set_submenu)(top, submenu);
    g_object_unref(submenu);
    tamble_menu_free(menu);
    return g_list_append(NULL, top);
}

static GList *get_file_items(TAMBLE_HOST_T(MenuProvider) *provider, TAMBLE_HOST_WINDOW_PARAMETER GList *files)
{
    (void)provider;
    GPtrArray *paths = g_ptr_array_new_with_free_func(g_free);
    for (GList *l = files; l; l = l->next) {
        char *path = local_path(TAMBLE_HOST_M(FILE_INFO)(l->data));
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
        items = items_for(selection, "selection", TAMBLE_HOST_SEPARATORS);
        tamble_selection_free(selection);
    }
    g_ptr_array_unref(paths);
    return items;
}

static GList *get_background_items(TAMBLE_HOST_T(MenuProvider) *provider, TAMBLE_HOST_WINDOW_PARAMETER
                                   TAMBLE_HOST_T(FileInfo) *current_folder)
{
    (void)provider;
    char *folder = current_folder ? local_path(current_folder) : NULL;
    if (!folder)
        return NULL;
    TambleSelection *selection = tamble_selection_new(NULL, folder);
    GList *items = items_for(selection, "background", TAMBLE_HOST_BACKGROUND_SEPARATORS);
    tamble_selection_free(selection);
    g_free(folder);
    return items;
}

static void menu_provider_init(TAMBLE_HOST_PROVIDER_IFACE *iface)
{
    iface->get_file_items = get_file_items;
    iface->get_background_items = get_background_items;
}

static GType provider_types[1];

G_MODULE_EXPORT void TAMBLE_HOST_FN(module_initialize)(GTypeModule *module)
{
    TAMBLE_PROVIDER_FN(register_type)(module);
    provider_types[0] = TAMBLE_PROVIDER_FN(get_type)();
    tamble_menu_set_update_handler(items_updated);
}

G_MODULE_EXPORT void TAMBLE_HOST_FN(module_shutdown)(void) {}

G_MODULE_EXPORT void TAMBLE_HOST_FN(module_list_types)(const GType **types, int *num_types)
{
    *types = provider_types;
    *num_types = G_N_ELEMENTS(provider_types);
}
