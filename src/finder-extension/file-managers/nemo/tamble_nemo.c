/* Nemo: the program's submenu in the context menu of selected items and of a folder's background,
 * as the helper draws it, headers (items that cannot be chosen) included, and separators in the
 * selection's menu: the background's menu draws an extension's separator as a blank line. */
#include <libnemo-extension/nemo-menu-provider.h>
#include <libnemo-extension/nemo-menu.h>
#include <libnemo-extension/nemo-extension-types.h>

#define TAMBLE_HOST nemo
#define TAMBLE_HOST_TYPE Nemo
#define TAMBLE_HOST_UPPER NEMO
#define TAMBLE_HOST_PROVIDER_IFACE NemoMenuProviderIface
/* Nemo hands the window the menu opens in; the program's menu does not need it. */
#define TAMBLE_HOST_WINDOW_PARAMETER GtkWidget *window G_GNUC_UNUSED,
/* Nemo insists on a tip, which it shows in the status bar. */
#define TAMBLE_HOST_TIP ""
#define TAMBLE_HOST_SEPARATORS 1
#define TAMBLE_HOST_BACKGROUND_SEPARATORS 0
#include "../common/tamble_menu_provider.h"
