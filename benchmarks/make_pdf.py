#!/usr/bin/env python3
"""Makes the PDFs the side-by-side table works on, each of a shape that real files have.

    make_pdf.py plain PAGES OUT.pdf     pages of 50 lines of text, one font on every page
    make_pdf.py report PAGES OUT.pdf    pages as an office suite writes them: one resources dictionary
                                        for all, three embedded fonts, metadata and information
    make_pdf.py manual PAGES OUT.pdf    a manual as LaTeX writes one: deflated pages, links and
                                        bookmarks by name, about 7.6 named destinations a page
    make_pdf.py shared-names KIDS ITEMS OUT.pdf
                                        two pages whose name tree has KIDS leaves that share one
                                        array of ITEMS names
    make_pdf.py layers COUNT OUT.pdf    one page drawing COUNT layers, every third one hidden

Files are written plain; the table has qpdf pack what a real writer would into object streams.
"""
import sys
import zlib


def write_pdf(path, objects, root=1, version=b"1.4", info=None):
    out = bytearray(b"%PDF-" + version + b"\n")
    offsets = {}
    for number in sorted(objects):
        offsets[number] = len(out)
        out += b"%d 0 obj\n%s\nendobj\n" % (number, objects[number])
    xref = len(out)
    size = max(objects) + 1
    out += b"xref\n0 %d\n0000000000 65535 f \n" % size
    for number in range(1, size):
        if number in offsets:
            out += b"%010d 00000 n \n" % offsets[number]
        else:
            out += b"0000000000 65535 f \n"
    info = b" /Info %d 0 R" % info if info else b""
    out += b"trailer\n<< /Size %d /Root %d 0 R%s >>\nstartxref\n%d\n%%%%EOF\n" % (
        size, root, info, xref)
    with open(path, "wb") as f:
        f.write(out)


def stream(data, deflate=False, extra=b""):
    if deflate:
        data = zlib.compress(data, 6)
        extra += b" /Filter /FlateDecode"
    return b"<< /Length %d%s >>\nstream\n%s\nendstream" % (len(data), extra, data)


def plain(pages, path):
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R >>",
               3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
    kids = []
    for n in range(pages):
        page, content = 4 + 2 * n, 5 + 2 * n
        text = b"".join(b"BT /F1 11 Tf 50 %d Td (Page %d, line %d: the quick brown fox) Tj ET\n"
                        % (780 - 14 * line, n + 1, line) for line in range(50))
        objects[content] = stream(text)
        objects[page] = (b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R "
                         b"/Resources << /Font << /F1 3 0 R >> >> >>" % content)
        kids.append(b"%d 0 R" % page)
    objects[2] = b"<< /Type /Pages /MediaBox [0 0 595 842] /Count %d /Kids [%s] >>" % (
        pages, b" ".join(kids))
    write_pdf(path, objects)


def report(pages, path):
    objects = {}
    fonts = []
    n = 10
    for f in range(3):
        # Font-like bytes: much that repeats, some that does not.
        data = bytes((i * 7 + f * 13 + (i >> 5)) & 0xFF for i in range(60000))
        data += bytes((i * i * 2654435761 >> 13) & 0xFF for i in range(20000))
        objects[n] = stream(data, deflate=True, extra=b" /Length1 %d" % len(data))
        objects[n + 1] = (b"<< /Type /FontDescriptor /FontName /F%d /Flags 4 /FontBBox [0 0 1000 "
                          b"1000] /ItalicAngle 0 /Ascent 900 /Descent -200 /CapHeight 700 "
                          b"/StemV 80 /FontFile2 %d 0 R >>" % (f, n))
        objects[n + 2] = (b"<< /Type /Font /Subtype /TrueType /BaseFont /F%d /FirstChar 32 "
                          b"/LastChar 126 /Widths [%s] /FontDescriptor %d 0 R "
                          b"/Encoding /WinAnsiEncoding >>" % (f, b" ".join([b"500"] * 95), n + 1))
        fonts.append(n + 2)
        n += 3
    objects[5] = b"<< /Font << %s >> /ProcSet [/PDF /Text] >>" % b" ".join(
        b"/F%d %d 0 R" % (i, x) for i, x in enumerate(fonts))
    xmp = (b'<?xpacket begin="" id="W5M0MpCehiHzreSzNTczkc9d"?><x:xmpmeta xmlns:x="adobe:ns:meta/">'
           + b"<rdf:RDF/>" * 200 + b'</x:xmpmeta><?xpacket end="w"?>')
    objects[6] = stream(xmp, extra=b" /Type /Metadata /Subtype /XML")
    objects[7] = (b"<< /Producer (LibreOffice 7.4) /Creator (Writer) /CreationDate "
                  b"(D:20240101000000Z) /Title (A long report) >>")
    kids = []
    for p in range(pages):
        page, content = n, n + 1
        n += 2
        text = b"".join(b"BT /F%d 11 Tf 50 %d Td (Page %d, line %d: the quick brown fox jumps) "
                        b"Tj ET\n" % (line % 3, 780 - 14 * line, p + 1, line) for line in range(50))
        objects[content] = stream(text, deflate=True)
        objects[page] = (b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R /Resources 5 0 R "
                         b"/MediaBox [0 0 595 842] >>" % content)
        kids.append(b"%d 0 R" % page)
    objects[2] = b"<< /Type /Pages /Count %d /Kids [%s] >>" % (pages, b" ".join(kids))
    objects[1] = (b"<< /Type /Catalog /Pages 2 0 R /Metadata 6 0 R /Lang (en-GB) "
                  b"/OpenAction [%s /XYZ null null 0] >>" % kids[0])
    write_pdf(path, objects, info=7)


