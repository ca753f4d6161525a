#!/usr/bin/env python3
"""The SPDX 2.3 document of a package, from what its build used.

  sbom.py deb --deb FILE --out FILE.spdx.json [common options]
      The components of the Debian package: every library its programs link
      (their NEEDED entries, found in dpkg's database) and every package
      whose headers the build compiled in without linking a library of it
      (a header-only library: the objects' dependency files).

  sbom.py windows --prefix DIR --map FILE... --package FILE...
                  --out FILE.spdx.json --notices FILE [--title TEXT] [common]
      The components of the Windows packages: every archive the linker took
      members from (its map file per program) and every header-only library
      the build compiled in, each found in the prefix of build-deps
      (share/licenses/<source>/component); also writes the notices that ship
      beside the programs, from the licence files kept there.

  common: --name NAME --version VERSION --vendor NAME --namespace URI
          --build DIR [--epoch SECONDS]

The time of the document is SOURCE_DATE_EPOCH, else --epoch. Components are
named by their Debian source package, at its exact version; their licences
come from licenses.txt beside this script.
"""

import argparse
import datetime
import fnmatch
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent

# Sources whose headers only declare the system's interface: the kernel's
# UAPI headers, which reach every program through the C library's.
SYSTEM_HEADERS = {"linux"}

# Build-tree folders whose objects go into no shipped program.
NOT_SHIPPED = ("tests", "host-tools", "CMakeFiles/CMakeScratch")


class Fault(Exception):
    pass


def read_licenses():
    table = {}
    for line in (HERE / "licenses.txt").read_text().splitlines():
        line = line.strip()
        if line and not line.startswith("#"):
            source, expression = line.split(None, 1)
            table[source] = expression
    return table


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


def spdx_id(kind, name):
    return "SPDXRef-" + kind + "-" + re.sub(r"[^A-Za-z0-9.-]", "-", name)


def created(epoch):
    value = os.environ.get("SOURCE_DATE_EPOCH") or epoch
    if value is None:
        raise Fault("neither SOURCE_DATE_EPOCH nor --epoch gives the document's time")
    when = datetime.datetime.fromtimestamp(int(value), datetime.timezone.utc)
    return when.strftime("%Y-%m-%dT%H:%M:%SZ")


# --- what the build compiled and linked ------------------------------------


def depfile_inputs(build):
    """Every file outside the source and build trees that an object of a
    shipped program was compiled from (the compiler's .d files)."""
    build = Path(build).resolve()
    source = HERE.parent.parent
    found = set()
    for depfile in build.rglob("*.d"):
        if not depfile.name.endswith((".o.d", ".obj.d")):
            continue
        relative = depfile.relative_to(build).as_posix()
        if any(relative.startswith(p + "/") or "/" + p + "/" in relative for p in NOT_SHIPPED):
            continue
        text = depfile.read_text(errors="replace").replace("\\\n", " ")
        _, _, inputs = text.partition(":")
        for word in inputs.split():
            path = os.path.normpath(word)
            if not os.path.isabs(path):
                continue
            if path.startswith(str(build) + "/") or path.startswith(str(source) + "/"):
                continue
            found.add(path)
    if not found:
        raise Fault(f"no dependency files of compiled objects under {build}")
    return found


def map_archives(map_file):
    """The archives and objects a GNU ld map file says were linked."""
    used = set()
    text = Path(map_file).read_text(errors="replace")
    members, _, rest = text.partition("\nMemory Configuration")
    if not rest:
        raise Fault(f"{map_file} is no map file of GNU ld")
    for line in members.splitlines():
        match = re.match(r"^(/\S+\.a)\(", line)
        if match:
            used.add(os.path.normpath(match.group(1)))
    for match in re.finditer(r"^LOAD (/\S+\.o)$", rest, re.M):
        used.add(os.path.normpath(match.group(1)))
    return used


def elf_needed(path):
    out = run("readelf", "-d", "-W", str(path))
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


