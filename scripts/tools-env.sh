# The folder setup.sh keeps fetched tools in, and how their versions compare (sourced by the scripts).
QORVEL_TOOLS=${QORVEL_TOOLS_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/qorvel}

# version_at_least MIN HAS: true when version HAS is MIN or later.
version_at_least() {
  [ "$(printf '%s\n' "$1" "$2" | sort -V | head -n1)" = "$1" ]
}
