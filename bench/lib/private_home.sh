# A private home for the command line's runs: use_private_home FOLDER points HOME, the XDG folders and
# the language at FOLDER (made here, with its runtime folder), and takes away any display, so that
# no benchmark reads or writes the user's own settings, presets or history.
use_private_home() {
  local home=$1
  export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/.runtime" LANGUAGE=en LC_ALL=C.UTF-8
  unset DISPLAY WAYLAND_DISPLAY QT_QPA_PLATFORM
  mkdir -p "$home"
  mkdir -m 700 "$home/.runtime"
}
