#!/usr/bin/env python3
"""Reads a package's SPDX document back and holds it against the package.

  check-sbom.py deb SBOM --deb FILE [--epoch SECONDS]
      every library a program of the .deb links is a DYNAMIC_LINK component
      at the version dpkg has; every component compiled in (CONTAINS) is
      named in the package's copyright file, and nothing else is there.

  check-sbom.py windows SBOM --stage DIR --zip FILE [--epoch SECONDS]
      every library found inside the staged programs (by the version text it
      carries) is a STATIC_LINK component at that version; the programs
      import no library but Windows' own; THIRD-PARTY-NOTICES.txt beside
      them names every component with its version and the sentences their
      licences ask for; the zip holds the notices and not the document.

Failures are listed, one a line, and the exit status is 1.
"""

import argparse
import datetime
import json
import os
import re
import subprocess
import sys
import tempfile
import zipfile
from pathlib import Path

problems = []


def fail(text):
    problems.append(text)


def check_document(doc, epoch):
    """The SPDX 2.3 fields every document must have; returns {id: package}."""
    expect = {"spdxVersion": "SPDX-2.3", "dataLicense": "CC0-1.0", "SPDXID": "SPDXRef-DOCUMENT"}
    for key, value in expect.items():
        if doc.get(key) != value:
            fail(f"{key} is {doc.get(key)!r}, not {value!r}")
    if not doc.get("name"):
        fail("the document has no name")
    namespace = doc.get("documentNamespace", "")
    if not re.match(r"^https?://[^\s#]+$", namespace):
        fail(f"documentNamespace {namespace!r} is no URI without a fragment")
    info = doc.get("creationInfo", {})
    value = os.environ.get("SOURCE_DATE_EPOCH") or epoch
    if value:
        wanted = datetime.datetime.fromtimestamp(int(value), datetime.timezone.utc).strftime("%Y-%m-%dT%H:%M:%SZ")
        if info.get("created") != wanted:
            fail(f"created is {info.get('created')!r}, not the source's time {wanted}")
    if not info.get("creators"):
        fail("creationInfo names no creator")
    packages = {}
    for package in doc.get("packages", []):
        ident = package.get("SPDXID", "")
        if not re.match(r"^SPDXRef-[A-Za-z0-9.-]+$", ident) or ident in packages:
            fail(f"package SPDXID {ident!r} is malformed or repeated")
        for key in ("name", "versionInfo", "downloadLocation", "licenseDeclared"):
            if not package.get(key):
                fail(f"{ident} has no {key}")
        packages[ident] = package
    if not packages:
        fail("the document lists no packages")
    for relationship in doc.get("relationships", []):
        for key in ("spdxElementId", "relatedSpdxElement"):
            ident = relationship.get(key)
            if ident != "SPDXRef-DOCUMENT" and ident not in packages:
                fail(f"a relationship names {ident!r}, which is no package of the document")
    described = set(doc.get("documentDescribes", []))
    described |= {r["relatedSpdxElement"] for r in doc.get("relationships", [])
                  if r.get("relationshipType") == "DESCRIBES" and r.get("spdxElementId") == "SPDXRef-DOCUMENT"}
    if not described:
        fail("the document describes no package")
    return packages, described


def components(doc, packages, described, kind):
    """{name: version} of the components every described package has a
    relationship of this kind to."""
    related = {}
    for relationship in doc.get("relationships", []):
        if relationship.get("relationshipType") == kind and relationship.get("spdxElementId") in described:
            related.setdefault(relationship["relatedSpdxElement"], set()).add(relationship["spdxElementId"])
    return {packages[ident]["name"]: packages[ident]["versionInfo"]
            for ident, by in related.items() if by == described and ident in packages}


def run(*args):
    return subprocess.run(args, check=True, capture_output=True, text=True).stdout


# --- the Debian package --------------------------------------------------------


def linked_sources(root):
    """{source: version} of every library a program under root names in
    NEEDED, through ldd's paths and dpkg's database."""
    paths = set()
    for program in Path(root).rglob("*"):
        if not program.is_file() or program.read_bytes()[:4] != b"\x7fELF":
            continue
        needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", run("readelf", "-d", "-W", str(program)))
        resolved = dict(re.findall(r"^\s*(\S+) => (/\S+)", run("ldd", str(program)), re.M))
        for soname in needed:
            if soname not in resolved:
                fail(f"{program.name} needs {soname}, which ldd does not find")
                continue
            paths.add(os.path.realpath(resolved[soname]))
    queries = set()
    for path in paths:
        queries |= {path, path.removeprefix("/usr")}
    listing = subprocess.run(["dpkg-query", "-S", *sorted(queries)], capture_output=True, text=True).stdout
    owners = {}
    for line in listing.splitlines():
        package, _, path = line.partition(": ")
        owners[path] = package
    sources = {}
    for path in paths:
        package = owners.get(path) or owners.get(path.removeprefix("/usr"))
        if not package:
            fail(f"no Debian package holds {path}")
            continue
        source, version = run("dpkg-query", "-W", "-f", "${source:Package} ${source:Version}", package).split()
        sources[source] = version
    return sources


