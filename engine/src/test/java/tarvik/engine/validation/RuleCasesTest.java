package tarvik.engine.validation;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertTrue;

import com.fasterxml.jackson.databind.JsonNode;
import java.io.File;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.stream.Stream;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSFloat;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.common.PDRectangle;
import org.apache.pdfbox.pdmodel.font.PDType1Font;
import org.junit.jupiter.api.io.TempDir;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.Arguments;
import org.junit.jupiter.params.provider.MethodSource;

/**
 * One rule per case: a compliant fixture is changed in one respect and must then fail exactly
 * the named rule (or, for the "pass" cases, stay compliant). Covers the WCAG profile and rules
 * that the reference corpus does not exercise.
 */
class RuleCasesTest {
    @TempDir
    File dir;

    interface Change {
        void apply(UaDoc d) throws Exception;
    }

    static Arguments c(String flavour, String name, String expected, Change change) {
        return Arguments.of(flavour, name, expected, change);
    }

    static final Change NONE = d -> {};

    /** Table > TR* > cells; each row is a list of "TH" (Scope Column), "THb" (Scope Both) or "TD", with optional "@rs,cs". */
    static COSDictionary table(UaDoc d, COSDictionary parent, String... rows) throws Exception {
        COSDictionary t = d.elem("Table", parent);
        float y = 650;
        for (String row : rows) {
            COSDictionary tr = d.elem("TR", t);
            for (String cell : row.split(" ")) {
                String[] p = cell.split("@");
                boolean both = p[0].equals("THb");
                COSDictionary c = d.elem(both ? "TH" : p[0], tr);
                if (p.length > 1) {
                    String[] sp = p[1].split(",");
                    if (!sp[0].equals("1")) UaDoc.attr(c, "Table", "RowSpan", COSInteger.get(Integer.parseInt(sp[0])));
                    if (!sp[1].equals("1")) UaDoc.attr(c, "Table", "ColSpan", COSInteger.get(Integer.parseInt(sp[1])));
                }
                if (p[0].startsWith("TH")) UaDoc.attr(c, "Table", "Scope", COSName.getPDFName(both ? "Both" : "Column"));
                d.content.append(d.text(c, 72, y, 10, "cell"));
                y -= 12;
            }
        }
        return t;
    }

    static COSDictionary widget(UaDoc d, COSDictionary owner, String name) {
        COSDictionary w = d.annot("Widget", owner);
        w.setItem(COSName.FT, COSName.getPDFName("Tx"));
        w.setString(COSName.T, name);
        w.setString(COSName.TU, "Your " + name);
        COSDictionary af = d.catalog.getCOSDictionary(COSName.ACRO_FORM);
        if (af == null) {
            af = new COSDictionary();
            af.setItem(COSName.FIELDS, new COSArray());
            d.catalog.setItem(COSName.ACRO_FORM, af);
        }
        ((COSArray) af.getDictionaryObject(COSName.FIELDS)).add(w);
        return w;
    }

    /** Maps the character {@code ch} of the fixture's font to {@code unicodeHex} in its ToUnicode map. */
    static void remapUnicode(UaDoc d, String ch, String unicodeHex) {
        d.late(() -> {
            try {
                COSStream tu = (COSStream) d.font.getCOSObject().getDictionaryObject(COSName.TO_UNICODE);
                String text;
                try (java.io.InputStream in = tu.createInputStream()) {
                    text = new String(in.readAllBytes(), StandardCharsets.ISO_8859_1);
                }
                StringBuilder code = new StringBuilder();
                for (byte b : d.font.encode(ch)) code.append(String.format("%02X", b & 255));
                text = text.replace("endcmap", "1 beginbfchar <" + code + "> <" + unicodeHex + "> endbfchar\nendcmap");
                try (OutputStream o = tu.createOutputStream(COSName.FLATE_DECODE)) {
                    o.write(text.getBytes(StandardCharsets.ISO_8859_1));
                }
            } catch (java.io.IOException e) {
                throw new IllegalStateException(e);
            }
        });
    }

    /** Adds tagged text in an embedded simple TrueType font (WinAnsi); returns the font dictionary. */
    static COSDictionary simpleTrueType(UaDoc d) throws Exception {
        org.apache.pdfbox.pdmodel.font.PDTrueTypeFont tt;
        try (java.io.InputStream in = new java.io.FileInputStream(UaDoc.FONT)) {
            tt = org.apache.pdfbox.pdmodel.font.PDTrueTypeFont.load(d.doc, in, org.apache.pdfbox.pdmodel.font.encoding.WinAnsiEncoding.INSTANCE);
        }
        d.page.getResources().put(COSName.getPDFName("F2"), tt);
        COSDictionary p = d.elem("P", d.document);
        int m = d.mcid(p);
        d.content.append("/P <</MCID " + m + ">> BDC BT /F2 12 Tf 72 500 Td (Simple text) Tj ET EMC\n");
        return tt.getCOSObject();
    }

    /** A usable alternative description of a media clip: language, text. */
    static final String[] FILM_ALT = {"en-US", "A short film about tagging"};

    /** A Screen annotation playing a media clip whose /Alt holds {@code alt} (none when empty). */
    static void mediaClip(UaDoc d, String... alt) {
        COSDictionary a = d.annot("Screen", d.elem("Annot", d.document));
        a.setString(COSName.CONTENTS, "A short film");
        a.setItem(COSName.A, renditionAction(clip(true, alt)));
    }

