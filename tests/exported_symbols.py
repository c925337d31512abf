#!/usr/bin/env python3
"""The shared library exports the functions that include/hzp.h declares,
each with a symbol version, and nothing else: no symbol of the codec, nor
of the C++ library that it is built with, may leak into the interface.

    exported_symbols.py NM LIBRARY HEADER

NM is the nm of the library's toolchain (plain nm when it is empty).
Exits 0 when the two lists agree, 1 when they do not, and 77, which ctest
counts as skipped, when there is no nm to run.
"""
import re
import shutil
import subprocess
import sys


def declared_functions(header):
    """The names of the functions that the header declares HZP_EXPORT: each
    declaration begins a line with it, and its name comes right before the
    first parenthesis."""
    with open(header, encoding="utf-8") as f:
        text = re.sub(r"/\*.*?\*/", " ", f.read(), flags=re.S)
    names = set()
    for declaration in re.findall(r"^HZP_EXPORT\b([^;]*);", text, flags=re.M):
        match = re.search(r"\b(\w+)\s*\(", declaration)
        if match is None:
            sys.exit(f"{header}: no function name in: HZP_EXPORT{declaration}")
        names.add(match.group(1))
    return names


def exported_symbols(nm, library):
    """Each defined dynamic symbol as (name, version); the version nodes,
    which nm lists as absolute symbols named after themselves, left out."""
    output = subprocess.run([nm, "-D", "--defined-only", library], check=True, capture_output=True,
                            text=True).stdout
    symbols = []
    for line in output.splitlines():
        fields = line.split()
        if len(fields) != 3:
            sys.exit(f"nm wrote a line not understood: {line}")
        kind, symbol = fields[1], fields[2]
        name, _, version = symbol.replace("@@", "@").partition("@")
        if kind == "A" and not version:
            continue
        symbols.append((name, version))
    return symbols


def main():
    if len(sys.argv) != 4:
        sys.exit(__doc__)
    nm, library, header = sys.argv[1:]
    nm = shutil.which(nm) if nm and not nm.endswith("-NOTFOUND") else None
    nm = nm or shutil.which("nm")
    if nm is None:
        print("skipped: no nm")
        return 77
    declared = declared_functions(header)
    symbols = exported_symbols(nm, library)
    exported = {name for name, _ in symbols}
    failures = []
    for name in sorted(exported - declared):
        failures.append(f"exported, but not declared in the header: {name}")
    for name in sorted(declared - exported):
        failures.append(f"declared in the header, but not exported: {name}")
    for name, version in sorted(symbols):
        if not version:
            failures.append(f"exported without a symbol version: {name}")
    for failure in failures:
        print(failure)
    if not failures:
        print("exported, each with a symbol version: " + ", ".join(sorted(exported)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
