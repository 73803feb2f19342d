package tarvik.engine.edit;

import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Path;
import java.util.HashMap;
import java.util.Map;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSFloat;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.encryption.AccessPermission;
import org.apache.pdfbox.pdmodel.encryption.StandardProtectionPolicy;

/**
 * Small tagged PDFs for the editing tests, built object by object so that
 * every case the edits must handle is present: untagged painting (paths,
 * text, an inline image), tagged text, a figure image, a table with a shared
 * attribute object, a Note without /ID, a custom type through the RoleMap, a
 * direct (unnumbered) element, a Form XObject painted inside a tagged sequence
 * and one carrying its own MCID, a tagged link annotation and an untagged form
 * widget with an appearance stream, and a second page.
 */
final class EditFixtures {
    private EditFixtures() {}

    static COSName n(String s) {
        return COSName.getPDFName(s);
    }

    /** Named elements of the fixture, for tests that need to find them again. */
    static final class Tagged {
        final Map<String, COSDictionary> elements = new HashMap<>();
    }

    static final String PAGE1 = String.join("\n",
            "q 0.85 g 0 760 612 32 re f Q",
            "BT /F1 9 Tf 20 772 Td (Running header) Tj ET",
            "/H1 <</MCID 0>> BDC BT /F1 24 Tf 72 700 Td (Course Title) Tj ET EMC",
            "/P <</MCID 1>> BDC BT /F1 12 Tf 72 670 Td (First paragraph.) Tj ET EMC",
            "/Span <</MCID 2>> BDC BT /F1 12 Tf 72 650 Td (Second paragraph.) Tj ET EMC",
            "/Figure <</MCID 3>> BDC q 120 0 0 60 72 560 cm /Im1 Do Q EMC",
            "/TH <</MCID 4>> BDC BT /F1 11 Tf 72 520 Td (Day) Tj ET EMC",
            "/TH <</MCID 5>> BDC BT /F1 11 Tf 200 520 Td (Topic) Tj ET EMC",
            "/TD <</MCID 6>> BDC BT /F1 11 Tf 72 500 Td (Mon) Tj ET EMC",
            "/TD <</MCID 7>> BDC BT /F1 11 Tf 200 500 Td (Intro) Tj ET EMC",
            "/Note <</MCID 8>> BDC BT /F1 8 Tf 72 460 Td (A note) Tj ET EMC",
            "/P /PL1 BDC q 1 0 0 1 72 400 cm /Fm1 Do Q EMC",
            "q 1 0 0 1 300 400 cm /Fm2 Do Q",
            "/Artifact BMC BT /F1 9 Tf 300 30 Td (Page 1) Tj ET EMC",
            "q 40 0 0 40 500 600 cm BI /W 2 /H 2 /BPC 8 /CS /G ID ");

    static byte[] page1Content() {
        byte[] head = (PAGE1).getBytes(StandardCharsets.ISO_8859_1);
        byte[] img = {0x00, (byte) 0x80, (byte) 0xFF, 0x40};
        byte[] tail = "\nEI Q\n0 0 1 RG 2 w 400 300 m 550 300 l S\n".getBytes(StandardCharsets.ISO_8859_1);
        byte[] all = new byte[head.length + img.length + tail.length];
        System.arraycopy(head, 0, all, 0, head.length);
        System.arraycopy(img, 0, all, head.length, img.length);
        System.arraycopy(tail, 0, all, head.length + img.length, tail.length);
        return all;
    }

    static final String PAGE2 = String.join("\n",
            "/P <</MCID 0>> BDC BT /F1 12 Tf 72 700 Td (Second page text.) Tj ET EMC",
            "BT /F1 9 Tf 300 30 Td (Footer 2) Tj ET",
            "");

    static COSStream stream(PDDocument doc, byte[] data) throws IOException {
        COSStream s = doc.getDocument().createCOSStream();
        try (OutputStream o = s.createOutputStream()) {
            o.write(data);
        }
        return s;
    }