    /**
     * Names the fixture's font as a subset and gives its descriptor a CIDSet of the first
     * {@code count} CIDs (every glyph of the program when -1).
     */
    static void cidSet(UaDoc d, int count) {
        d.late(() -> {
            try {
                COSDictionary cid = (COSDictionary) ((COSArray) d.font.getCOSObject().getDictionaryObject(COSName.DESCENDANT_FONTS)).getObject(0);
                String name = "ABCDEF+" + d.font.getName();
                d.font.getCOSObject().setName(COSName.BASE_FONT, name);
                cid.setName(COSName.BASE_FONT, name);
                COSDictionary fd = (COSDictionary) cid.getDictionaryObject(COSName.FONT_DESC);
                fd.setName(COSName.FONT_NAME, name);
                int n = count < 0 ? d.font.getDescendantFont() instanceof org.apache.pdfbox.pdmodel.font.PDCIDFontType2
                        ? ((org.apache.pdfbox.pdmodel.font.PDCIDFontType2) d.font.getDescendantFont()).getTrueTypeFont().getNumberOfGlyphs() : 0 : count;
                byte[] bits = new byte[(n + 7) / 8];
                for (int i = 0; i < n; i++) bits[i / 8] |= (byte) (0x80 >> (i % 8));
                COSStream set = d.doc.getDocument().createCOSStream();
                try (OutputStream o = set.createOutputStream()) {
                    o.write(bits);
                }
                fd.setItem(COSName.getPDFName("CIDSet"), set);
            } catch (java.io.IOException e) {
                throw new IllegalStateException(e);
            }
        });
    }

    /** Media clip data, with or without /CT, whose /Alt array holds {@code alt} (no /Alt when empty). */
    static COSDictionary clip(boolean ct, String... alt) {
        COSDictionary clip = new COSDictionary();
        clip.setItem(COSName.TYPE, COSName.getPDFName("MediaClip"));
        clip.setItem(COSName.S, COSName.getPDFName("MCD"));
        if (ct) clip.setString(COSName.getPDFName("CT"), "video/mp4");
        if (alt.length > 0) {
            COSArray alts = new COSArray();
            for (String s : alt) alts.add(UaDoc.str(s));
            clip.setItem(COSName.ALT, alts);
        }
        return clip;
    }

    /** A Rendition action playing {@code clip} through a media rendition. */
    static COSDictionary renditionAction(COSDictionary clip) {
        COSDictionary rendition = new COSDictionary();
        rendition.setItem(COSName.S, COSName.getPDFName("MR"));
        rendition.setItem(COSName.C, clip);
        COSDictionary action = new COSDictionary();
        action.setItem(COSName.S, COSName.getPDFName("Rendition"));
        action.setItem(COSName.R, rendition);
        return action;
    }

