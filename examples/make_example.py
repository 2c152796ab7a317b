#!/usr/bin/env python3
"""Writes the bundled example burst: ten one-page PDFs, the whole PDF and doc_data.txt.

Usage: examples/make_example.py [output directory]   (default: the directory of this script)

The PDFs are written by hand (PDF 1.4, one standard Helvetica font, uncompressed content
streams) so that the example needs no PDF library. The output is deterministic: running the
script again gives the same bytes, so the committed files can be checked against it.
"""

import hashlib
import os
import sys

TITLE = "A Small Guide to Tide Pools & R\u00edas"
AUTHOR = "The daverova project"
WIDTH, HEIGHT = 595, 842  # A4 in points

# One entry per page: the heading and a few lines of body text.
PAGES = [
    ("Tide Pools & R\u00edas", ["An example document for daverova.",
                                     "Ten pages, three levels of bookmarks."]),
    ("Introduction", ["Where the sea meets the rocks, small pools",
                      "stay behind when the tide goes out."]),
    ("1 The Shore", ["1.1 Zones: the splash, high, middle",
                     "and low, each with its own residents."]),
    ("1.2 Tides", ["Twice a day the water rises and falls.",
                   "Spring tides uncover the lowest pools."]),
    ("2 Life in the Pool", ["2.1 Animals That Hold On: first the anemones,",
                            "which close when the water leaves."]),
    ("2.1.2 Limpets", ["A limpet returns to the same spot on the rock",
                       "after every tide."]),
    ("2.2 Animals That Roam", ["2.2.1 Shore crabs hide under weed and stones",
                               "and come out when the tide returns."]),
    ("2.2.2 Sea stars & urchins", ["A sea star moves on hundreds of tube feet;",
                                   "an urchin on spines and tube feet."]),
    ("3 Visiting", ["3.1 Safety: know the tide times, keep",
                    "an eye on the sea, wear shoes that grip."]),
    ("3.2 Leave No Trace", ["Put every stone back the way it lay.",
                            "Take home only photographs."]),
]

# (title, level, page number), depth first.
BOOKMARKS = [
    ("Title Page", 1, 1),
    ("Introduction", 1, 2),
    ("1 The Shore", 1, 3),
    ("1.1 Zones", 2, 3),
    ("1.2 Tides", 2, 4),
    ("2 Life in the Pool", 1, 5),
    ("2.1 Animals That Hold On", 2, 5),
    ("2.1.1 Anemones", 3, 5),
    ("2.1.2 Limpets", 3, 6),
    ("2.2 Animals That Roam", 2, 7),
    ("2.2.1 Shore Crabs", 3, 7),
    ("2.2.2 Sea Stars & Urchins", 3, 8),
    ("3 Visiting", 1, 9),
    ("3.1 Safety", 2, 9),
    ("3.2 Leave No Trace", 2, 10),
]

# Page label ranges, as a printed book numbers its pages: (first page, style, start, prefix).
# The title page and the introduction are front matter in lower-case roman numerals, the
# chapters start again at 1, and the visiting part is numbered with a prefix. Styles: the
# PDF's /S names (r, D).
LABEL_RANGES = [
    (1, "r", 1, ""),
    (3, "D", 1, ""),
    (9, "D", 1, "V-"),
]
BURST_STYLES = {"D": "DecimalArabicNumerals", "r": "LowercaseRomanNumerals"}

FULL_PDF = "tide-pools.pdf"


def roman(n):
    out = ""
    for value, letters in [(1000, "m"), (900, "cm"), (500, "d"), (400, "cd"), (100, "c"),
                           (90, "xc"), (50, "l"), (40, "xl"), (10, "x"), (9, "ix"), (5, "v"),
                           (4, "iv"), (1, "i")]:
        while n >= value:
            out += letters
            n -= value
    return out


def page_label(number):
    """The label printed on page `number` (1-based), from LABEL_RANGES."""
    first, style, start, prefix = [r for r in LABEL_RANGES if r[0] <= number][-1]
    n = start + number - first
    return prefix + (roman(n) if style == "r" else str(n))