def manual(pages, path):
    """Pages as pdfTeX and hyperref lay out a reference manual: each page a deflated stream,
    fonts shared by all, named destinations in a name tree of leaves of 32, page labels, link
    annotations that go to names on other pages, and bookmarks that go to names too."""
    per_page = [7 if n % 5 < 2 else 8 for n in range(pages)]  # 7.6 a page on average
    objects = {3: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
               4: b"<< /Type /Font /Subtype /Type1 /BaseFont /Courier >>",
               5: b"<< /Font << /F1 3 0 R /F2 4 0 R >> /ProcSet [/PDF /Text] >>"}
    next_number = 6
    names = []  # (name, page number, y)
    kids = []
    for n in range(pages):
        page, content = next_number, next_number + 1
        next_number += 2
        lines = []
        for line in range(45):
            font = b"/F2" if line % 9 == 4 else b"/F1"
            lines.append(b"BT %s 10 Tf 72 %d Td (%d.%d member function of class %d returns the "
                         b"value of its argument) Tj ET" % (font, 760 - 15 * line, n, line, n))
        objects[content] = stream(b"\n".join(lines), deflate=True)
        for k in range(per_page[n]):
            names.append((b"section.%d.%d" % (n + 1, k), page, 760 - 90 * k))
        annots = []
        for k in range(6):
            target = (n * 7 + k * 131 + 11) % pages
            objects[next_number] = (
                b"<< /Type /Annot /Subtype /Link /Border [0 0 0] /H /I /C [1 0 0] "
                b"/Rect [72 %d 300 %d] /A << /S /GoTo /D (section.%d.%d) >> >>"
                % (700 - 60 * k, 712 - 60 * k, target + 1, k % 7))
            annots.append(b"%d 0 R" % next_number)
            next_number += 1
        objects[page] = (b"<< /Type /Page /Parent 2 0 R /Contents %d 0 R /Resources 5 0 R "
                         b"/Annots [%s] >>" % (content, b" ".join(annots)))
        kids.append(b"%d 0 R" % page)
    # The tree, its leaves in the order of the names' bytes.
    names.sort()
    leaves = []
    for at in range(0, len(names), 32):
        chunk = names[at:at + 32]
        items = b" ".join(b"(%s) %d 0 R" % (name, next_number + 1 + i)
                          for i, (name, _, _) in enumerate(chunk))
        objects[next_number] = b"<< /Names [%s] /Limits [(%s) (%s)] >>" % (
            items, chunk[0][0], chunk[-1][0])
        leaf = next_number
        next_number += 1
        for name, page, y in chunk:
            objects[next_number] = b"<< /D [%d 0 R /XYZ 72 %d null] >>" % (page, y)
            next_number += 1
        leaves.append((leaf, chunk[0][0], chunk[-1][0]))
    middle = []
    for at in range(0, len(leaves), 32):
        chunk = leaves[at:at + 32]
        objects[next_number] = b"<< /Kids [%s] /Limits [(%s) (%s)] >>" % (
            b" ".join(b"%d 0 R" % leaf for leaf, _, _ in chunk), chunk[0][1], chunk[-1][2])
        middle.append(next_number)
        next_number += 1
    tree = next_number
    objects[tree] = b"<< /Kids [%s] >>" % b" ".join(b"%d 0 R" % m for m in middle)
    next_number += 1
    # One bookmark a fourth page, each to the page's first name.
    outlines = next_number
    next_number += 1
    marks = list(range(0, pages, 4))
    first = next_number
    for i, n in enumerate(marks):
        number = first + i
        links = b""
        if i > 0:
            links += b" /Prev %d 0 R" % (number - 1)
        if i + 1 < len(marks):
            links += b" /Next %d 0 R" % (number + 1)
        objects[number] = (b"<< /Title (Chapter %d) /Parent %d 0 R /A << /S /GoTo "
                           b"/D (section.%d.0) >>%s >>" % (i + 1, outlines, n + 1, links))
    next_number = first + len(marks)
    objects[outlines] = b"<< /Type /Outlines /First %d 0 R /Last %d 0 R /Count %d >>" % (
        first, first + len(marks) - 1, len(marks))
    objects[2] = b"<< /Type /Pages /MediaBox [0 0 612 792] /Count %d /Kids [%s] >>" % (
        pages, b" ".join(kids))
    objects[1] = (b"<< /Type /Catalog /Pages 2 0 R /Names << /Dests %d 0 R >> /Outlines %d 0 R "
                  b"/PageMode /UseOutlines /PageLabels << /Nums [0 << /S /r >> 10 << /S /D >>] >> >>"
                  % (tree, outlines))
    write_pdf(path, objects, version=b"1.5")