    static Stream<Arguments> cases() {
        return Stream.of(
                // the base documents pass their profiles
                c("ua1", "base document", null, NONE),
                c("ua2", "base document", null, NONE),
                c("wcag22", "base document", null, NONE),

                // PDF/UA-1
                c("ua1", "wrong pdfuaid:part", "5-t2", d -> d.part = "2"),
                c("ua1", "PDF 2.0 header", "6.1-t1", d -> d.doc.getDocument().setVersion(2.0f)),
                c("ua1", "catalog /Version raising the file to 2.0", "=6.1-t1", d -> d.late(() -> d.catalog.setItem(COSName.VERSION, COSName.getPDFName("2.0")))),
                c("ua1", "catalog /Version within PDF 1.x", null, d -> d.late(() -> d.catalog.setItem(COSName.VERSION, COSName.getPDFName("1.7")))),
                c("ua1", "Marked false", "6.2-t1", d -> d.late(() -> d.catalog.getCOSDictionary(COSName.MARK_INFO).setBoolean(COSName.getPDFName("Marked"), false))),
                c("ua1", "tagged content inside an artifact", "7.1-t2", d -> {
                    COSDictionary p = d.elem("P", d.document);
                    d.content.append("/Artifact BMC ").append(d.text(p, 72, 500, 12, "inner")).append("EMC\n");
                }),
                c("ua1", "untagged text", "7.1-t3", d -> d.content.append(d.plainText(72, 400, 12, "stray"))),
                c("ua1", "text marked as artifact", null, d -> d.content.append("/Artifact BMC ").append(d.plainText(72, 400, 12, "running header")).append("EMC\n")),
                c("ua1", "custom type without role map", "7.1-t5", d -> d.para.setItem(COSName.S, COSName.getPDFName("Para"))),
                // a dictionary whose /S is missing or not a name is no element (nor is anything below it):
                // its content is content outside the structure tree
                c("ua1", "kid dictionary without /S", "=7.1-t3", d -> kidWithS(d, null)),
                c("ua1", "kid dictionary with /S as a string", "=7.1-t3", d -> kidWithS(d, new COSString("P"))),
                c("ua2", "kid dictionary without /S", "=8.2.2-t1", d -> kidWithS(d, null)),
                // a marked-content reference without an MCID names no content
                c("ua2", "marked-content reference without MCID directly in Sect", null, d -> UaDoc.kids(d.elem("Sect", d.document)).add(mcrWithoutMcid(d))),
                c("wcag22", "P whose only kid is a marked-content reference without MCID", "=4.1.2-t16", d -> UaDoc.kids(d.elem("P", d.document)).add(mcrWithoutMcid(d))),
                c("ua1", "custom type role-mapped", null, d -> customPara(d, false, "Para", "P")),
                c("ua1", "no XMP metadata", "7.1-t8", d -> d.xmp = false),
                c("ua1", "no structure tree", "7.1-t11", d -> d.late(() -> d.catalog.removeItem(COSName.STRUCT_TREE_ROOT))),
                c("ua1", "element without /P", "7.1-t12", d -> d.para.removeItem(COSName.P)),
                c("ua1", "Table holding a P", "7.2-t3", d -> {
                    COSDictionary t = table(d, d.document, "TH TH", "TD TD");
                    COSDictionary p = d.elem("P", t);
                    d.content.append(d.text(p, 72, 300, 10, "note"));
                }),
                c("ua1", "regular table with scoped headers", null, d -> table(d, d.document, "TH TH", "TD TD", "TD TD")),
                c("ua1", "overlapping cells", "7.2-t15", d -> table(d, d.document, "TH TH", "TD TD@2,1", "TD@1,2")),
                c("ua1", "header without scope", "7.5-t1", d -> {
                    COSDictionary t = table(d, d.document, "TH TH", "TD TD");
                    COSDictionary th = (COSDictionary) ((COSArray) ((COSDictionary) UaDoc.kids(t).getObject(0)).getDictionaryObject(COSName.K)).getObject(0);
                    th.removeItem(COSName.A);
                }),
                c("ua1", "Headers naming only an unknown id, no scoped header", "=7.5-t2", d -> {
                    COSDictionary t = table(d, d.document, "TH TH", "TD TD");
                    cell(t, 0, 0).removeItem(COSName.A);
                    COSArray h = new COSArray();
                    h.add(UaDoc.str("nope"));
                    UaDoc.attr(cell(t, 1, 0), "Table", "Headers", h);
                }),
                c("ua1", "Headers naming an unknown id, scoped header above", null, d -> {
                    COSDictionary t = table(d, d.document, "TH TH", "TD TD");
                    COSArray h = new COSArray();
                    h.add(UaDoc.str("nope"));
                    UaDoc.attr(cell(t, 1, 0), "Table", "Headers", h);
                }),
                c("ua1", "row short of a cell", "=7.2-t43", d -> table(d, d.document, "TH TH", "TD")),
                c("ua1", "row whose own column span is short", "=7.2-t43", d -> table(d, d.document, "TH TH TH", "TD@1,2")),
                c("ua1", "row widened by a row span from above", "=7.2-t42", d -> table(d, d.document, "THb@2,1 TH", "TD TD")),
                c("ua1", "row span from the head into the body", null, RuleCasesTest::spanAcrossGroups),
                c("ua2", "row span from the head into the body", "=8.2.5.26-t2", RuleCasesTest::spanAcrossGroups),
                c("ua1", "list caption after the items", "=7.2-t40", d -> {
                    COSDictionary l = d.elem("L", d.document);
                    d.content.append(d.text(d.elem("LBody", d.elem("LI", l)), 72, 600, 12, "item"));
                    d.content.append(d.text(d.elem("Caption", l), 72, 580, 12, "caption"));
                }),
                c("ua1", "TOC caption after the entries", "=7.2-t28", d -> {
                    COSDictionary toc = d.elem("TOC", d.document);
                    d.content.append(d.text(d.elem("TOCI", toc), 72, 600, 12, "entry"));
                    d.content.append(d.text(d.elem("Caption", toc), 72, 580, 12, "caption"));
                }),
                // a mapping that comes back to a type it passed through is circular, a type mapped to itself
                // included; a custom type on it never reaches a standard type; a standard type is remapped
                c("ua1", "standard type mapped to itself", "=7.1-t6 7.1-t7", d -> roleMap(d, "P", "P")),
                c("ua1", "custom type mapped to itself", "=7.1-t5 7.1-t6", d -> customPara(d, false, "Para", "Para")),
                c("ua1", "custom types mapped round in a circle", "=7.1-t5 7.1-t6", d -> customPara(d, false, "Para", "Block", "Block", "Para")),
                c("ua1", "standard type mapped round through another", "=7.1-t6 7.1-t7", d -> roleMap(d, "P", "Block", "Block", "P")),
                c("ua1", "custom type mapped to a standard type that is mapped to itself", "=7.1-t6 7.1-t7", d -> {
                    d.content.append(d.text(d.elem("P", d.document), 72, 500, 12, "standard"));
                    customPara(d, false, "Para", "P", "P", "P");
                }),
                c("ua2", "standard type mapped to itself in its namespace", "=8.2.4-t2 8.2.4-t4", d -> roleMapNs(d, "P", "P")),
                c("ua2", "custom type mapped to itself in its namespace", "=8.2.4-t1 8.2.4-t2", d -> customPara(d, true, "Para", "Para")),
                c("ua2", "custom types mapped round in a circle in their namespace", "=8.2.4-t1 8.2.4-t2 8.2.4-t3",
                        d -> customPara(d, true, "Para", "Block", "Block", "Para")),
                c("ua1", "ToUnicode map without the codes the text uses", "7.21.7-t1", d -> d.late(() -> {
                    try {
                        COSStream tu = d.doc.getDocument().createCOSStream();
                        try (OutputStream o = tu.createOutputStream()) {
                            o.write(("/CIDInit /ProcSet findresource begin 12 dict begin begincmap /CMapName /Gap def 1 begincodespacerange"
                                    + " <0000> <FFFF> endcodespacerange 1 beginbfchar <0001> <0041> endbfchar endcmap"
                                    + " CMapName currentdict /CMap defineresource pop end end").getBytes(StandardCharsets.ISO_8859_1));
                        }
                        d.font.getCOSObject().setItem(COSName.TO_UNICODE, tu);
                    } catch (java.io.IOException e) {
                        throw new IllegalStateException(e);
                    }
                })),
                c("ua1", "two table captions", "7.2-t39", d -> {
                    COSDictionary t = table(d, d.document, "TH TH", "TD TD");
                    for (int i = 0; i < 2; i++) {
                        COSDictionary cap = d.elem("Caption", t);
                        d.content.append(d.text(cap, 72, 200 + i * 20, 10, "caption"));
                    }
                }),
                c("ua1", "Alt without any language", "7.2-t22", d -> {
                    d.lang = null;
                    d.para.setString(COSName.ALT, "described");
                }),
                c("ua1", "title language only x-default, no catalog language", "7.2-t33", d -> {
                    d.lang = null;
                    d.document.setString(COSName.LANG, "en-US");
                }),
                c("ua1", "language from the Document element only", null, d -> {
                    d.lang = null;
                    d.titleLang = "en-US";
                    d.document.setString(COSName.LANG, "en-US");
                    d.para.setString(COSName.ALT, "described");
                }),
                c("ua1", "language from marked content only", null, d -> {
                    d.lang = null;
                    d.titleLang = "de-DE";
                    d.content.setLength(0);
                    int m = d.mcid(d.para);
                    d.content.append("/P <</MCID " + m + " /Lang (de-DE)>> BDC BT /F1 12 Tf 72 700 Td " + d.hex("Hallo") + " Tj ET EMC\n");
                }),
                c("ua1", "no language anywhere", "7.2-t34", d -> d.lang = null),
                c("ua1", "malformed language tag", "7.2-t29", d -> d.lang = "en_US!"),
                c("ua1", "heading levels start at H2", "7.4.2-t1", d -> d.content.append(d.text(d.elem("H2", d.document), 72, 600, 14, "Heading"))),
                c("ua1", "heading levels skip from H1 to H3", "7.4.2-t1", d -> {
                    d.content.append(d.text(d.elem("H1", d.document), 72, 600, 14, "One"));
                    d.content.append(d.text(d.elem("H3", d.document), 72, 580, 12, "Three"));
                }),
                c("ua1", "headings in order", null, d -> {
                    d.content.append(d.text(d.elem("H1", d.document), 72, 600, 14, "One"));
                    d.content.append(d.text(d.elem("H2", d.document), 72, 580, 12, "Two"));
                    d.content.append(d.text(d.elem("H2", d.document), 72, 560, 12, "Two again"));
                }),
                c("ua1", "duplicate Note ids", "7.9-t2", d -> {
                    for (int i = 0; i < 2; i++) {
                        COSDictionary n = d.elem("Note", d.document);
                        n.setString(COSName.ID, "n1");
                        d.content.append(d.text(n, 72, 300 - i * 12, 8, "note"));
                    }
                }),
                c("ua1", "optional content config with AS", "7.10-t2", d -> {
                    COSDictionary oc = new COSDictionary();
                    COSDictionary cfg = new COSDictionary();
                    cfg.setString(COSName.NAME, "Default");
                    cfg.setItem(COSName.getPDFName("AS"), new COSArray());
                    oc.setItem(COSName.D, cfg);
                    oc.setItem(COSName.getPDFName("OCGs"), new COSArray());
                    d.catalog.setItem(COSName.OCPROPERTIES, oc);
                }),
                c("ua1", "text annotation without Contents", "7.18.1-t2", d -> d.annot("Text", d.elem("Annot", d.document))),
                c("ua1", "text annotation with Contents", null, d -> d.annot("Text", d.elem("Annot", d.document)).setString(COSName.CONTENTS, "Reviewer note")),
                c("ua1", "annotations without Tabs", "7.18.3-t1", d -> {
                    d.annot("Text", d.elem("Annot", d.document)).setString(COSName.CONTENTS, "note");
                    d.late(() -> d.page.getCOSObject().removeItem(COSName.getPDFName("Tabs")));
                }),
                c("ua1", "form field in a Form element", null, d -> widget(d, d.elem("Form", d.document), "name")),
                c("ua1", "Form element with more than the widget", "7.18.4-t2", d -> {
                    COSDictionary form = d.elem("Form", d.document);
                    widget(d, form, "name");
                    d.content.append(d.text(d.elem("P", form), 72, 560, 10, "label"));
                }),
                c("ua1", "link without Contents", "7.18.5-t2", d -> {
                    COSDictionary link = d.elem("Link", d.para);
                    d.content.append(d.text(link, 72, 620, 10, "see the site"));
                    d.annot("Link", link);
                }),
                c("ua1", "tagged form XObject drawn twice", "7.20-t2", d -> {
                    COSStream form = d.doc.getDocument().createCOSStream();
                    form.setItem(COSName.TYPE, COSName.XOBJECT);
                    form.setItem(COSName.SUBTYPE, COSName.FORM);
                    COSArray bbox = new COSArray();
                    for (int v : new int[] {0, 0, 200, 50}) bbox.add(COSInteger.get(v));
                    form.setItem(COSName.BBOX, bbox);
                    try (OutputStream o = form.createOutputStream()) {
                        o.write("/P <</MCID 0>> BDC 0 0 10 10 re f EMC".getBytes(StandardCharsets.ISO_8859_1));
                    }
                    COSDictionary fig = d.elem("Figure", d.document);
                    fig.setString(COSName.ALT, "box");
                    COSDictionary mcr = new COSDictionary();
                    mcr.setItem(COSName.TYPE, COSName.getPDFName("MCR"));
                    mcr.setInt(COSName.MCID, 0);
                    mcr.setItem(COSName.PG, d.page);
                    mcr.setItem(COSName.getPDFName("Stm"), form);
                    UaDoc.kids(fig).add(mcr);
                    COSDictionary xo = new COSDictionary();
                    xo.setItem(COSName.getPDFName("Fm1"), form);
                    d.page.getCOSObject().getCOSDictionary(COSName.RESOURCES).setItem(COSName.XOBJECT, xo);
                    d.content.append("q /Fm1 Do Q q 1 0 0 1 0 100 cm /Fm1 Do Q\n");
                }),
                c("ua1", "glyph mapped to U+0000", "7.21.7-t2", d -> remapUnicode(d, "H", "0000")),
                c("ua1", "embedded font program that cannot be read", "7.21.4.1-t2", d -> d.late(() -> {
                    try {
                        COSDictionary cid = (COSDictionary) ((COSArray) d.font.getCOSObject().getDictionaryObject(COSName.DESCENDANT_FONTS)).getObject(0);
                        COSDictionary fd = (COSDictionary) cid.getDictionaryObject(COSName.FONT_DESC);
                        COSStream junk = d.doc.getDocument().createCOSStream();
                        try (OutputStream o = junk.createOutputStream()) {
                            o.write("not a font program".getBytes(StandardCharsets.ISO_8859_1));
                        }
                        fd.setItem(COSName.FONT_FILE2, junk);
                    } catch (java.io.IOException e) {
                        throw new IllegalStateException(e);
                    }
                })),
                c("ua1", "form field tooltip without any language", "7.2-t25", d -> {
                    d.lang = null;
                    d.document.setString(COSName.LANG, "en-US");
                    d.titleLang = "en-US";
                    COSDictionary w = widget(d, null, "email");
                    w.removeItem(COSName.STRUCT_PARENT);
                }),
                // the tooltip's language is the catalog's or that of the element enclosing the widget, never an ancestor's
                c("ua1", "form field tooltip whose language only the Document element gives", "=7.2-t25", d -> tooltipLang(d, d.document)),
                c("ua1", "form field tooltip in a Form element with a language", null, d -> tooltipLang(d, d.elem("Form", d.document))),
                c("ua1", "embedded simple TrueType font", null, RuleCasesTest::simpleTrueType),
                c("ua1", "symbolic TrueType font with an Encoding", "7.21.6-t3", d -> {
                    COSDictionary tt = simpleTrueType(d);
                    d.late(() -> ((COSDictionary) tt.getDictionaryObject(COSName.FONT_DESC)).setInt(COSName.FLAGS, 4));
                }),
                c("ua1", "non-symbolic TrueType font with MacExpert encoding", "7.21.6-t2", d -> {
                    COSDictionary tt = simpleTrueType(d);
                    d.late(() -> tt.setItem(COSName.ENCODING, COSName.getPDFName("MacExpertEncoding")));
                }),
                c("ua1", "media clip with alternative text", null, d -> mediaClip(d, FILM_ALT)),
                c("ua1", "media clip with alternative text in one of two languages", null, d -> mediaClip(d, "de-DE", "", "en-US", "A short film")),
                c("ua1", "media clip without alternative text", "7.18.6.2-t2", d -> mediaClip(d)),
                c("ua1", "media clip whose alternative texts are all empty", "=7.18.6.2-t2", d -> mediaClip(d, "en-US", "", "", "")),
                c("ua1", "media clip without content type played by a link's mouse-up action", "7.18.6.2-t1", d -> {
                    COSDictionary link = d.elem("Link", d.para);
                    d.content.append(d.text(link, 72, 620, 10, "play"));
                    COSDictionary a = d.annot("Link", link);
                    a.setString(COSName.CONTENTS, "Play the film");
                    COSDictionary aa = new COSDictionary();
                    aa.setItem(COSName.getPDFName("U"), renditionAction(clip(false, FILM_ALT)));
                    a.setItem(COSName.AA, aa);
                }),
                c("ua1", "media clip section whose clip has no alternative text", "7.18.6.2-t2", d -> {
                    COSDictionary a = d.annot("Screen", d.elem("Annot", d.document));
                    a.setString(COSName.CONTENTS, "A short film");
                    COSDictionary section = new COSDictionary();
                    section.setItem(COSName.TYPE, COSName.getPDFName("MediaClip"));
                    section.setItem(COSName.S, COSName.getPDFName("MCS"));
                    section.setItem(COSName.D, clip(true));
                    a.setItem(COSName.A, renditionAction(section));
                }),
                c("ua1", "subset CID font whose CIDSet misses glyphs of the program", "=7.21.4.2-t2", d -> cidSet(d, 64)),
                c("ua1", "subset CID font whose CIDSet lists every glyph", null, d -> cidSet(d, -1)),
                c("ua1", "font not embedded", "7.21.4.1-t1", d -> {
                    d.page.getResources().put(COSName.getPDFName("F2"), PDType1Font.HELVETICA);
                    d.content.append("/Artifact BMC BT /F2 10 Tf 72 100 Td (page 1) Tj ET EMC\n");
                }),

                // WCAG 2.2 (machine)
                c("wcag22", "dot leaders", "1.3.1-t1", d -> d.content.append(d.text(d.elem("P", d.document), 72, 600, 12, "Chapter one.......5"))),
                c("wcag22", "spaces for layout", "1.3.1-t2", d -> d.content.append(d.text(d.elem("P", d.document), 72, 600, 12, "Name     Value"))),
                c("wcag22", "indented program code", null, d -> d.content.append(d.text(d.elem("Code", d.document), 72, 600, 12, "    return value;"))),
                c("wcag22", "pages of mixed orientation", "1.3.4-t1", d -> d.doc.addPage(new PDPage(new PDRectangle(792, 612)))),
                c("wcag22", "light grey text", "1.4.3-t1", d -> {
                    COSDictionary p = d.elem("P", d.document);
                    d.content.append("0.8 g ").append(d.text(p, 72, 600, 12, "faint")).append("0 g\n");
                }),
                c("wcag22", "dark grey text", null, d -> {
                    COSDictionary p = d.elem("P", d.document);
                    d.content.append("0.3 g ").append(d.text(p, 72, 600, 12, "readable")).append("0 g\n");
                }),
                c("wcag22", "white text on a dark box", null, d -> {
                    COSDictionary p = d.elem("P", d.document);
                    d.content.append("/Artifact BMC 0 0 0.4 rg 60 590 300 30 re f EMC 1 g ").append(d.text(p, 72, 600, 12, "inverse")).append("0 g\n");
                }),
                c("wcag22", "white text over an image", null, d -> {
                    java.awt.image.BufferedImage img = new java.awt.image.BufferedImage(4, 4, java.awt.image.BufferedImage.TYPE_INT_RGB);
                    org.apache.pdfbox.pdmodel.graphics.image.PDImageXObject x = org.apache.pdfbox.pdmodel.graphics.image.LosslessFactory.createFromImage(d.doc, img);
                    d.page.getResources().put(COSName.getPDFName("Im1"), x);
                    COSDictionary p = d.elem("P", d.document);
                    d.content.append("/Artifact BMC q 300 0 0 40 60 590 cm /Im1 Do Q EMC 1 g ").append(d.text(p, 72, 600, 12, "over a photo")).append("0 g\n");
                }),
                c("wcag22", "white text on white", "1.4.3-t1", d -> {
                    COSDictionary p = d.elem("P", d.document);
                    d.content.append("1 g ").append(d.text(p, 72, 600, 12, "invisible")).append("0 g\n");
                }),
                c("ua1", "MCID found only through the parent tree", null, d -> {
                    // the element lists its MCID, but its page comes from nowhere: the parent tree still ties the content to it
                    d.late(() -> d.para.removeItem(COSName.PG));
                }),
                c("wcag22", "3 pt text", "1.4.4-t1", d -> d.content.append(d.text(d.elem("P", d.document), 72, 600, 3, "tiny print"))),
                c("wcag22", "figure without BBox", "1.4.10-t1", d -> {
                    COSDictionary fig = d.elem("Figure", d.document);
                    fig.setString(COSName.ALT, "chart");
                    d.content.append(d.text(fig, 72, 600, 12, "chart"));
                }),
                c("wcag22", "figure with BBox", null, d -> {
                    COSDictionary fig = d.elem("Figure", d.document);
                    fig.setString(COSName.ALT, "chart");
                    COSArray bbox = new COSArray();
                    for (float v : new float[] {70, 595, 200, 615}) bbox.add(new COSFloat(v));
                    UaDoc.attr(fig, "Layout", "BBox", bbox);
                    d.content.append(d.text(fig, 72, 600, 12, "chart"));
                }),
                c("wcag22", "link described only by its address", "2.4.9-t1", d -> d.annot("Link", d.elem("Link", d.para)).setString(COSName.CONTENTS, "https://example.org")),
                c("wcag22", "link with text", null, d -> {
                    COSDictionary link = d.elem("Link", d.para);
                    d.content.append(d.text(link, 72, 620, 10, "project homepage"));
                    d.annot("Link", link).setString(COSName.CONTENTS, "https://example.org");
                }),
                c("wcag22", "empty paragraph", "4.1.2-t16", d -> d.elem("P", d.document)),
                c("wcag22", "TOC entry without text", "4.1.2-t29", d -> d.elem("TOCI", d.elem("TOC", d.document))),
                c("wcag22", "empty title", "7.1-t9", d -> d.title = ""),
                c("ua1", "empty title is still a title", null, d -> d.title = ""),

                // PDF/UA-2
                c("ua2", "two top-level elements", "8.2.5.2-t1", d -> d.content.append(d.text(d.elem("P", d.root), 72, 600, 12, "outside"))),
                c("ua2", "H structure type", "8.2.5.12-t1", d -> d.content.append(d.text(d.elem("H", d.document), 72, 600, 12, "Heading"))),
                c("ua2", "content directly in LI", "8.2.5.25-t2", d -> {
                    COSDictionary li = d.elem("LI", d.elem("L", d.document));
                    d.content.append(d.text(li, 72, 600, 12, "item"));
                }),
                c("ua2", "no catalog language", "8.4.4-t1", d -> {
                    d.lang = null;
                    d.document.setString(COSName.LANG, "en-US");
                }),
                c("ua2", "malformed pdfuaid:rev", "5-t5", d -> d.rev = "24"),
                c("ua2", "no XMP metadata", "8.11.1-t2", d -> d.xmp = false),
                c("ua2", "Form element with two widgets", "8.10.1-t2", d -> {
                    COSDictionary form = d.elem("Form", d.document);
                    widget(d, form, "a").setString(COSName.CONTENTS, "first");
                    widget(d, form, "b").setString(COSName.CONTENTS, "second");
                }),
                c("ua2", "glyph mapped to a private-use character", "8.4.3-t1", d -> remapUnicode(d, "H", "E000")),
                c("ua2", "private-use character with ActualText", null, d -> {
                    remapUnicode(d, "H", "E000");
                    d.para.setString(COSName.ACTUAL_TEXT, "Hello accessible world");
                }),
                c("ua2", "ink annotation without Contents", "8.9.2.4.8-t1", d -> d.annot("Ink", d.elem("Annot", d.document))),
                c("ua2", "sound annotation", "8.9.2.4.11-t1", d -> d.annot("Sound", d.elem("Annot", d.document)).setString(COSName.CONTENTS, "a sound")),
                c("ua2", "text field whose rich value differs", "8.10.3.3-t1", d -> {
                    COSDictionary w = widget(d, d.elem("Form", d.document), "name");
                    w.setString(COSName.CONTENTS, "Your name");
                    w.setString(COSName.V, "Ann");
                    w.setString(COSName.getPDFName("RV"), "<body><p>Bob</p></body>");
                }),
                c("ua2", "text field whose rich value matches", null, d -> {
                    COSDictionary w = widget(d, d.elem("Form", d.document), "name");
                    w.setString(COSName.CONTENTS, "Your name");
                    w.setString(COSName.V, "Ann");
                    w.setString(COSName.getPDFName("RV"), "<body><p>Ann</p></body>");
                }),
                c("ua2", "TOC entry without Ref", "8.2.5.8-t1", d -> {
                    COSDictionary toc = d.elem("TOC", d.document);
                    COSDictionary toci = d.elem("TOCI", toc);
                    toc.removeItem(COSName.getPDFName("NS")); // TOC and TOCI belong to the PDF 1.7 namespace
                    toci.removeItem(COSName.getPDFName("NS"));
                    d.content.append(d.text(d.elem("P", toci), 72, 600, 12, "Chapter 1"));
                }),
                c("ua2", "list with labels but no numbering", "8.2.5.25-t1", d -> {
                    COSDictionary li = d.elem("LI", d.elem("L", d.document));
                    d.content.append(d.text(d.elem("Lbl", li), 72, 600, 12, "1."));
                    d.content.append(d.text(d.elem("LBody", li), 90, 600, 12, "First"));
                }),
                c("ua2", "list with labels and numbering", null, d -> {
                    COSDictionary l = d.elem("L", d.document);
                    UaDoc.attr(l, "List", "ListNumbering", COSName.getPDFName("Decimal"));
                    COSDictionary li = d.elem("LI", l);
                    d.content.append(d.text(d.elem("Lbl", li), 72, 600, 12, "1."));
                    d.content.append(d.text(d.elem("LBody", li), 90, 600, 12, "First"));
                }),
                c("ua2", "links to one address in one Link element", null,
                        d -> twoLinks(d, new COSString("https://example.org/a"), new COSString("https://example.org/a"))),
                c("ua2", "links to two addresses in one Link element", "=8.2.5.20-t2",
                        d -> twoLinks(d, new COSString("https://example.org/a"), new COSString("https://example.org/b"))),
                // an explicit destination is no structure destination (8.8-t1) in both
                c("ua2", "links to one page through two destination arrays in one Link element", "=8.8-t1",
                        d -> twoLinks(d, fit(d.page), fit(d.page))),
                c("ua2", "links to two pages in one Link element", "=8.2.5.20-t2 8.8-t1", d -> {
                    PDPage second = new PDPage(PDRectangle.LETTER);
                    d.doc.addPage(second);
                    twoLinks(d, fit(d.page), fit(second));
                }),
                c("ua2", "GoTo action without structure destination", "8.8-t2", d -> {
                    COSDictionary link = d.elem("Link", d.para);
                    d.content.append(d.text(link, 72, 620, 10, "see above"));
                    COSDictionary a = d.annot("Link", link);
                    COSDictionary act = new COSDictionary();
                    act.setItem(COSName.S, COSName.getPDFName("GoTo"));
                    COSArray dest = new COSArray();
                    dest.add(d.page);
                    dest.add(COSName.getPDFName("Fit"));
                    act.setItem(COSName.D, dest);
                    a.setItem(COSName.A, act);
                    a.setString(COSName.CONTENTS, "see above");
                }),
                c("ua2", "popup in the structure tree", "8.9.2.4.9-t1", d -> d.annot("Popup", d.elem("Annot", d.document))),
                c("ua2", "Sub inside Code", null, d -> {
                    COSDictionary code = d.elem("Code", d.document);
                    code.removeItem(COSName.getPDFName("NS")); // Code belongs to the PDF 1.7 namespace
                    d.content.append(d.text(d.elem("Sub", code), 72, 600, 12, "x = y;"));
                }),
                c("ua2", "heading inside a paragraph", "Annex L-t1", d -> d.content.append(d.text(d.elem("H1", d.para), 72, 600, 12, "nested"))),
                c("ua2", "content directly in Sect", "Annex L-t2", d -> d.content.append(d.text(d.elem("Sect", d.document), 72, 600, 12, "loose"))),
                c("ua2", "two THead in a table", "Annex L-t3", d -> {
                    COSDictionary t = d.elem("Table", d.document);
                    for (int i = 0; i < 2; i++) {
                        COSDictionary th = d.elem("TH", d.elem("TR", d.elem("THead", t)));
                        UaDoc.attr(th, "Table", "Scope", COSName.getPDFName("Column"));
                        d.content.append(d.text(th, 72, 600 - i * 12, 10, "head"));
                    }
                    d.content.append(d.text(d.elem("TD", d.elem("TR", d.elem("TBody", t))), 72, 560, 10, "data"));
                }));
    }