# --- dpkg ------------------------------------------------------------------


def dpkg_owners(paths):
    """{path: binary package} for the paths dpkg knows. usrmerge: a library
    may be recorded under /lib while found under /usr/lib, or the reverse."""
    candidates = {}
    for path in paths:
        candidates[path] = path
        if path.startswith("/usr/lib/"):
            candidates[path[4:]] = path
        elif path.startswith("/lib/"):
            candidates["/usr" + path] = path
    owners = {}
    names = sorted(candidates)
    for start in range(0, len(names), 500):
        result = subprocess.run(["dpkg-query", "-S", *names[start : start + 500]],
                                capture_output=True, text=True)
        for line in result.stdout.splitlines():
            if line.startswith("diversion "):
                continue
            packages, _, path = line.partition(": ")
            if path in candidates:
                owners[candidates[path]] = packages.split(",")[0].strip()
    return owners


def dpkg_sources(packages):
    """{binary package: (source, source version, package version)}."""
    out = run("dpkg-query", "-W", "-f", "${binary:Package}\t${Package}\t${source:Package}\t${source:Version}\t${Version}\n",
              *sorted(packages))
    info = {}
    for line in out.splitlines():
        full, plain, source, source_version, version = line.split("\t")
        info[full] = info[plain] = (source, source_version, f"{plain} {version}")
    return info


def library_paths(sonames):
    paths = {}
    for line in run("ldconfig", "-p").splitlines():
        match = re.match(r"^\s+(\S+) \(([^)]*)\) => (\S+)$", line)
        if match and match.group(1) in sonames and "x86-64" in match.group(2):
            paths.setdefault(match.group(1), match.group(3))
    missing = set(sonames) - set(paths)
    if missing:
        raise Fault("the linker cache knows no " + ", ".join(sorted(missing)))
    return paths


# --- components ------------------------------------------------------------


class Component:
    def __init__(self, source, version, packages=(), notice=None, folder=None):
        self.source = source
        self.version = version
        self.packages = set(packages)
        self.notice = notice
        self.folder = folder
        self.links = {}  # relationship type -> programs

    def link(self, kind, program):
        self.links.setdefault(kind, set()).add(program)


def add(components, source, version, package=None, **kw):
    component = components.get(source)
    if component is None:
        component = components[source] = Component(source, version, **kw)
    elif component.version != version:
        raise Fault(f"{source} is used at two versions, {component.version} and {version}")
    if package:
        component.packages.add(package)
    return component


def deb_components(deb, build):
    components = {}
    with tempfile.TemporaryDirectory() as root:
        run("dpkg-deb", "-x", deb, root)
        programs = {}
        for path in sorted(Path(root).rglob("*")):
            if path.is_file() and not path.is_symlink() and path.read_bytes()[:4] == b"\x7fELF":
                programs[path.name] = elf_needed(path)
    if not programs:
        raise Fault(f"{deb} holds no program")
    sonames = {s for needed in programs.values() for s in needed}
    paths = library_paths(sonames)
    owners = dpkg_owners(paths.values())
    headers = depfile_inputs(build)
    header_owners = dpkg_owners(headers)
    unknown = sorted(set(paths.values()) - set(owners)) + sorted(headers - set(header_owners))
    if unknown:
        raise Fault("files from no Debian package: " + ", ".join(unknown[:10]))
    info = dpkg_sources(set(owners.values()) | set(header_owners.values()))
    for program, needed in programs.items():
        for soname in needed:
            source, version, package = info[owners[paths[soname]]]
            add(components, source, version, package).link("DYNAMIC_LINK", program)
    for path, package in header_owners.items():
        source, version, binary = info[package]
        if source in SYSTEM_HEADERS:
            continue
        component = add(components, source, version, binary)
        if "DYNAMIC_LINK" not in component.links:
            # Which programs took its code the dependency files do not say
            # cheaply: the package as a whole contains it.
            component.link("CONTAINS", "")
    return components


