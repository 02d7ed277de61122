#!/usr/bin/env python3
"""Every relative link of README.md and docs/*.md resolves.

    links_test.py SOURCE_DIR

A link (or picture) to a file must name a file or folder that is there; a
link with an anchor must name a heading of the Markdown page it points into
(by the anchor a repository's web page gives the heading) or an id of the
HTML page. Links with a scheme (https:, mailto:) are not followed, and
nothing inside code is a link. Before the pages, the checker is run on a
small tree of its own whose faults are known, so that a checker that finds
nothing fails too.
"""

import os
import re
import sys
import tempfile
import unicodedata
from urllib.parse import unquote

FENCE = re.compile(r"^ {0,3}(```|~~~)")
CODE_SPAN = re.compile(r"(`+)(.+?)\1")
# [text](target "title") and ![alt](target); the text may hold one level of
# brackets, as a picture inside a link does.
INLINE_LINK = re.compile(r"!?\[(?:[^\[\]]|\[[^\]]*\])*\]\(\s*(<[^>]*>|[^\s)]+)(?:\s+\"[^\"]*\")?\s*\)")
REFERENCE = re.compile(r"^ {0,3}\[[^\]]+\]:\s*(<[^>]*>|\S+)", re.MULTILINE)
HTML_LINK = re.compile(r"<(?:a|img)\b[^>]*?\b(?:href|src)=\"([^\"]*)\"", re.IGNORECASE)
HEADING = re.compile(r"^ {0,3}#{1,6}\s+(.*?)\s*#*\s*$")
HTML_ID = re.compile(r"\b(?:id|name)=\"([^\"]+)\"")
SCHEME = re.compile(r"^[A-Za-z][A-Za-z0-9+.-]*:")


def prose_lines(text):
    """The page's lines outside fenced code, with code spans blanked."""
    fenced = None
    for number, line in enumerate(text.split("\n"), 1):
        marker = FENCE.match(line)
        if fenced:
            if marker and marker.group(1) == fenced:
                fenced = None
            continue
        if marker:
            fenced = marker.group(1)
            continue
        yield number, CODE_SPAN.sub(lambda m: " " * len(m.group(0)), line)


def slug(heading):
    """The anchor a heading gets: its text as shown, lower case, without
    punctuation, blanks made hyphens."""
    text = re.sub(r"!?\[([^\]]*)\]\([^)]*\)", r"\1", heading)  # a link shows its text
    text = text.replace("`", "").replace("*", "")
    kept = []
    for c in text.lower():
        category = unicodedata.category(c)
        if c in " -_" or category[0] in "LNM":
            kept.append(c)
    return "".join(kept).replace(" ", "-")


def anchors_of(path, cache={}):
    if path not in cache:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        found = set()
        if path.endswith(".md"):
            counts = {}
            for _, line in prose_lines(text):
                heading = HEADING.match(line)
                if heading:
                    base = slug(heading.group(1))
                    n = counts.get(base, 0)
                    counts[base] = n + 1
                    found.add(base if n == 0 else f"{base}-{n}")
        found |= set(HTML_ID.findall(text))
        cache[path] = found
    return cache[path]


def targets(text):
    """(line, target) of each link, in the page's order; a link's text may
    run over several lines."""
    lines = text.split("\n")
    prose = [""] * len(lines)
    for number, line in prose_lines(text):
        prose[number - 1] = line
    joined = "\n".join(prose)
    found = []
    for pattern in (INLINE_LINK, REFERENCE, HTML_LINK):
        for match in pattern.finditer(joined):
            found.append((joined.count("\n", 0, match.start(1)) + 1, match.group(1).strip("<>")))
    return sorted(found)


def broken_links(page):
    """(line, target, why) of each link of the page that does not resolve."""
    with open(page, encoding="utf-8") as f:
        text = f.read()
    for number, target in targets(text):
        if SCHEME.match(target) or target.startswith("//"):
            continue
        path, _, anchor = target.partition("#")
        resolved = os.path.normpath(os.path.join(os.path.dirname(page), unquote(path))) \
            if path else page
        if not os.path.exists(resolved):
            yield number, target, "no such file"
        elif anchor and (resolved.endswith(".md") or resolved.endswith(".html")) \
                and unquote(anchor) not in anchors_of(resolved):
            yield number, target, "no such anchor"


def check_the_checker():
    """The checker on pages whose broken links are known."""
    with tempfile.TemporaryDirectory() as root:
        os.makedirs(os.path.join(root, "docs", "help"))
        files = {
            "docs/help/index.html": '<h2 id="sets">設定セット</h2>',
            "docs/guide.md": "# Guide\n\n## The window's batch\n\n## Setup\n\n## Setup\n",
            "README.md": "\n".join([
                "[guide](docs/guide.md) [batch](docs/guide.md#the-windows-batch)",
                "![shot](docs/missing.png)",                     # 2: no such file
                "[again](docs/guide.md#setup-1) [html](docs/help/index.html#sets)",
                "[gone](docs/guide.md#nowhere)",                 # 4: no such anchor
                "`[code](not-a-link.md)` [web](https://example.org/x)",
                "```",
                "[fenced](not-a-link.md)",
                "```",
                "[top](#readme) [own](#guide-notes) [two",       # 9: #readme is no heading here
                "lines](docs/gone.md)",                          # 10: no such file
                "[ref]: docs/absent.md",                         # 11: no such file
                "## Guide notes",
            ]),
        }
        for name, content in files.items():
            with open(os.path.join(root, name), "w", encoding="utf-8") as f:
                f.write(content)
        found = [(n, t) for n, t, _ in broken_links(os.path.join(root, "README.md"))]
        wanted = [(2, "docs/missing.png"), (4, "docs/guide.md#nowhere"), (9, "#readme"),
                  (10, "docs/gone.md"), (11, "docs/absent.md")]
        if found != wanted:
            sys.exit(f"FAIL: the link checker found {found} in its own example, not {wanted}")


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: links_test.py SOURCE_DIR")
    check_the_checker()
    root = sys.argv[1]
    docs = os.path.join(root, "docs")
    pages = [os.path.join(root, "README.md")] + sorted(
        os.path.join(docs, name) for name in os.listdir(docs) if name.endswith(".md"))
    failures = 0
    for page in pages:
        with open(page, encoding="utf-8") as f:
            links = len(targets(f.read()))
        broken = list(broken_links(page))
        print(f"{os.path.relpath(page, root)}: {links} links, {len(broken)} broken")
        for number, target, why in broken:
            print(f"  FAIL {os.path.relpath(page, root)}:{number}: {target}: {why}")
        failures += len(broken)
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