def check_deb(doc, packages, described, deb):
    with tempfile.TemporaryDirectory() as root:
        run("dpkg-deb", "-x", deb, root)
        if list(Path(root).rglob("*.spdx.json")):
            fail("the .deb carries an SPDX document; it belongs beside it")
        copyright_text = next(Path(root).rglob("copyright")).read_text()
        linked = linked_sources(root)
    dynamic = components(doc, packages, described, "DYNAMIC_LINK")
    for source, version in sorted(linked.items()):
        if dynamic.get(source) != version:
            fail(f"the programs link {source} {version}; the document has {dynamic.get(source)!r} as DYNAMIC_LINK")
    contained = components(doc, packages, described, "CONTAINS")
    stanzas = [s for s in re.split(r"\n\s*\n", copyright_text) if re.match(r"^Files: (?!\*\s*$)", s, re.M)]
    for source in contained:
        if not any(re.search(rf"\b{re.escape(source)}\b", s, re.I) for s in stanzas):
            fail(f"{source} is compiled into the programs, but the copyright file has no Files stanza naming it")
    if len(stanzas) != len(contained):
        fail(f"the copyright file has {len(stanzas)} stanzas of third-party files, the document "
             f"{len(contained)} compiled-in components ({', '.join(sorted(contained))})")
    print(f"{len(linked)} linked, {len(contained)} compiled in: " + ", ".join(
        f"{s} {v}" for s, v in sorted({**dynamic, **contained}.items())))


# --- the Windows packages ------------------------------------------------------

# A text each library puts into a program that links it, with its version
# (wxWidgets': the check of its build options, major and minor only).
MARKERS = {
    "zlib": rb"inflate (\d+(?:\.\d+)+) Copyright",
    "libpng1.6": rb"libpng version (\d+(?:\.\d+)+)",
    "expat": rb"expat_(\d+(?:\.\d+)+)",
    "libjpeg-turbo": rb"libjpeg-turbo version (\d+(?:\.\d+)+)",
    "wxwidgets3.2": rb"(\d+\.\d+) \(wchar_t,compiler",
}
# Libraries without a version text of their own: what shows that they are
# in, and the source they come from.
RUNTIME_MARKERS = {
    "gcc-mingw-w64": rb"St9bad_alloc",  # libstdc++'s type names
    "mingw-w64": rb"Mingw-w64 runtime failure",
}


def upstream(version):
    """1:1.2.13.dfsg-1 -> 1.2.13"""
    version = version.split(":", 1)[-1].rsplit("-", 1)[0]
    return re.match(r"[\d.]*\d", version).group(0)


def check_windows(doc, packages, described, stage, zip_file):
    static = components(doc, packages, described, "STATIC_LINK")
    contained = components(doc, packages, described, "CONTAINS")
    exes = sorted(Path(stage).glob("*.exe"))
    if not exes:
        fail(f"no programs in {stage}")
    found = {}
    for exe in exes:
        data = exe.read_bytes()
        for source, pattern in MARKERS.items():
            match = re.search(pattern, data)
            if match:
                found.setdefault(source, set()).add(match.group(1).decode())
        for source, pattern in RUNTIME_MARKERS.items():
            if re.search(pattern, data):
                found.setdefault(source, set())
        imports = re.findall(r"DLL Name: (\S+)", run("x86_64-w64-mingw32-objdump", "-p", str(exe)))
        foreign = [d for d in imports if re.match(r"(?i)^(lib|wx|zlib)", d)]
        if foreign:
            fail(f"{exe.name} imports {', '.join(foreign)}, which is not shipped")
    for source, versions in sorted(found.items()):
        if source not in static:
            fail(f"{source} is linked into the programs, but the document has it not as STATIC_LINK")
        elif any(not (upstream(static[source]) + ".").startswith(v + ".") for v in versions):
            fail(f"the programs carry {source} {', '.join(sorted(versions))}, the document {static[source]}")
    for source in MARKERS:
        if source in static and source not in found:
            fail(f"the document has {source} as STATIC_LINK, but no program carries its version text")

    notices_file = Path(stage) / "THIRD-PARTY-NOTICES.txt"
    raw = notices_file.read_bytes() if notices_file.exists() else b""
    if not raw:
        fail(f"{notices_file} is missing or empty")
    elif b"\n" in raw.replace(b"\r\n", b""):
        fail(f"{notices_file} has lines that do not end in CRLF")
    notices = raw.decode("utf-8", "replace")
    for source, version in sorted({**static, **contained}.items()):
        if f"{source} {version}" not in notices:
            fail(f"the notices do not name {source} {version}")
    if "libjpeg-turbo" in static and "based in part on the work of the Independent JPEG Group" not in notices:
        fail("the notices lack the sentence the IJG licence asks for")
    readme = (Path(stage) / "README.txt").read_text(errors="replace")
    if "THIRD-PARTY-NOTICES.txt" not in readme:
        fail("README.txt does not mention THIRD-PARTY-NOTICES.txt")
    names = zipfile.ZipFile(zip_file).namelist()
    if not any(n.endswith("/THIRD-PARTY-NOTICES.txt") for n in names):
        fail(f"{zip_file} lacks THIRD-PARTY-NOTICES.txt")
    if any(n.endswith(".spdx.json") for n in names):
        fail(f"{zip_file} carries an SPDX document; it belongs beside it")
    print(f"{len(static)} statically linked, {len(contained)} compiled in: " + ", ".join(
        f"{s} {v}" for s, v in sorted({**static, **contained}.items())))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("kind", choices=["deb", "windows"])
    parser.add_argument("sbom")
    parser.add_argument("--epoch")
    parser.add_argument("--deb")
    parser.add_argument("--stage")
    parser.add_argument("--zip")
    args = parser.parse_args()
    try:
        doc = json.loads(Path(args.sbom).read_text())
    except (OSError, ValueError) as error:
        print(f"check-sbom.py: {args.sbom}: {error}", file=sys.stderr)
        return 1
    packages, described = check_document(doc, args.epoch)
    if args.kind == "deb":
        check_deb(doc, packages, described, args.deb)
    else:
        check_windows(doc, packages, described, args.stage, args.zip)
    for text in problems:
        print(f"check-sbom.py: {args.sbom}: {text}", file=sys.stderr)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