    static COSDictionary elem(String type, COSDictionary parent, COSDictionary page, COSBase k) {
        COSDictionary e = new COSDictionary();
        e.setItem(COSName.TYPE, n("StructElem"));
        e.setItem(COSName.S, n(type));
        if (parent != null) e.setItem(COSName.P, parent);
        if (page != null) e.setItem(n("Pg"), page);
        if (k != null) e.setItem(COSName.K, k);
        return e;
    }

    static COSArray arr(COSBase... items) {
        COSArray a = new COSArray();
        for (COSBase b : items) a.add(b);
        return a;
    }

    /**
     * Makes {@code root} the document's structure tree with a flat ParentTree of {@code nums}
     * and the next key {@code nextKey}, marks the document tagged, in en-US, titled {@code title};
     * answers the catalog.
     */
    static COSDictionary marked(PDDocument doc, COSDictionary root, COSArray nums, int nextKey, String title) {
        COSDictionary parentTree = new COSDictionary();
        parentTree.setItem(COSName.NUMS, nums);
        root.setItem(COSName.PARENT_TREE, parentTree);
        root.setInt(n("ParentTreeNextKey"), nextKey);
        COSDictionary cat = doc.getDocumentCatalog().getCOSObject();
        cat.setItem(COSName.STRUCT_TREE_ROOT, root);
        COSDictionary markInfo = new COSDictionary();
        markInfo.setBoolean(n("Marked"), true);
        cat.setItem(COSName.MARK_INFO, markInfo);
        cat.setString(COSName.LANG, "en-US");
        doc.getDocumentInformation().setTitle(title);
        return cat;
    }

    /** A /Font resource dictionary naming Helvetica (WinAnsiEncoding) F1. */
    static COSDictionary helveticaF1() {
        COSDictionary font = new COSDictionary();
        font.setItem(COSName.TYPE, COSName.FONT);
        font.setItem(COSName.SUBTYPE, n("Type1"));
        font.setItem(n("BaseFont"), n("Helvetica"));
        font.setItem(COSName.ENCODING, n("WinAnsiEncoding"));
        COSDictionary fonts = new COSDictionary();
        fonts.setItem(n("F1"), font);
        return fonts;
    }