def pdf_text(s):
    return "(" + s.replace("\\", "\\\\").replace("(", "\\(").replace(")", "\\)") + ")"


def pdf_bytes(s):
    # The fonts use WinAnsiEncoding and the document information PDFDocEncoding; both give
    # the letters of Latin-1 their Latin-1 codes.
    return s.encode("latin-1")


def burst_text(s):
    """A value or title as the burst tool writes it: &, < and > and every character beyond
    ASCII as XML character references."""
    out = []
    for ch in s:
        if ch == "&":
            out.append("&amp;")
        elif ch == "<":
            out.append("&lt;")
        elif ch == ">":
            out.append("&gt;")
        elif ord(ch) > 0x7E:
            out.append("&#%d;" % ord(ch))
        else:
            out.append(ch)
    return "".join(out)


def page_content(number, count, heading, lines):
    ops = [
        "0.12 0.16 0.35 rg 0 %d %d 90 re f" % (HEIGHT - 90, WIDTH),
        "BT /F2 14 Tf 1 1 1 rg 50 %d Td %s Tj ET" % (HEIGHT - 55, pdf_text(TITLE)),
        "BT /F2 28 Tf 0 0 0 rg 50 %d Td %s Tj ET" % (HEIGHT - 170, pdf_text(heading)),
    ]
    y = HEIGHT - 230
    for line in lines:
        ops.append("BT /F1 16 Tf 50 %d Td %s Tj ET" % (y, pdf_text(line)))
        y -= 26
    ops.append("0.6 g 50 70 m %d 70 l S" % (WIDTH - 50))
    # The footer carries the page's own number, as printed books do; the site shows it as the
    # page label beside the position.
    ops.append("BT /F2 20 Tf 0 g 50 40 Td %s Tj ET" % pdf_text(page_label(number)))
    return pdf_bytes("\n".join(ops) + "\n")


def write_pdf(path, pages, outline, doc_id):
    """pages: list of (number, heading, lines); outline: list of (title, page index) or []."""
    objects = {}  # number -> bytes
    n_pages = len(pages)
    # 1 catalog, 2 pages, 3 info, 4 and 5 fonts, then per page: page object, content stream;
    # then the outline root and its items.
    page_ids = [6 + 2 * i for i in range(n_pages)]
    outline_root = 6 + 2 * n_pages
    catalog = b"<< /Type /Catalog /Pages 2 0 R"
    if outline:
        catalog += b" /Outlines %d 0 R /PageMode /UseOutlines" % outline_root
    if n_pages > 1:
        # The whole PDF labels its pages as the burst data file does, so that a viewer's page
        # box shows the same numbers as the site.
        nums = " ".join("%d << /S /%s /St %d%s >>" % (
            first - 1, style, start, " /P %s" % pdf_text(prefix) if prefix else "")
            for first, style, start, prefix in LABEL_RANGES)
        catalog += (" /PageLabels << /Nums [%s] >>" % nums).encode("latin-1")
    objects[1] = catalog + b" >>"
    kids = " ".join("%d 0 R" % p for p in page_ids)
    objects[2] = ("<< /Type /Pages /Kids [%s] /Count %d >>" % (kids, n_pages)).encode("ascii")
    objects[3] = ("<< /Title %s /Author %s /Creator (make_example.py) /Producer (make_example.py) >>"
                  % (pdf_text(TITLE), pdf_text(AUTHOR))).encode("latin-1")
    objects[4] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>"
    objects[5] = b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>"
    for i, (number, heading, lines) in enumerate(pages):
        content = page_content(number, len(PAGES), heading, lines)
        objects[page_ids[i]] = (
            "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 %d %d] "
            "/Resources << /Font << /F1 4 0 R /F2 5 0 R >> >> /Contents %d 0 R >>"
            % (WIDTH, HEIGHT, page_ids[i] + 1)).encode("ascii")
        objects[page_ids[i] + 1] = b"<< /Length %d >>\nstream\n" % len(content) + content + b"endstream"
    if outline:
        # A flat outline of the top-level bookmarks is enough for a viewer's sidebar.
        first = outline_root + 1
        last = outline_root + len(outline)
        objects[outline_root] = b"<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count %d >>" % (
            first, last, len(outline))
        for k, (title, page_index) in enumerate(outline):
            oid = first + k
            entry = "<< /Title %s /Parent %d 0 R /Dest [%d 0 R /Fit]" % (
                pdf_text(title), outline_root, page_ids[page_index])
            if k > 0:
                entry += " /Prev %d 0 R" % (oid - 1)
            if k < len(outline) - 1:
                entry += " /Next %d 0 R" % (oid + 1)
            objects[oid] = pdf_bytes(entry + " >>")
    out = bytearray(b"%PDF-1.4\n%\xe2\xe3\xcf\xd3\n")
    offsets = {}
    for num in sorted(objects):
        offsets[num] = len(out)
        out += b"%d 0 obj\n" % num + objects[num] + b"\nendobj\n"
    xref_at = len(out)
    size = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for num in range(1, size):
        out += b"%010d 00000 n \n" % offsets[num]
    out += (b"trailer\n<< /Size %d /Root 1 0 R /Info 3 0 R /ID [<%s> <%s>] >>\nstartxref\n%d\n%%%%EOF\n"
            % (size, doc_id.encode("ascii"), doc_id.encode("ascii"), xref_at))
    with open(path, "wb") as f:
        f.write(out)


