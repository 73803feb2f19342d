package tarvik.engine.validation;

import com.fasterxml.jackson.databind.JsonNode;
import java.io.File;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.util.ArrayList;
import java.util.List;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDResources;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.font.PDType0Font;

/**
 * A small tagged document that passes the profile it is built for: one page of text in an
 * embedded font, tagged Document > P, with language, title, PDF/UA identification and viewer
 * preferences. Tests change one thing and check which rule fails.
 */
final class UaDoc {
    static final File FONT = new File("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf");
    static final String NS2 = "http://iso.org/pdf2/ssn";

    final PDDocument doc = new PDDocument();
    final PDPage page;
    final PDType0Font font;
    final COSDictionary catalog;
    final COSDictionary root = new COSDictionary();
    final COSDictionary document;
    final COSDictionary para;
    final COSDictionary ns2;
    final boolean ua2;
    /** Page content; the default shows one tagged line (MCID 0 in {@link #para}). */
    final StringBuilder content = new StringBuilder();
    String title = "Fixture document";
    /** A language for a second dc:title entry beside x-default (none when null). */
    String titleLang;
    String lang = "en-US";
    String part;
    String rev = "2024";
    boolean xmp = true;
    private final COSArray parentTreeArray = new COSArray();
    private final List<Runnable> late = new ArrayList<>();
    private int nextMcid;

    UaDoc(String flavour) throws IOException {
        ua2 = flavour.equals("ua2");
        part = ua2 ? "2" : "1";
        doc.setVersion(ua2 ? 2.0f : 1.7f);
        page = new PDPage(PDRectangle.LETTER);
        doc.addPage(page);
        try (java.io.InputStream in = new java.io.FileInputStream(FONT)) {
            font = PDType0Font.load(doc, in, false); // the whole program: a subset would only be written on save
        }
        PDResources res = new PDResources();
        res.put(COSName.getPDFName("F1"), font);
        page.setResources(res);
        catalog = doc.getDocumentCatalog().getCOSObject();
        root.setItem(COSName.TYPE, COSName.STRUCT_TREE_ROOT);
        root.setItem(COSName.K, new COSArray());
        ns2 = new COSDictionary();
        ns2.setItem(COSName.TYPE, COSName.getPDFName("Namespace"));
        ns2.setString(COSName.getPDFName("NS"), NS2);
        if (ua2) {
            COSArray nss = new COSArray();
            nss.add(ns2);
            root.setItem(COSName.getPDFName("Namespaces"), nss);
        }
        document = elem("Document", root);
        para = elem("P", document);
        content.append(text(para, 72, 700, 12, "Hello accessible world"));
    }

    /** A structure element appended to {@code parent}'s kids. */
    COSDictionary elem(String type, COSDictionary parent) {
        COSDictionary d = new COSDictionary();
        d.setItem(COSName.TYPE, COSName.getPDFName("StructElem"));
        d.setItem(COSName.S, COSName.getPDFName(type));
        d.setItem(COSName.P, parent);
        if (ua2) d.setItem(COSName.getPDFName("NS"), ns2);
        kids(parent).add(d);
        return d;
    }

    static COSArray kids(COSDictionary parent) {
        COSBase k = parent.getDictionaryObject(COSName.K);
        if (k instanceof COSArray) return (COSArray) k;
        COSArray a = new COSArray();
        if (k != null) a.add(k);
        parent.setItem(COSName.K, a);
        return a;
    }

    /** Content ops showing {@code s} as tagged content of {@code owner} (a new MCID). */
    String text(COSDictionary owner, float x, float y, float size, String s) throws IOException {
        int mcid = mcid(owner);
        return "/P <</MCID " + mcid + ">> BDC BT /F1 " + size + " Tf " + x + " " + y + " Td " + hex(s) + " Tj ET EMC\n";
    }

    /** A new MCID on the page owned by {@code owner}. */
    int mcid(COSDictionary owner) {
        int mcid = nextMcid++;
        kids(owner).add(COSInteger.get(mcid));
        owner.setItem(COSName.PG, page);
        parentTreeArray.add(owner);
        return mcid;
    }

    /** Untagged text ops. */
    String plainText(float x, float y, float size, String s) throws IOException {
        return "BT /F1 " + size + " Tf " + x + " " + y + " Td " + hex(s) + " Tj ET\n";
    }

    String hex(String s) throws IOException {
        StringBuilder b = new StringBuilder("<");
        for (byte x : font.encode(s)) b.append(String.format("%02X", x & 255));
        return b.append(">").toString();
    }