def prefix_components(prefix):
    """The components build-deps recorded, each with its file patterns."""
    found = []
    root = Path(prefix) / "share" / "licenses"
    for record in sorted(root.glob("*/component")):
        fields = {}
        for line in record.read_text().splitlines():
            key, _, value = line.partition("=")
            fields.setdefault(key, []).append(value)
        patterns = [p if p.startswith("/") else str(Path(prefix) / p) for p in fields["files"][0].split()]
        component = Component(fields["source"][0], fields["version"][0], fields.get("packages", []),
                              (fields.get("notice") or [None])[0], record.parent)
        found.append((patterns, component))
    if not found:
        raise Fault(f"{prefix} keeps no licences (share/licenses): run scripts/windows/build-deps")
    return found


def windows_components(prefix, maps, build):
    known = prefix_components(prefix)

    def owner(path):
        for patterns, component in known:
            if any(fnmatch.fnmatch(path, p) for p in patterns):
                return component
        return None

    components = {}
    unowned = set()
    for map_file in maps:
        program = Path(map_file).name.removesuffix(".map") + ".exe"
        for path in map_archives(map_file):
            if path.startswith(str(Path(build).resolve()) + "/"):
                continue  # our own libraries
            component = owner(path)
            if component is None:
                unowned.add(path)
                continue
            components.setdefault(component.source, component).link("STATIC_LINK", program)
    prefix_root = str(Path(prefix).resolve()) + "/"
    for path in depfile_inputs(build):
        component = owner(path)
        if component is None:
            if path.startswith(prefix_root):
                unowned.add(path)
            continue  # the compiler's own headers
        component = components.setdefault(component.source, component)
        if "STATIC_LINK" not in component.links:
            component.link("CONTAINS", "")
    if unowned:
        raise Fault("linked or compiled in, but no component of the prefix owns it (licenses.sh): "
                    + ", ".join(sorted(unowned)[:10]))
    return components


# --- the outputs -------------------------------------------------------------


def document(args, packages, components):
    licenses = read_licenses()
    missing = sorted(s for s in components if s not in licenses)
    if missing:
        raise Fault("no licence known for " + ", ".join(missing) + " (packaging/sbom/licenses.txt)")
    described = []
    spdx_packages = []
    for file in packages:
        ident = spdx_id("Package", Path(file).name)
        described.append(ident)
        spdx_packages.append({
            "SPDXID": ident,
            "name": Path(file).name,
            "versionInfo": args.version,
            "supplier": "Organization: " + args.vendor,
            "downloadLocation": "NOASSERTION",
            "filesAnalyzed": False,
            "licenseConcluded": "NOASSERTION",
            "licenseDeclared": "NOASSERTION",
            "copyrightText": "NOASSERTION",
            "primaryPackagePurpose": "APPLICATION",
        })
    relationships = [{"spdxElementId": "SPDXRef-DOCUMENT", "relationshipType": "DESCRIBES",
                      "relatedSpdxElement": ident} for ident in described]
    for source in sorted(components):
        component = components[source]
        ident = spdx_id("Component", source)
        entry = {
            "SPDXID": ident,
            "name": source,
            "versionInfo": component.version,
            "supplier": "Organization: Debian",
            "downloadLocation": "NOASSERTION",
            "filesAnalyzed": False,
            "licenseConcluded": licenses[source],
            "licenseDeclared": licenses[source],
            "copyrightText": "NOASSERTION",
            "primaryPackagePurpose": "LIBRARY",
            "externalRefs": [{
                "referenceCategory": "PACKAGE-MANAGER",
                "referenceType": "purl",
                "referenceLocator": f"pkg:deb/debian/{source}@{quote(component.version)}?arch=source",
            }],
        }
        if component.packages:
            entry["comment"] = "Debian source package; used through " + ", ".join(
                sorted(component.packages)) + "."
        else:
            entry["comment"] = "Debian source package."
        spdx_packages.append(entry)
        for kind in sorted(component.links):
            programs = sorted(p for p in component.links[kind] if p)
            for package in described:
                relationship = {"spdxElementId": package, "relationshipType": kind, "relatedSpdxElement": ident}
                if programs:
                    relationship["comment"] = "in " + ", ".join(programs)
                relationships.append(relationship)
    body = {"packages": spdx_packages, "relationships": relationships}
    digest = hashlib.sha256(json.dumps(body, sort_keys=True).encode()).hexdigest()[:16]
    return {
        "spdxVersion": "SPDX-2.3",
        "dataLicense": "CC0-1.0",
        "SPDXID": "SPDXRef-DOCUMENT",
        "name": f"{args.name} {args.version}",
        "documentNamespace": f"{args.namespace.rstrip('/')}/{args.name}-{args.version}-{digest}",
        "creationInfo": {
            "created": created(args.epoch),
            "creators": [f"Organization: {args.vendor}", "Tool: kettlor-sbom"],
        },
        "documentDescribes": described,
        **body,
    }