    /** The tagged two-page fixture. */
    static Tagged tagged(Path out) throws IOException {
        Tagged t = new Tagged();
        try (PDDocument doc = new PDDocument()) {
            doc.getDocument().setVersion(1.7f);
            PDPage pg1 = new PDPage(PDRectangle.LETTER);
            PDPage pg2 = new PDPage(PDRectangle.LETTER);
            doc.addPage(pg1);
            doc.addPage(pg2);
            COSDictionary page1 = pg1.getCOSObject(), page2 = pg2.getCOSObject();

            // resources shared by both pages
            COSDictionary fonts = helveticaF1();
            COSStream im1 = stream(doc, new byte[] {0, 64, (byte) 128, (byte) 255});
            im1.setItem(COSName.TYPE, COSName.XOBJECT);
            im1.setItem(COSName.SUBTYPE, COSName.IMAGE);
            im1.setInt(COSName.WIDTH, 2);
            im1.setInt(COSName.HEIGHT, 2);
            im1.setInt(COSName.BITS_PER_COMPONENT, 8);
            im1.setItem(COSName.COLORSPACE, COSName.DEVICEGRAY);
            COSStream fm1 = stream(doc, "1 0 0 rg 0 0 50 20 re f".getBytes(StandardCharsets.ISO_8859_1));
            fm1.setItem(COSName.TYPE, COSName.XOBJECT);
            fm1.setItem(COSName.SUBTYPE, COSName.FORM);
            fm1.setItem(COSName.BBOX, arr(COSInteger.ZERO, COSInteger.ZERO, COSInteger.get(50), COSInteger.get(20)));
            COSStream fm2 = stream(doc, "/P <</MCID 0>> BDC 0 0.6 0 rg 0 0 30 30 re f EMC".getBytes(StandardCharsets.ISO_8859_1));
            fm2.setItem(COSName.TYPE, COSName.XOBJECT);
            fm2.setItem(COSName.SUBTYPE, COSName.FORM);
            fm2.setItem(COSName.BBOX, arr(COSInteger.ZERO, COSInteger.ZERO, COSInteger.get(30), COSInteger.get(30)));
            fm2.setInt(COSName.STRUCT_PARENTS, 1);
            COSDictionary xobjects = new COSDictionary();
            xobjects.setItem(n("Im1"), im1);
            xobjects.setItem(n("Fm1"), fm1);
            xobjects.setItem(n("Fm2"), fm2);
            COSDictionary pl1 = new COSDictionary();
            pl1.setInt(COSName.MCID, 9);
            COSDictionary props = new COSDictionary();
            props.setItem(n("PL1"), pl1);
            COSDictionary res = new COSDictionary();
            res.setItem(COSName.FONT, fonts);
            res.setItem(COSName.XOBJECT, xobjects);
            res.setItem(COSName.PROPERTIES, props);
            page1.setItem(COSName.RESOURCES, res);
            page2.setItem(COSName.RESOURCES, res);
            page1.setItem(COSName.CONTENTS, stream(doc, page1Content()));
            page2.setItem(COSName.CONTENTS, stream(doc, PAGE2.getBytes(StandardCharsets.ISO_8859_1)));
            page1.setInt(COSName.STRUCT_PARENTS, 0);
            page2.setInt(COSName.STRUCT_PARENTS, 3);

            // annotations: a tagged link and an untagged text field widget
            COSDictionary link = new COSDictionary();
            link.setItem(COSName.TYPE, COSName.ANNOT);
            link.setItem(COSName.SUBTYPE, n("Link"));
            link.setItem(COSName.RECT, arr(COSInteger.get(72), COSInteger.get(300), COSInteger.get(200), COSInteger.get(320)));
            link.setItem(n("Border"), arr(COSInteger.ZERO, COSInteger.ZERO, COSInteger.ZERO));
            link.setString(COSName.CONTENTS, "Course site");
            link.setInt(COSName.STRUCT_PARENT, 2);
            COSDictionary action = new COSDictionary();
            action.setItem(COSName.S, n("URI"));
            action.setString(n("URI"), "https://example.org/");
            link.setItem(COSName.A, action);
            COSStream ap = stream(doc, "0.2 0.2 0.8 RG 1 w 0.5 0.5 149 19 re S".getBytes(StandardCharsets.ISO_8859_1));
            ap.setItem(COSName.TYPE, COSName.XOBJECT);
            ap.setItem(COSName.SUBTYPE, COSName.FORM);
            ap.setItem(COSName.BBOX, arr(COSInteger.ZERO, COSInteger.ZERO, COSInteger.get(150), COSInteger.get(20)));
            COSDictionary apDict = new COSDictionary();
            apDict.setItem(COSName.N, ap);
            COSDictionary widget = new COSDictionary();
            widget.setItem(COSName.TYPE, COSName.ANNOT);
            widget.setItem(COSName.SUBTYPE, n("Widget"));
            widget.setItem(COSName.FT, n("Tx"));
            widget.setString(COSName.T, "studentName");
            widget.setInt(COSName.F, 4);
            widget.setItem(COSName.RECT, arr(COSInteger.get(300), COSInteger.get(200), COSInteger.get(450), COSInteger.get(220)));
            widget.setItem(COSName.AP, apDict);
            widget.setItem(COSName.P, page1);
            page1.setItem(COSName.ANNOTS, arr(link, widget));
            COSDictionary acro = new COSDictionary();
            acro.setItem(COSName.FIELDS, arr(widget));
            acro.setString(COSName.DA, "/Helv 0 Tf 0 g");
            doc.getDocumentCatalog().getCOSObject().setItem(COSName.ACRO_FORM, acro);

            // structure tree
            COSDictionary root = new COSDictionary();
            root.setItem(COSName.TYPE, n("StructTreeRoot"));
            COSDictionary docElem = elem("Document", root, page1, null);
            COSDictionary h1 = elem("H1", docElem, page1, COSInteger.get(0));
            COSDictionary p1 = elem("P", docElem, page1, COSInteger.get(1));
            COSDictionary custom = elem("MyPara", docElem, page1, COSInteger.get(2));
            custom.setDirect(true);
            COSDictionary fig = elem("Figure", docElem, page1, COSInteger.get(3));
            COSDictionary table = elem("Table", docElem, page1, null);
            COSDictionary tr1 = elem("TR", table, page1, null);
            COSDictionary tr2 = elem("TR", table, page1, null);
            COSDictionary th1 = elem("TH", tr1, page1, COSInteger.get(4));
            COSDictionary th2 = elem("TH", tr1, page1, COSInteger.get(5));
            COSDictionary scope = new COSDictionary();
            scope.setItem(COSName.O, n("Table"));
            scope.setItem(n("Scope"), n("Column"));
            th2.setItem(COSName.A, scope);
            COSDictionary shared = new COSDictionary();
            shared.setItem(COSName.O, n("Table"));
            shared.setItem(n("Headers"), arr());
            COSDictionary td1 = elem("TD", tr2, page1, COSInteger.get(6));
            COSDictionary td2 = elem("TD", tr2, page1, COSInteger.get(7));
            td1.setItem(COSName.A, shared);
            td2.setItem(COSName.A, shared);
            tr1.setItem(COSName.K, arr(th1, th2));
            tr2.setItem(COSName.K, arr(td1, td2));
            table.setItem(COSName.K, arr(tr1, tr2));
            COSDictionary note = elem("Note", docElem, page1, COSInteger.get(8));
            COSDictionary pForm = elem("P", docElem, page1, COSInteger.get(9));
            COSDictionary mcr = new COSDictionary();
            mcr.setItem(COSName.TYPE, n("MCR"));
            mcr.setInt(COSName.MCID, 0);
            mcr.setItem(n("Stm"), fm2);
            mcr.setItem(n("Pg"), page1);
            COSDictionary pFm2 = elem("P", docElem, page1, mcr);
            COSDictionary objr = new COSDictionary();
            objr.setItem(COSName.TYPE, n("OBJR"));
            objr.setItem(n("Obj"), link);
            objr.setItem(n("Pg"), page1);
            COSDictionary linkElem = elem("Link", docElem, page1, objr);
            COSDictionary p2 = elem("P", docElem, page2, COSInteger.get(0));
            docElem.setItem(COSName.K, arr(h1, p1, custom, fig, table, note, pForm, pFm2, linkElem, p2));
            root.setItem(COSName.K, arr(docElem));
            COSDictionary roleMap = new COSDictionary();
            roleMap.setItem(n("MyPara"), n("P"));
            root.setItem(COSName.ROLE_MAP, roleMap);
            COSDictionary cat = marked(doc, root, arr(
                    COSInteger.get(0), arr(h1, p1, custom, fig, th1, th2, td1, td2, note, pForm),
                    COSInteger.get(1), arr(pFm2),
                    COSInteger.get(2), linkElem,
                    COSInteger.get(3), arr(p2)), 4, "Edit fixture");
            COSStream xmp = stream(doc, ("<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                    + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                    + "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\">"
                    + "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Edit fixture</rdf:li></rdf:Alt></dc:title>"
                    + "<xmp:CreatorTool>fixture</xmp:CreatorTool></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>")
                    .getBytes(StandardCharsets.UTF_8));
            xmp.setItem(COSName.TYPE, COSName.METADATA);
            xmp.setItem(COSName.SUBTYPE, n("XML"));
            cat.setItem(COSName.METADATA, xmp);

            t.elements.put("Document", docElem);
            t.elements.put("H1", h1);
            t.elements.put("P1", p1);
            t.elements.put("MyPara", custom);
            t.elements.put("Figure", fig);
            t.elements.put("Table", table);
            t.elements.put("TR1", tr1);
            t.elements.put("TH1", th1);
            t.elements.put("TH2", th2);
            t.elements.put("TD1", td1);
            t.elements.put("TD2", td2);
            t.elements.put("Note", note);
            t.elements.put("PForm", pForm);
            t.elements.put("PFm2", pFm2);
            t.elements.put("Link", linkElem);
            t.elements.put("P2", p2);
            doc.save(out.toFile());
        }
        return t;
    }

