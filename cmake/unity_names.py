#!/usr/bin/env python3
"""Fails when two units of a batch-compiled library define the same file-local name.

    unity_names.py SOURCE_LIST

SOURCE_LIST names the library's files, one a line. A name in an anonymous namespace or declared
static at file scope is seen by the units after it in a batch: defined twice it fails to compile,
and as an overload of another unit's name a call can pick the wrong one without a word.
"""
import collections
import json
import subprocess
import sys

# Kinds that are not names of their own scope, or that ctags reports without a usable scope.
SKIPPED_KINDS = {"local", "parameter", "namespace", "macro", "member", "header", "label"}


def tags(files):
    try:
        run = subprocess.run(
            ["ctags", "--output-format=json", "--fields=+fKZs", "--c++-kinds=+l-p", "--extras=-q", "-f", "-"]
            + files, capture_output=True, text=True, check=True)
    except FileNotFoundError:
        sys.exit("unity_names: universal-ctags is missing (scripts/install-deps installs it)")
    for line in run.stdout.splitlines():
        tag = json.loads(line)
        if tag.get("_type") == "tag":
            yield tag


def clashes(files):
    local = collections.defaultdict(set)
    defined = collections.defaultdict(set)
    for tag in tags(files):
        scope = tag.get("scope", "")
        scope_kind = tag.get("scopeKind", "")
        if tag.get("kind") in SKIPPED_KINDS or scope_kind in ("class", "struct", "union", "function"):
            continue
        if scope_kind == "enum" and "__anon" not in scope:
            continue
        parts = scope.split("::") if scope else []
        if scope_kind == "enum":
            parts = parts[:-1]  # an unscoped enumerator belongs to the enclosing namespace
        key = "::".join([p for p in parts if not p.startswith("__anon")] + [tag["name"]])
        defined[key].add(tag["path"])
        if any(p.startswith("__anon") for p in parts) or tag.get("file"):
            local[key].add(tag["path"])
    return {key: sorted(defined[key]) for key in local if len(defined[key]) > 1}


def main():
    with open(sys.argv[1]) as listing:
        files = [f for f in (line.strip() for line in listing) if f.endswith((".cpp", ".cc", ".cxx"))]
    found = clashes(files)
    for key, where in sorted(found.items()):
        print(f"{key}: " + ", ".join(where))
    if found:
        print(f"{len(found)} file-local names are defined in more than one unit; give each a name of its own.")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main())