    /**
     * A document without catalog language whose text and title have one, and a form field with a
     * tooltip in a Form element below {@code withLang}, which alone carries a language.
     */
    static void tooltipLang(UaDoc d, COSDictionary withLang) {
        d.lang = null;
        d.titleLang = "en-US";
        withLang.setString(COSName.LANG, "en-US");
        COSDictionary form = "Form".equals(withLang.getNameAsString(COSName.S)) ? withLang : d.elem("Form", withLang);
        widget(d, form, "email");
        d.para.setString(COSName.LANG, "en-US");
    }

    /** A kid of Document, with content, whose /S is {@code s} (none when null) instead of a name. */
    static void kidWithS(UaDoc d, COSBase s) throws java.io.IOException {
        COSDictionary x = d.elem("P", d.document);
        x.setItem(COSName.S, s);
        d.content.append(d.text(x, 72, 500, 12, "not an element"));
    }

    static COSDictionary mcrWithoutMcid(UaDoc d) {
        COSDictionary mcr = new COSDictionary();
        mcr.setItem(COSName.TYPE, COSName.getPDFName("MCR"));
        mcr.setItem(COSName.PG, d.page);
        return mcr;
    }

    /** The cell at (row, column) of a table built by {@link #table}. */
    /** Two link annotations in one Link element: a destination array each, or an address each. */
    static void twoLinks(UaDoc d, COSBase first, COSBase second) throws java.io.IOException {
        COSDictionary link = d.elem("Link", d.para);
        d.content.append(d.text(link, 72, 620, 10, "see here"));
        for (COSBase target : new COSBase[] {first, second}) {
            COSDictionary a = d.annot("Link", link);
            a.setString(COSName.CONTENTS, "see here");
            if (target instanceof COSArray) {
                a.setItem(COSName.DEST, target);
            } else {
                COSDictionary act = new COSDictionary();
                act.setItem(COSName.S, COSName.URI);
                act.setItem(COSName.URI, target);
                a.setItem(COSName.A, act);
            }
        }
    }