    /** The elements of the table of the tagged fixture. */
    static final java.util.Set<String> TABLE_PARTS = java.util.Set.of("Table", "TR1", "TR2", "TH1", "TH2", "TD1", "TD2");

    /**
     * The tagged fixture with an /ID on every element held by reference ("t-" and its role for
     * the table's elements, "e-" and its role for the others) and an /IDTree of two leaves
     * naming them by reference: the "e-" ids in the first, the table's in the second. The
     * element the fixture holds directly in its parent's /K (written twice, there and in the
     * ParentTree) is one object of its own, named by both.
     */
    static void indexed(Path out) throws IOException {
        Path plain = out.resolveSibling(out.getFileName() + ".plain.pdf");
        tagged(plain);
        try (PDDocument doc = PDDocument.load(plain.toFile())) {
            java.util.TreeMap<String, COSDictionary> others = new java.util.TreeMap<>(), table = new java.util.TreeMap<>();
            Map<String, tarvik.engine.pdf.StructTree.Node> nodes = FixtureIds.nodes(doc);
            COSDictionary root = (COSDictionary) doc.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.STRUCT_TREE_ROOT);
            COSArray nums = (COSArray) ((COSDictionary) root.getDictionaryObject(COSName.PARENT_TREE)).getDictionaryObject(COSName.NUMS);
            ((COSArray) nums.getObject(1)).set(2, nodes.get("MyPara").dict);
            for (Map.Entry<String, tarvik.engine.pdf.StructTree.Node> e : nodes.entrySet()) {
                String id = (TABLE_PARTS.contains(e.getKey()) ? "t-" : "e-") + e.getKey();
                e.getValue().dict.setString(COSName.ID, id);
                (TABLE_PARTS.contains(e.getKey()) ? table : others).put(id, e.getValue().dict);
            }
            COSDictionary idTree = new COSDictionary();
            idTree.setItem(COSName.KIDS, arr(idLeaf(others), idLeaf(table)));
            root.setItem(n("IDTree"), idTree);
            doc.save(out.toFile());
        }
        java.nio.file.Files.delete(plain);
    }

    /**
     * The indexed fixture with one element listed at a second place, as some writers leave a
     * file (every element keeps its /ID, by which tests find it; the reader of the structure tree
     * takes the place it meets first):
     * <ul>
     * <li>"document-after": the first data cell ("Mon", MCID 6) is also the Document's last kid;
     * <li>"document-before": the cell is also the Document's first kid, so it is read there;
     * <li>"row-twice": the cell is listed twice in its row;
     * <li>"other-row": the cell is also the header row's last kid, so it is read there;
     * <li>"objr": the Document's last kid is an object reference to the cell;
     * <li>"mcr": the Document's last kid is a marked-content reference to the cell's content;
     * <li>"single": the Document's last kid is a Div whose /K is the cell alone (no array);
     * <li>"parent-tree": as "document-after", and the ParentTree names the Document for MCID 6;
     * <li>"note-figure": the Note lists the Figure after its own content.
     * </ul>
     */
    static void listedTwice(Path out, String shape) throws IOException {
        // "<how>+pdf2": a PDF 2.0 file; "<how>+decoration": its RoleMap maps Decoration to Artifact
        String how = shape.replaceAll("\\+.*", "");
        Path plain = out.resolveSibling(out.getFileName() + ".indexed.pdf");
        indexed(plain);
        try (PDDocument doc = PDDocument.load(plain.toFile())) {
            Map<String, COSDictionary> e = new HashMap<>();
            for (tarvik.engine.pdf.StructTree.Node node : tarvik.engine.pdf.StructTree.read(doc).all) {
                String id = node.dict.getString(COSName.ID);
                if (id != null) e.put(id.substring(2), node.dict);
            }
            COSDictionary page1 = doc.getPage(0).getCOSObject();
            COSDictionary td1 = e.get("TD1");
            COSArray docKids = (COSArray) e.get("Document").getDictionaryObject(COSName.K);
            switch (how) {
                case "document-after":
                case "parent-tree":
                    docKids.add(td1);
                    break;
                case "document-before":
                    docKids.add(0, td1);
                    break;
                case "row-twice":
                    ((COSArray) e.get("TR2").getDictionaryObject(COSName.K)).add(td1);
                    break;
                case "other-row":
                    ((COSArray) e.get("TR1").getDictionaryObject(COSName.K)).add(td1);
                    break;
                case "objr": {
                    COSDictionary objr = new COSDictionary();
                    objr.setItem(COSName.TYPE, n("OBJR"));
                    objr.setItem(n("Obj"), td1);
                    objr.setItem(n("Pg"), page1);
                    docKids.add(objr);
                    break;
                }
                case "mcr": {
                    COSDictionary mcr = new COSDictionary();
                    mcr.setItem(COSName.TYPE, n("MCR"));
                    mcr.setInt(COSName.MCID, 6);
                    mcr.setItem(n("Pg"), page1);
                    docKids.add(mcr);
                    break;
                }
                case "single":
                    docKids.add(elem("Div", e.get("Document"), page1, td1));
                    break;
                case "note-figure":
                    e.get("Note").setItem(COSName.K, arr(COSInteger.get(8), e.get("Figure")));
                    break;
                default:
                    throw new IllegalArgumentException(how);
            }
            if (how.equals("parent-tree")) {
                COSDictionary root = (COSDictionary) doc.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.STRUCT_TREE_ROOT);
                COSArray nums = (COSArray) ((COSDictionary) root.getDictionaryObject(COSName.PARENT_TREE)).getDictionaryObject(COSName.NUMS);
                ((COSArray) nums.getObject(1)).set(6, e.get("Document"));
            }
            if (shape.endsWith("+pdf2")) doc.setVersion(2.0f);
            if (shape.endsWith("+decoration")) {
                COSDictionary root = (COSDictionary) doc.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.STRUCT_TREE_ROOT);
                COSBase roles = root.getDictionaryObject(COSName.ROLE_MAP);
                if (!(roles instanceof COSDictionary)) root.setItem(COSName.ROLE_MAP, roles = new COSDictionary());
                ((COSDictionary) roles).setItem(n("Decoration"), n("Artifact"));
            }
            doc.save(out.toFile());
        }
        java.nio.file.Files.delete(plain);
    }

    private static COSDictionary idLeaf(java.util.TreeMap<String, COSDictionary> entries) {
        COSArray names = new COSArray();
        for (Map.Entry<String, COSDictionary> e : entries.entrySet()) {
            names.add(new org.apache.pdfbox.cos.COSString(e.getKey()));
            names.add(e.getValue());
        }
        COSDictionary leaf = new COSDictionary();
        leaf.setItem(COSName.NAMES, names);
        leaf.setItem(COSName.LIMITS, arr(new org.apache.pdfbox.cos.COSString(entries.firstKey()), new org.apache.pdfbox.cos.COSString(entries.lastKey())));
        return leaf;
    }

    /**
     * Four pages in four sections, for edits that leave most of a document alone: Document >
     * Sect (page 1: H1, P, P, and a Note holding the second P's marked content as well), Sect (page 2: H2, P, Div > P, and an untagged word), Sect (page 3:
     * H3, P, L > LI > LBody), Sect (page 4: H2, Table > TR > TH TD, a Figure with /Alt, and an
     * untagged word). Named elements: "Sect1".."Sect4", "H1", "H2", "H3", "H2b", "P1a", "P1b", "Echo",
     * "P2", "DivP", "P3", "LBody", "TH", "TD", "Figure".
     */
    static Tagged sections(Path out) throws IOException {
        Tagged t = new Tagged();
        try (PDDocument doc = new PDDocument()) {
            doc.getDocument().setVersion(1.7f);
            COSDictionary fonts = helveticaF1();
            COSDictionary res = new COSDictionary();
            res.setItem(COSName.FONT, fonts);
            String[][] texts = {
                {"/H1", "Annual report", "/P", "First paragraph.", "/P", "Second paragraph."},
                {"/H2", "Methods", "/P", "How it was done.", "/P", "A grouped paragraph."},
                {"/H3", "Details", "/P", "More words.", "/LBody", "An item"},
                {"/H2", "Results", "/TH", "Year", "/TD", "2026"}};
            COSDictionary[] pages = new COSDictionary[4];
            for (int i = 0; i < 4; i++) {
                PDPage pg = new PDPage(PDRectangle.LETTER);
                doc.addPage(pg);
                pages[i] = pg.getCOSObject();
                pages[i].setItem(COSName.RESOURCES, res);
                pages[i].setInt(COSName.STRUCT_PARENTS, i);
                StringBuilder c = new StringBuilder();
                for (int k = 0; k < 3; k++) {
                    c.append(texts[i][2 * k]).append(" <</MCID ").append(k).append(">> BDC BT /F1 ").append(k == 0 ? 18 : 12)
                            .append(" Tf 72 ").append(700 - 30 * k).append(" Td (").append(texts[i][2 * k + 1]).append(") Tj ET EMC\n");
                }
                if (i == 3) c.append("/Figure <</MCID 3>> BDC 0 0 1 rg 72 500 100 50 re f EMC\n");
                if (i == 1 || i == 3) c.append("BT /F1 9 Tf 300 30 Td (Draft ").append(i + 1).append(") Tj ET\n");
                pages[i].setItem(COSName.CONTENTS, stream(doc, c.toString().getBytes(StandardCharsets.ISO_8859_1)));
            }
            COSDictionary root = new COSDictionary();
            root.setItem(COSName.TYPE, n("StructTreeRoot"));
            COSDictionary docElem = elem("Document", root, pages[0], null);
            COSDictionary[] sects = new COSDictionary[4];
            for (int i = 0; i < 4; i++) sects[i] = elem("Sect", docElem, pages[i], null);
            COSDictionary h1 = elem("H1", sects[0], pages[0], COSInteger.get(0));
            COSDictionary p1a = elem("P", sects[0], pages[0], COSInteger.get(1));
            COSDictionary p1b = elem("P", sects[0], pages[0], COSInteger.get(2));
            // a note that claims the second paragraph's content too: it reads out whatever that content is
            COSDictionary echo = elem("Note", sects[0], pages[0], COSInteger.get(2));
            sects[0].setItem(COSName.K, arr(h1, p1a, p1b, echo));
            COSDictionary h2 = elem("H2", sects[1], pages[1], COSInteger.get(0));
            COSDictionary p2 = elem("P", sects[1], pages[1], COSInteger.get(1));
            COSDictionary div = elem("Div", sects[1], pages[1], null);
            COSDictionary divP = elem("P", div, pages[1], COSInteger.get(2));
            div.setItem(COSName.K, arr(divP));
            sects[1].setItem(COSName.K, arr(h2, p2, div));
            COSDictionary h3 = elem("H3", sects[2], pages[2], COSInteger.get(0));
            COSDictionary p3 = elem("P", sects[2], pages[2], COSInteger.get(1));
            COSDictionary list = elem("L", sects[2], pages[2], null);
            COSDictionary li = elem("LI", list, pages[2], null);
            COSDictionary lbody = elem("LBody", li, pages[2], COSInteger.get(2));
            li.setItem(COSName.K, arr(lbody));
            list.setItem(COSName.K, arr(li));
            sects[2].setItem(COSName.K, arr(h3, p3, list));
            COSDictionary h2b = elem("H2", sects[3], pages[3], COSInteger.get(0));
            COSDictionary table = elem("Table", sects[3], pages[3], null);
            COSDictionary tr = elem("TR", table, pages[3], null);
            COSDictionary th = elem("TH", tr, pages[3], COSInteger.get(1));
            COSDictionary td = elem("TD", tr, pages[3], COSInteger.get(2));
            tr.setItem(COSName.K, arr(th, td));
            table.setItem(COSName.K, arr(tr));
            COSDictionary fig = elem("Figure", sects[3], pages[3], COSInteger.get(3));
            fig.setString(n("Alt"), "Blue bar");
            sects[3].setItem(COSName.K, arr(h2b, table, fig));
            docElem.setItem(COSName.K, arr(sects));
            root.setItem(COSName.K, arr(docElem));
            marked(doc, root, arr(
                    COSInteger.get(0), arr(h1, p1a, p1b),
                    COSInteger.get(1), arr(h2, p2, divP),
                    COSInteger.get(2), arr(h3, p3, lbody),
                    COSInteger.get(3), arr(h2b, th, td, fig)), 4, "Sections");
            String[] names = {"Document", "Sect1", "Sect2", "Sect3", "Sect4", "H1", "P1a", "P1b", "Echo", "H2", "P2", "Div", "DivP",
                              "H3", "P3", "LBody", "H2b", "Table", "TH", "TD", "Figure"};
            COSDictionary[] dicts = {docElem, sects[0], sects[1], sects[2], sects[3], h1, p1a, p1b, echo, h2, p2, div, divP,
                                     h3, p3, lbody, h2b, table, th, td, fig};
            for (int i = 0; i < names.length; i++) t.elements.put(names[i], dicts[i]);
            doc.save(out.toFile());
        }
        return t;
    }

    /** A one-page document with text and no structure tree. */
    static void untagged(Path out) throws IOException {
        try (PDDocument doc = new PDDocument()) {
            PDPage p = new PDPage(PDRectangle.LETTER);
            doc.addPage(p);
            COSDictionary font = new COSDictionary();
            font.setItem(COSName.TYPE, COSName.FONT);
            font.setItem(COSName.SUBTYPE, n("Type1"));
            font.setItem(n("BaseFont"), n("Helvetica"));
            COSDictionary fonts = new COSDictionary();
            fonts.setItem(n("F1"), font);
            COSDictionary res = new COSDictionary();
            res.setItem(COSName.FONT, fonts);
            p.getCOSObject().setItem(COSName.RESOURCES, res);
            p.getCOSObject().setItem(COSName.CONTENTS, stream(doc, "BT /F1 12 Tf 72 700 Td (No tags here) Tj ET".getBytes(StandardCharsets.ISO_8859_1)));
            doc.save(out.toFile());
        }
    }

    /** The tagged fixture encrypted with an empty user password (AES-128). */
    static void encrypted(Path tagged, Path out) throws IOException {
        encrypted(tagged, out, true);
    }

    /** As {@link #encrypted(Path, Path)}; {@code canModify} false: its owner forbids changes. */
    static void encrypted(Path tagged, Path out, boolean canModify) throws IOException {
        try (PDDocument doc = PDDocument.load(tagged.toFile())) {
            AccessPermission ap = new AccessPermission();
            ap.setCanExtractForAccessibility(false);
            ap.setCanModify(canModify);
            StandardProtectionPolicy pol = new StandardProtectionPolicy("owner-secret", "", ap);
            pol.setEncryptionKeyLength(128);
            doc.protect(pol);
            doc.save(out.toFile());
        }
    }

    static COSFloat f(double v) {
        return new COSFloat((float) v);
    }

    /** Replaces the catalog's metadata with a packet that declares PDF/UA part {@code part} and a title. */
    static void xmpWithPart(PDDocument doc, String part) throws java.io.IOException {
        COSStream xmp = stream(doc, ("<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>"
                + "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
                + "<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\">"
                + "<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">Edit fixture</rdf:li></rdf:Alt></dc:title>"
                + "<pdfuaid:part>" + part + "</pdfuaid:part></rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>")
                .getBytes(StandardCharsets.UTF_8));
        xmp.setItem(COSName.TYPE, COSName.METADATA);
        xmp.setItem(COSName.SUBTYPE, COSName.getPDFName("XML"));
        doc.getDocumentCatalog().getCOSObject().setItem(COSName.METADATA, xmp);
    }
}
