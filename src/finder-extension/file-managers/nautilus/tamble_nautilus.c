/* GNOME Files (Nautilus 43): the program's submenu in the context menu of selected items and of a
 * folder's background, as the helper draws it. Nautilus has no separators for extensions; its
 * headers stand as items that cannot be chosen. */
#include <nautilus-extension.h>

#define TAMBLE_HOST nautilus
#define TAMBLE_HOST_TYPE Nautilus
#define TAMBLE_HOST_UPPER NAUTILUS
#define TAMBLE_HOST_PROVIDER_IFACE NautilusMenuProviderInterface
#define TAMBLE_HOST_WINDOW_PARAMETER
#define TAMBLE_HOST_TIP NULL
#define TAMBLE_HOST_SEPARATORS 0
#define TAMBLE_HOST_BACKGROUND_SEPARATORS 0
#include "../common/tamble_menu_provider.h"