    /** A destination that shows the whole of `page`, as a fresh array. */
    static COSArray fit(PDPage page) {
        COSArray a = new COSArray();
        a.add(page);
        a.add(COSName.getPDFName("Fit"));
        return a;
    }

    static COSDictionary cell(COSDictionary table, int row, int col) {
        COSDictionary tr = (COSDictionary) UaDoc.kids(table).getObject(row);
        return (COSDictionary) ((COSArray) tr.getDictionaryObject(COSName.K)).getObject(col);
    }

    /** A role map of pairs "from", "to", … on the structure tree root. */
    static void roleMap(UaDoc d, String... pairs) {
        COSDictionary rm = new COSDictionary();
        for (int i = 0; i < pairs.length; i += 2) rm.setItem(COSName.getPDFName(pairs[i]), COSName.getPDFName(pairs[i + 1]));
        d.root.setItem(COSName.getPDFName("RoleMap"), rm);
    }

    /** The fixture's paragraph retyped /Para, with the role map (in the PDF 2.0 namespace when {@code ns}) of {@code pairs}. */
    static void customPara(UaDoc d, boolean ns, String... pairs) {
        d.para.setItem(COSName.S, COSName.getPDFName("Para"));
        if (ns) roleMapNs(d, pairs);
        else roleMap(d, pairs);
    }