def main():
    out_dir = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    os.makedirs(out_dir, exist_ok=True)
    doc_id = hashlib.md5(TITLE.encode("utf-8")).hexdigest()
    numbered = [(i + 1, h, lines) for i, (h, lines) in enumerate(PAGES)]
    for page in numbered:
        page_id = hashlib.md5(("%s page %d" % (TITLE, page[0])).encode("utf-8")).hexdigest()
        write_pdf(os.path.join(out_dir, "pg_%04d.pdf" % page[0]), [page], [], page_id)
    top = [(t, p - 1) for (t, level, p) in BOOKMARKS if level == 1]
    write_pdf(os.path.join(out_dir, FULL_PDF), numbered, top, doc_id)

    # The burst data file, laid out as the burst tool writes it: a line holding InfoBegin
    # before every information pair and BookmarkBegin before every bookmark, the document
    # identifiers, the page count and one page-media group per page; values and titles carry
    # &, <, > and every character beyond ASCII as character references.
    lines = []
    for key, value in [("Creator", "make_example.py"), ("Title", TITLE), ("Author", AUTHOR),
                       ("Producer", "make_example.py")]:
        lines += ["InfoBegin", "InfoKey: " + key, "InfoValue: " + burst_text(value)]
    lines += ["PdfID0: " + doc_id, "PdfID1: " + doc_id, "NumberOfPages: %d" % len(PAGES)]
    for title, level, page in BOOKMARKS:
        lines += ["BookmarkBegin", "BookmarkTitle: " + burst_text(title),
                  "BookmarkLevel: %d" % level, "BookmarkPageNumber: %d" % page]
    for i in range(len(PAGES)):
        lines += ["PageMediaBegin", "PageMediaNumber: %d" % (i + 1), "PageMediaRotation: 0",
                  "PageMediaRect: 0 0 %d %d" % (WIDTH, HEIGHT),
                  "PageMediaDimensions: %d %d" % (WIDTH, HEIGHT)]
    # The page label ranges come last, after the page media, each with its four fields; a
    # range without a prefix has no prefix line.
    for first, style, start, prefix in LABEL_RANGES:
        lines += ["PageLabelBegin", "PageLabelNewIndex: %d" % first, "PageLabelStart: %d" % start]
        if prefix:
            lines += ["PageLabelPrefix: " + burst_text(prefix)]
        lines += ["PageLabelNumStyle: " + BURST_STYLES[style]]
    with open(os.path.join(out_dir, "doc_data.txt"), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
