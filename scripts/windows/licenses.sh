# The licences of what the Windows programs link, kept in the prefix beside
# the libraries (sourced by build-deps). Each component gets a folder,
# share/licenses/<Debian source package>/, with its licence files as the
# source it was built from carries them and a file `component`:
#
#   source=<Debian source package>
#   version=<its exact version, from the unpacked debian/changelog>
#   files=<prefix files that are its, as shell patterns>
#   packages=<the Debian packages it came in, with their versions>
#   notice=<a sentence its licence wants in the documentation>
#
# The toolchain's runtime (libstdc++, libgcc, winpthreads, the C runtime)
# gets the same from the copyright files of the compiler packages. The
# packaging step (packaging/sbom.py) builds the notices and the SBOM from
# these folders alone. A licence file missing from its source fails the step.
#
# Kept apart from the recipe's own revision: a prefix finished before these
# folders were recorded is completed (its sources fetched again and checked
# against the versions its name was made from), not built again.

# Raise when what goes into share/licenses changes.
licenses_recipe=2

# <source> <files in the prefix> -- <licence files in the unpacked source>
license_table=(
    "wxwidgets3.2|lib/libwx_* lib/wx/* include/wx-3.2/*|docs/licence.txt docs/lgpl.txt 3rdparty/nanosvg/LICENSE.txt"
    "zlib|lib/libz.a include/zlib.h include/zconf.h|LICENSE"
    "libpng1.6|lib/libpng* include/png*.h include/libpng16/*|LICENSE"
    "libjpeg-turbo|lib/libjpeg.a include/jconfig.h include/jerror.h include/jmorecfg.h include/jpeglib.h|LICENSE.md README.ijg"
    "expat|lib/libexpat.a include/expat*.h|expat/COPYING"
)

# What a licence asks to be said in the documentation, word for word.
license_notice_libjpeg_turbo="This software is based in part on the work of the Independent JPEG Group."

# Debian packages whose copyright file covers what the programs take from
# them: the C++ runtime and libgcc (GCC's runtime library exception), the
# C runtime and winpthreads, and CLI11's headers.
license_packages=(
    "g++-mingw-w64-x86-64-posix|/usr/lib/gcc/x86_64-w64-mingw32/*"
    "mingw-w64-x86-64-dev|/usr/x86_64-w64-mingw32/*"
    "libcli11-dev|include/CLI/*"
)

licenses_stamp() { echo "$prefix/share/licenses/.complete"; }

licenses_current() {
    [ "$(cat "$(licenses_stamp)" 2>/dev/null)" = "licenses $licenses_recipe" ]
}

# Writes one component's folder; $1 the source, $2 its version, $3 its
# files, $4... the licence files to copy, each as <name>=<path>.
write_component() {
    local source=$1 version=$2 files=$3 dir
    shift 3
    dir=$prefix/share/licenses/$source
    rm -rf "$dir"
    mkdir -p "$dir"
    local copy file notice_var
    for copy in "$@"; do
        file=${copy#*=}
        if [ ! -s "$file" ]; then
            echo "licenses: $source has no licence file $file" >&2
            return 1
        fi
        cp "$file" "$dir/${copy%%=*}"
    done
    notice_var=license_notice_${source//[-.]/_}
    {
        echo "source=$source"
        echo "version=$version"
        echo "files=$files"
        [ -z "${!notice_var:-}" ] || echo "notice=${!notice_var}"
    } >"$dir/component"
}

# The step: every source unpacked under $work/src (enter_source), each
# checked against the version the prefix's name was made from
# ($description).
build_licenses() {
    local entry source files paths tree version wanted path
    local copies
    for entry in "${license_table[@]}"; do
        IFS='|' read -r source files paths <<<"$entry"
        (enter_source "$source")
        tree=$(find "$work/src/$source" -mindepth 1 -maxdepth 1 -type d | head -n1)
        version=$(dpkg-parsechangelog -l "$tree/debian/changelog" -S Version)
        wanted=$(awk -v s="$source" '$1 == s { print $2 }' <<<"$description")
        # The .dsc's name that the prefix's name comes from carries no epoch.
        if [ "${version#*:}" != "$wanted" ]; then
            echo "licenses: $source unpacked as $version, but the prefix was made from $wanted" >&2
            return 1
        fi
        copies=()
        # Named for where they are in the source: two may share a name.
        for path in $paths; do
            copies+=("${path//\//_}=$tree/$path")
        done
        write_component "$source" "$version" "$files" "${copies[@]}"
    done
    local package pkg_source pkg_version
    for entry in "${license_packages[@]}"; do
        IFS='|' read -r package files <<<"$entry"
        read -r pkg_source pkg_version < <(dpkg-query -W -f '${source:Package} ${source:Version}\n' "$package")
        write_component "$pkg_source" "$pkg_version" "$files" "copyright=/usr/share/doc/$package/copyright"
        dpkg-query -W -f 'packages=${Package} ${Version}\n' "$package" >>"$prefix/share/licenses/$pkg_source/component"
    done
    echo "licenses $licenses_recipe" >"$(licenses_stamp)"
}