    /** A role map of pairs "from", "to", … within the PDF 2.0 namespace of the fixture. */
    static void roleMapNs(UaDoc d, String... pairs) {
        COSDictionary rm = new COSDictionary();
        for (int i = 0; i < pairs.length; i += 2) {
            COSArray to = new COSArray();
            to.add(COSName.getPDFName(pairs[i + 1]));
            to.add(d.ns2);
            rm.setItem(COSName.getPDFName(pairs[i]), to);
        }
        d.ns2.setItem(COSName.getPDFName("RoleMapNS"), rm);
    }

    /** Table > THead > TR > (TH RowSpan 2, TH) and TBody > TR > TD: the row span leaves the head. */
    static void spanAcrossGroups(UaDoc d) throws Exception {
        COSDictionary t = d.elem("Table", d.document);
        COSDictionary head = d.elem("TR", d.elem("THead", t));
        COSDictionary h1 = d.elem("TH", head);
        UaDoc.attr(h1, "Table", "RowSpan", COSInteger.get(2));
        UaDoc.attr(h1, "Table", "Scope", COSName.getPDFName("Both"));
        COSDictionary h2 = d.elem("TH", head);
        UaDoc.attr(h2, "Table", "Scope", COSName.getPDFName("Column"));
        COSDictionary td = d.elem("TD", d.elem("TR", d.elem("TBody", t)));
        d.content.append(d.text(h1, 72, 600, 10, "side")).append(d.text(h2, 172, 600, 10, "head")).append(d.text(td, 172, 580, 10, "data"));
    }

