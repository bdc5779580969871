#!/usr/bin/env python3
"""Reads the help pages as a browser engine would before they are compiled.

The help viewer of a Wine prefix without a browser engine shows every page blank, so a page that is
broken HTML would go unseen until a user on Windows opened it. Here the build reads each page and
fails on what would show wrong there: text that its declared character set cannot hold, an element
closed out of turn or never closed, a block (a list, a table, a heading) inside a paragraph, which
ends the paragraph early in every engine, a missing or empty title, an id or anchor name used twice,
and a link or picture that points at no page, no anchor or no file of the help.

  htmlcheck.py PAGE.html [PAGE.html ...]   (the pages' folder holds whatever they link to)
"""
import os
import re
import sys
from html.parser import HTMLParser

VOID = {"area", "base", "br", "col", "hr", "img", "input", "link", "meta", "param"}
BLOCKS = {"address", "blockquote", "div", "dl", "fieldset", "form", "h1", "h2", "h3", "h4", "h5", "h6", "hr",
          "ol", "p", "pre", "table", "ul"}
OUTSIDE = re.compile(r"^[a-z][a-z0-9+.-]*:", re.I)  # http:, mailto:, ms-its: ... not a page of ours


class _Page(HTMLParser):
    def __init__(self):
        super().__init__(convert_charrefs=True)
        self.open = []  # (tag, line)
        self.errors = []
        self.anchors = set()
        self.links = []  # (line, attribute, target)
        self.title = None
        self.in_title = False
        self.doctype = False

    def _say(self, text):
        self.errors.append("line %d: %s" % (self.getpos()[0], text))

    def handle_decl(self, decl):
        self.doctype = self.doctype or decl.lower().startswith("doctype html")

    def handle_starttag(self, tag, attrs):
        a = dict(attrs)
        if tag in BLOCKS and any(t == "p" for t, _ in self.open):
            self._say("<%s> inside a paragraph (opened on line %d)" %
                      (tag, next(l for t, l in reversed(self.open) if t == "p")))
        # A link's #part finds any element's id, or an <a name>.
        for anchor in (a.get("id"), a.get("name") if tag == "a" else None):
            if anchor is not None:
                if anchor in self.anchors:
                    self._say("anchor %r named twice" % anchor)
                self.anchors.add(anchor)
        for key in ("href", "src"):
            if a.get(key) is not None:
                self.links.append((self.getpos()[0], key, a[key]))
        if tag == "title":
            self.in_title, self.title = True, self.title or ""
        if tag not in VOID:
            self.open.append((tag, self.getpos()[0]))

    def handle_startendtag(self, tag, attrs):
        self.handle_starttag(tag, attrs)
        if tag not in VOID:
            self.open.pop()

    def handle_endtag(self, tag):
        if tag in VOID:
            self._say("</%s> closes an element that has no end" % tag)
            return
        if not self.open or self.open[-1][0] != tag:
            expected = ("</%s> for line %d" % self.open[-1]) if self.open else "nothing"
            self._say("</%s> where %s was expected" % (tag, expected))
            # Recover where the browser would: at the matching open element, if any.
            for i in range(len(self.open) - 1, -1, -1):
                if self.open[i][0] == tag:
                    del self.open[i:]
                    break
            return
        self.open.pop()
        if tag == "title":
            self.in_title = False

    def handle_data(self, data):
        if self.in_title:
            self.title += data


def _charset(raw):
    m = re.search(rb'<meta[^>]+charset=([A-Za-z0-9_-]+)', raw, re.I)
    return m.group(1).decode("ascii") if m else None


def check(paths):
    """Every fault of every page, as "page: line N: what"; empty when all is well."""
    pages, faults = {}, []
    for path in paths:
        name = os.path.basename(path)
        with open(path, "rb") as f:
            raw = f.read()
        charset = _charset(raw)
        if not charset:
            faults.append("%s: no character set declared" % name)
            charset = "ascii"
        try:
            text = raw.decode(charset)
        except (LookupError, UnicodeDecodeError) as e:
            faults.append("%s: not %s text (%s)" % (name, charset, e))
            continue
        page = _Page()
        page.feed(text)
        page.close()
        faults += ["%s: %s" % (name, e) for e in page.errors]
        faults += ["%s: <%s> opened on line %d is never closed" % (name, t, l) for t, l in page.open]
        if not page.doctype:
            faults.append("%s: no document type" % name)
        if not (page.title or "").strip():
            faults.append("%s: no title" % name)
        pages[name] = (os.path.dirname(path), page)

    for name, (folder, page) in pages.items():
        for line, key, target in page.links:
            if OUTSIDE.match(target):
                continue
            file, _, anchor = target.partition("#")
            if not file:
                file = name
            if file in pages:
                if anchor and anchor not in pages[file][1].anchors:
                    faults.append("%s: line %d: %s=%r: %s has no anchor %r" % (name, line, key, target, file, anchor))
            elif not os.path.isfile(os.path.join(folder, file)) or file.lower().endswith((".html", ".htm")):
                faults.append("%s: line %d: %s=%r points at nothing in the help" % (name, line, key, target))
    return faults


def main(argv):
    faults = check(argv)
    for fault in faults:
        print("htmlcheck.py: %s" % fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