def quote(version):
    return version.replace("%", "%25").replace("+", "%2B").replace(":", "%3A")


def notices(args, components):
    """THIRD-PARTY-NOTICES.txt from the licence files the prefix keeps."""
    lines = [f"Third-party software in {args.title or args.name} {args.version}", "=" * 60, "",
             "The programs in this folder contain the software below. Its licences",
             "and notices follow, as its sources carry them.", ""]
    said = [c.notice for c in components.values() if c.notice]
    lines += said + ([""] if said else [])
    for source in sorted(components):
        component = components[source]
        files = sorted(p for p in component.folder.iterdir() if p.name != "component")
        if not files:
            raise Fault(f"{component.folder} holds no licence file of {source}")
        programs = sorted({p for ps in component.links.values() for p in ps if p})
        lines += ["", "-" * 76, f"{source} {component.version} (Debian source package)"]
        if programs:
            lines.append("in " + ", ".join(programs))
        lines.append("-" * 76)
        for file in files:
            lines += ["", f"--- {file.name} ---", ""]
            lines += file.read_text(errors="replace").rstrip("\n").splitlines()
    return "\n".join(lines) + "\n"


def write(path, text, newline="\n"):
    path = Path(path)
    path.parent.mkdir(parents=True, exist_ok=True)
    temporary = path.with_name(path.name + ".part")
    with open(temporary, "w", newline=newline, encoding="utf-8") as out:
        out.write(text)
    temporary.replace(path)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("kind", choices=["deb", "windows"])
    parser.add_argument("--name", required=True)
    parser.add_argument("--title", help="the product's name in the notices (default: --name)")
    parser.add_argument("--version", required=True)
    parser.add_argument("--vendor", required=True)
    parser.add_argument("--namespace", required=True)
    parser.add_argument("--epoch")
    parser.add_argument("--build", required=True)
    parser.add_argument("--out", required=True)
    parser.add_argument("--deb")
    parser.add_argument("--prefix")
    parser.add_argument("--map", action="append", default=[])
    parser.add_argument("--package", action="append", default=[])
    parser.add_argument("--notices")
    args = parser.parse_args()
    try:
        if args.kind == "deb":
            components = deb_components(args.deb, args.build)
            packages = [args.deb]
        else:
            if not (args.prefix and args.map and args.package and args.notices):
                parser.error("windows needs --prefix, --map, --package and --notices")
            components = windows_components(args.prefix, args.map, args.build)
            packages = args.package
            write(args.notices, notices(args, components), newline="\r\n")
        write(args.out, json.dumps(document(args, packages, components), indent=2) + "\n")
    except (Fault, subprocess.CalledProcessError, OSError) as error:
        detail = getattr(error, "stderr", None) or ""
        print(f"sbom.py: {error} {detail}".strip(), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