    @org.junit.jupiter.api.Test
    void smallTextIsReportedWithItsRealSize() throws Exception {
        UaDoc d = new UaDoc("wcag22");
        d.content.append(d.text(d.elem("P", d.document), 72, 600, 4.496f, "fine print"));
        JsonNode report = d.validate(dir, "wcag22");
        String where = "";
        for (JsonNode is : report.get("issues")) if (is.get("id").asText().equals("1.4.4-t1")) where = is.get("locations").get(0).get("context").asText();
        assertTrue(where.contains(" is 4.49 pt"), where);
    }

    @ParameterizedTest(name = "{0}: {1}")
    @MethodSource("cases")
    void ruleCase(String flavour, String name, String expected, Change change) throws Exception {
        UaDoc d = new UaDoc(flavour);
        change.apply(d);
        JsonNode report = d.validate(dir, flavour);
        ReportInvariants.check(report, -1);
        List<String> ids = UaDoc.ids(report);
        if (expected == null) {
            assertTrue(report.get("compliant").asBoolean(), name + " should pass but fails " + ids + "\n" + report.toPrettyString());
            assertEquals(0, report.get("failedChecks").asInt());
        } else if (expected.startsWith("=")) {
            // exactly these rules fail: the failure is reported under the test whose condition it meets, and no other
            assertEquals(new java.util.TreeSet<>(List.of(expected.substring(1).split(" "))), new java.util.TreeSet<>(ids), name);
        } else {
            assertFalse(report.get("compliant").asBoolean(), name + " should fail " + expected);
            assertTrue(ids.contains(expected), name + " should fail " + expected + " but fails " + ids);
        }
    }
}