def shared_names(kids, items, path):
    objects = {1: b"<< /Type /Catalog /Pages 2 0 R /Names << /Dests 5 0 R >> >>",
               2: b"<< /Type /Pages /MediaBox [0 0 595 842] /Count 2 /Kids [3 0 R 4 0 R] >>",
               3: b"<< /Type /Page /Parent 2 0 R >>",
               4: b"<< /Type /Page /Parent 2 0 R >>"}
    objects[6] = b"[%s]" % b" ".join(b"(%x)[%d 0 R/Fit]" % (i, 3 + i % 2)
                                      for i in range(items // 2))
    objects[5] = b"<< /Kids [%s] >>" % b" ".join(b"%d 0 R" % (7 + k) for k in range(kids))
    for k in range(kids):
        objects[7 + k] = b"<</Names 6 0 R>>"
    write_pdf(path, objects)


def layers(count, path):
    objects = {2: b"<< /Type /Pages /MediaBox [0 0 595 842] /Count 1 /Kids [3 0 R] >>",
               5: b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>"}
    groups = list(range(10, 10 + count))
    for i, number in enumerate(groups):
        objects[number] = b"<< /Type /OCG /Name (Layer %d) >>" % i
    refs = b" ".join(b"%d 0 R" % g for g in groups)
    off = b" ".join(b"%d 0 R" % g for g in groups[::3])
    objects[1] = (b"<< /Type /Catalog /Pages 2 0 R /OCProperties << /OCGs [%s] /D << /Order [%s] "
                  b"/OFF [%s] >> >> >>" % (refs, refs, off))
    content = b"".join(b"/OC /L%d BDC BT /F1 6 Tf %d %d Td (%d) Tj ET EMC\n"
                       % (i, 20 + (i % 40) * 14, 20 + (i // 40) % 60 * 13, i)
                       for i in range(count))
    objects[4] = stream(content, deflate=True)
    properties = b" ".join(b"/L%d %d 0 R" % (i, g) for i, g in enumerate(groups))
    objects[3] = (b"<< /Type /Page /Parent 2 0 R /Contents 4 0 R /Resources << /Font << /F1 5 0 R "
                  b">> /Properties << %s >> >> >>" % properties)
    write_pdf(path, objects, version=b"1.5")


if __name__ == "__main__":
    kind, args = sys.argv[1], sys.argv[2:]
    if kind == "plain":
        plain(int(args[0]), args[1])
    elif kind == "report":
        report(int(args[0]), args[1])
    elif kind == "manual":
        manual(int(args[0]), args[1])
    elif kind == "shared-names":
        shared_names(int(args[0]), int(args[1]), args[2])
    elif kind == "layers":
        layers(int(args[0]), args[1])
    else:
        sys.exit("unknown kind " + kind)
