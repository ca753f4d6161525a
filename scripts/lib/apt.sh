# Sourced by the scripts that install packages with apt.
#
#   as_root cmd...          runs cmd as root: directly when we are root,
#                           through sudo otherwise
#   apt_missing pkg...      prints, one a line, the packages of the list that
#                           are not installed
#   apt_install pkg...      refreshes the package lists and installs the
#                           packages, without their recommendations
#   apt_install_missing pkg...   installs those of the list that are missing;
#                           nothing is run when all are present. The names it
#                           installed are in the array apt_installed.

as_root() {
    if [ "$(id -u)" -eq 0 ]; then
        "$@"
    else
        sudo "$@"
    fi
}

apt_missing() {
    local p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
            printf '%s\n' "$p"
        fi
    done
}

apt_install() {
    export DEBIAN_FRONTEND=noninteractive
    as_root apt-get update -qq
    as_root apt-get install -y -qq --no-install-recommends "$@"
}

apt_install_missing() {
    mapfile -t apt_installed < <(apt_missing "$@")
    if [ ${#apt_installed[@]} -gt 0 ]; then
        apt_install "${apt_installed[@]}"
    fi
}