    /** An annotation on the page, tagged in {@code owner} when it is not null. */
    COSDictionary annot(String subtype, COSDictionary owner) {
        COSDictionary a = new COSDictionary();
        a.setItem(COSName.TYPE, COSName.ANNOT);
        a.setItem(COSName.SUBTYPE, COSName.getPDFName(subtype));
        COSArray rect = new COSArray();
        for (int v : new int[] {72, 600, 200, 620}) rect.add(COSInteger.get(v));
        a.setItem(COSName.RECT, rect);
        a.setItem(COSName.P, page);
        COSArray annots = page.getCOSObject().getCOSArray(COSName.ANNOTS);
        if (annots == null) {
            annots = new COSArray();
            page.getCOSObject().setItem(COSName.ANNOTS, annots);
            page.getCOSObject().setItem(COSName.getPDFName("Tabs"), COSName.S);
        }
        annots.add(a);
        a.setInt(COSName.STRUCT_PARENT, 1000 + annots.size());
        if (owner != null) {
            COSDictionary objr = new COSDictionary();
            objr.setItem(COSName.TYPE, COSName.getPDFName("OBJR"));
            objr.setItem(COSName.getPDFName("Obj"), a);
            objr.setItem(COSName.PG, page);
            kids(owner).add(objr);
        } else {
            a.removeItem(COSName.STRUCT_PARENT);
        }
        return a;
    }

    /** Sets an attribute (owner {@code o}) on a structure element. */
    static void attr(COSDictionary elem, String o, String key, COSBase value) {
        COSBase a = elem.getDictionaryObject(COSName.A);
        COSDictionary d;
        if (a instanceof COSDictionary && o.equals(((COSDictionary) a).getNameAsString("O"))) d = (COSDictionary) a;
        else {
            d = new COSDictionary();
            d.setItem(COSName.getPDFName("O"), COSName.getPDFName(o));
            if (a == null) elem.setItem(COSName.A, d);
            else {
                COSArray arr = a instanceof COSArray ? (COSArray) a : new COSArray();
                if (!(a instanceof COSArray)) arr.add(a);
                arr.add(d);
                elem.setItem(COSName.A, arr);
            }
        }
        d.setItem(COSName.getPDFName(key), value);
    }

    /** A change applied after the defaults are written (to break one of them). */
    void late(Runnable r) {
        late.add(r);
    }

    private void finish() throws IOException {
        COSStream cs = doc.getDocument().createCOSStream();
        try (OutputStream out = cs.createOutputStream()) {
            out.write(content.toString().getBytes(StandardCharsets.ISO_8859_1));
        }
        page.getCOSObject().setItem(COSName.CONTENTS, cs);
        COSDictionary pt = new COSDictionary();
        COSArray nums = new COSArray();
        nums.add(COSInteger.get(0));
        nums.add(parentTreeArray);
        pt.setItem(COSName.NUMS, nums);
        root.setItem(COSName.PARENT_TREE, pt);
        page.getCOSObject().setInt(COSName.STRUCT_PARENTS, 0);
        catalog.setItem(COSName.STRUCT_TREE_ROOT, root);
        COSDictionary mi = new COSDictionary();
        mi.setBoolean(COSName.getPDFName("Marked"), true);
        catalog.setItem(COSName.MARK_INFO, mi);
        COSDictionary vp = new COSDictionary();
        vp.setBoolean(COSName.getPDFName("DisplayDocTitle"), true);
        catalog.setItem(COSName.VIEWER_PREFERENCES, vp);
        if (lang != null) catalog.setString(COSName.LANG, lang);
        if (xmp) {
            COSStream md = doc.getDocument().createCOSStream();
            md.setItem(COSName.TYPE, COSName.METADATA);
            md.setItem(COSName.SUBTYPE, COSName.getPDFName("XML"));
            try (OutputStream out = md.createOutputStream()) {
                out.write(xmp().getBytes(StandardCharsets.UTF_8));
            }
            catalog.setItem(COSName.METADATA, md);
        }
        for (Runnable r : late) r.run();
    }

    private String xmp() {
        StringBuilder b = new StringBuilder();
        b.append("<?xpacket begin=\"\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?><x:xmpmeta xmlns:x=\"adobe:ns:meta/\">")
                .append("<rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">")
                .append("<rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\" xmlns:pdfuaid=\"http://www.aiim.org/pdfua/ns/id/\">");
        if (title != null) {
            b.append("<dc:title><rdf:Alt><rdf:li xml:lang=\"x-default\">").append(title).append("</rdf:li>");
            if (titleLang != null) b.append("<rdf:li xml:lang=\"").append(titleLang).append("\">").append(title).append("</rdf:li>");
            b.append("</rdf:Alt></dc:title>");
        }
        if (part != null) b.append("<pdfuaid:part>").append(part).append("</pdfuaid:part>");
        if (ua2 && rev != null) b.append("<pdfuaid:rev>").append(rev).append("</pdfuaid:rev>");
        return b.append("</rdf:Description></rdf:RDF></x:xmpmeta><?xpacket end=\"w\"?>").toString();
    }

    /** Writes, reloads and validates the document. */
    JsonNode validate(File dir, String flavour) throws Exception {
        finish();
        File f = Files.createTempFile(dir.toPath(), "fixture", ".pdf").toFile();
        doc.save(f);
        doc.close();
        try (PDDocument d = PDDocument.load(f)) {
            return Validator.validate(d, f, flavour);
        }
    }

    /** Issue ids of a report. */
    static List<String> ids(JsonNode report) {
        List<String> out = new ArrayList<>();
        for (JsonNode is : report.get("issues")) out.add(is.get("id").asText());
        return out;
    }

    static COSString str(String s) {
        return new COSString(s);
    }
}
