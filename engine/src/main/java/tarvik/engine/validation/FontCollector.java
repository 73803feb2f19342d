package tarvik.engine.validation;

import java.io.IOException;
import java.io.InputStream;
import java.util.Arrays;
import java.util.HashSet;
import java.util.Set;
import java.util.TreeSet;
import org.apache.fontbox.cff.CFFCIDFont;
import org.apache.fontbox.cff.CFFFont;
import org.apache.fontbox.cff.CFFType1Font;
import org.apache.fontbox.cmap.CMap;
import org.apache.fontbox.ttf.CmapSubtable;
import org.apache.fontbox.ttf.CmapTable;
import org.apache.fontbox.ttf.TrueTypeFont;
import org.apache.fontbox.type1.Type1Font;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.common.PDStream;
import org.apache.pdfbox.pdmodel.font.PDCIDFont;
import org.apache.pdfbox.pdmodel.font.PDCIDFontType0;
import org.apache.pdfbox.pdmodel.font.PDCIDFontType2;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.font.PDFontDescriptor;
import org.apache.pdfbox.pdmodel.font.PDSimpleFont;
import org.apache.pdfbox.pdmodel.font.PDTrueTypeFont;
import org.apache.pdfbox.pdmodel.font.PDType0Font;
import org.apache.pdfbox.pdmodel.font.PDType1CFont;
import org.apache.pdfbox.pdmodel.font.PDType1Font;
import org.apache.pdfbox.pdmodel.font.PDType3Font;
import org.apache.pdfbox.pdmodel.font.encoding.Encoding;
import org.apache.pdfbox.pdmodel.font.encoding.GlyphList;

/**
 * Gathers the glyph facts of the fonts while the content is walked (.notdef, glyphs missing from the
 * embedded program, widths that disagree, missing or invalid Unicode mappings), and reads font
 * dictionaries and embedded font programs through fontbox, for those facts and for
 * {@link FontChecks}.
 */
final class FontCollector {
    static final Set<String> PREDEFINED_CMAPS = new HashSet<>(Arrays.asList(
            "Identity-H", "Identity-V", "GB-EUC-H", "GB-EUC-V", "GBpc-EUC-H", "GBpc-EUC-V", "GBK-EUC-H", "GBK-EUC-V",
            "GBKp-EUC-H", "GBKp-EUC-V", "GBK2K-H", "GBK2K-V", "UniGB-UCS2-H", "UniGB-UCS2-V", "UniGB-UTF16-H",
            "UniGB-UTF16-V", "B5pc-H", "B5pc-V", "HKscs-B5-H", "HKscs-B5-V", "ETen-B5-H", "ETen-B5-V", "ETenms-B5-H",
            "ETenms-B5-V", "CNS-EUC-H", "CNS-EUC-V", "UniCNS-UCS2-H", "UniCNS-UCS2-V", "UniCNS-UTF16-H",
            "UniCNS-UTF16-V", "83pv-RKSJ-H", "90ms-RKSJ-H", "90ms-RKSJ-V", "90msp-RKSJ-H", "90msp-RKSJ-V",
            "90pv-RKSJ-H", "Add-RKSJ-H", "Add-RKSJ-V", "EUC-H", "EUC-V", "Ext-RKSJ-H", "Ext-RKSJ-V", "H", "V",
            "UniJIS-UCS2-H", "UniJIS-UCS2-V", "UniJIS-UCS2-HW-H", "UniJIS-UCS2-HW-V", "UniJIS-UTF16-H",
            "UniJIS-UTF16-V", "KSC-EUC-H", "KSC-EUC-V", "KSCms-UHC-H", "KSCms-UHC-V", "KSCms-UHC-HW-H",
            "KSCms-UHC-HW-V", "KSCpc-EUC-H", "UniKS-UCS2-H", "UniKS-UCS2-V", "UniKS-UTF16-H", "UniKS-UTF16-V"));
    static final int MAX_CODES_PER_FONT = 70_000;
    /** Glyph failures kept as samples, over all kinds (their counts per page stay exact). */
    static final int MAX_GLYPH_SAMPLES = 20_000;
    private static final java.util.regex.Pattern GENERATED_NAME = java.util.regex.Pattern.compile("uni[0-9A-Fa-f]{4,}|u[0-9A-Fa-f]{4,6}|g\\d+");

    private final Facts f;
    private Facts.FontUse lastUse;

    FontCollector(Facts f) {
        this.f = f;
    }

    private Facts.FontUse use(PDFont font, int page) {
        COSDictionary d = font.getCOSObject();
        if (lastUse != null && lastUse.dict == d) return lastUse;
        Facts.FontUse u = f.fonts.get(d);
        if (u == null) {
            u = new Facts.FontUse();
            u.font = font;
            u.dict = d;
            u.firstPage = page;
            String n = font.getName();
            u.name = n == null ? "" : n;
            f.fonts.put(d, u);
        }
        lastUse = u;
        return u;
    }

    private final java.util.Map<PDFont, tarvik.engine.pdf.CodeTable<String>> mapped = new java.util.IdentityHashMap<>();
    private PDFont lastMappedFont;
    private tarvik.engine.pdf.CodeTable<String> lastMapped;

    /** {@link #unicodeOf}, worked out once per font and code of the document. */
    String mapped(PDFont font, int code) {
        if (font != lastMappedFont) {
            lastMapped = mapped.computeIfAbsent(font, x -> new tarvik.engine.pdf.CodeTable<>());
            lastMappedFont = font;
        }
        Object known = lastMapped.lookup(code);
        if (known != tarvik.engine.pdf.CodeTable.MISSING) return (String) known;
        String u = unicodeOf(font, code);
        lastMapped.put(code, u);
        return u;
    }

    /** One glyph shown with {@code font}. */
    void glyph(PDFont font, int code, String unicode, int mode, int page) {
        Facts.FontUse u = use(font, page);
        boolean rendered = mode != 3;
        if (rendered) u.rendered = true;
        if (code >= 0 && !u.seen.get(code)) {
            u.seen.set(code);
            if (isNotdef(font, code)) fail("notdef", u, code, page, "");
            if (unicode == null) {
                fail("nounicode", u, code, page, "");
            } else if (font.getCOSObject().getDictionaryObject(COSName.TO_UNICODE) != null
                    && (unicode.indexOf('\u0000') >= 0 || unicode.indexOf('\uFEFF') >= 0 || unicode.indexOf('\uFFFE') >= 0)) {
                fail("badunicode", u, code, page, unicode.indexOf('\u0000') >= 0 ? "" : "31-029|");
            }
        }
        if (rendered && code >= 0 && !u.seenRendered.get(code) && !(font instanceof PDType3Font) && embedded(font)) {
            u.seenRendered.set(code);
            if (damaged(font)) {
                // the program cannot be read, so it defines none of the glyphs: reported once per font
                if (!u.loadFailed) fail("missing", u, code, page, "the embedded font program cannot be read");
                u.loadFailed = true;
                return;
            }
            Boolean present = glyphPresent(font, code);
            if (present != null && !present) {
                fail("missing", u, code, page, "");
            } else if (present != null) {
                Float dw = dictionaryWidth(font, code);
                Float pw = programWidth(font, code);
                if (dw != null && pw != null && Math.abs(dw - pw) > 1f) {
                    fail("width", u, code, page, String.format("%.0f in the font dictionary, %.0f in the font program", dw, pw));
                }
            }
        }
    }

    static final java.util.Set<String> CJK_ORDERINGS = new HashSet<>(Arrays.asList("GB1", "CNS1", "Japan1", "Korea1"));

    /**
     * The Unicode value of a code as the document maps it (ISO 32000-1, 9.10.2): the font's
     * ToUnicode map; for a composite font without an entry there, only a predefined CMap of a
     * standard Adobe character collection; for a simple font, a glyph name of its encoding in the
     * Adobe Glyph List. Null when none applies. PDFBox also falls back on the embedded font
     * program's own character table, which the document does not declare: that is never used here.
     */
    static String unicodeOf(PDFont font, int code) {
        try {
            if (font instanceof PDType0Font) {
                if (font.getCOSObject().getDictionaryObject(COSName.TO_UNICODE) instanceof COSStream) {
                    CMap map = toUnicodeCMap(font);
                    String u = map == null ? null : map.toUnicode(code);
                    if (u != null) return u;
                }
                return cjkCollection((PDType0Font) font) ? font.toUnicode(code) : null;
            }
            return font.toUnicode(code);
        } catch (IOException | RuntimeException e) {
            return null;
        }
    }

    /** The composite font maps codes through a standard Adobe CJK collection (a predefined CMap other than Identity, or an Adobe CJK ordering). */
    private static boolean cjkCollection(PDType0Font t0) {
        COSBase enc = t0.getCOSObject().getDictionaryObject(COSName.ENCODING);
        PDCIDFont cid = t0.getDescendantFont();
        String ordering = cid == null || cid.getCIDSystemInfo() == null ? null : cid.getCIDSystemInfo().getOrdering();
        String registry = cid == null || cid.getCIDSystemInfo() == null ? null : cid.getCIDSystemInfo().getRegistry();
        boolean standardCollection = "Adobe".equals(registry) && CJK_ORDERINGS.contains(ordering);
        boolean predefined = enc instanceof COSName && PREDEFINED_CMAPS.contains(((COSName) enc).getName())
                && !((COSName) enc).getName().startsWith("Identity");
        return standardCollection || predefined;
    }

    private static final java.lang.reflect.Method TO_UNICODE_CMAP = toUnicodeAccessor();

    private static java.lang.reflect.Method toUnicodeAccessor() {
        try {
            java.lang.reflect.Method m = PDFont.class.getDeclaredMethod("getToUnicodeCMap");
            m.setAccessible(true);
            return m;
        } catch (ReflectiveOperationException | RuntimeException e) {
            return null;
        }
    }

    /** The ToUnicode map PDFBox read with the font (read again from the stream when it cannot be reached). */
    private static CMap toUnicodeCMap(PDFont font) throws IOException {
        if (TO_UNICODE_CMAP != null) {
            try {
                return (CMap) TO_UNICODE_CMAP.invoke(font);
            } catch (ReflectiveOperationException e) {
                // read it below
            }
        }
        COSBase tu = font.getCOSObject().getDictionaryObject(COSName.TO_UNICODE);
        if (!(tu instanceof COSStream)) return null;
        try (InputStream in = ((COSStream) tu).createInputStream()) {
            return new org.apache.fontbox.cmap.CMapParser(true).parse(in);
        }
    }

    private void fail(String kind, Facts.FontUse u, int code, int page, String detail) {
        Facts.GlyphFail g = new Facts.GlyphFail();
        g.ruleKey = kind;
        g.font = u;
        g.code = code;
        g.page = page;
        g.detail = detail;
        f.tally(kind, page);
        if (f.glyphFails.size() < MAX_GLYPH_SAMPLES) f.glyphFails.add(g);
    }

    /** The font dictionary carries a font program (whether or not it can be read). */
    static boolean embedded(PDFont font) {
        try {
            if (font instanceof PDType3Font) return true;
            PDFontDescriptor fd;
            if (font instanceof PDType0Font) {
                PDCIDFont cid = ((PDType0Font) font).getDescendantFont();
                fd = cid == null ? null : cid.getFontDescriptor();
            } else {
                fd = font.getFontDescriptor();
            }
            return fd != null && (fd.getFontFile() != null || fd.getFontFile2() != null || fd.getFontFile3() != null);
        } catch (RuntimeException e) {
            return false;
        }
    }

    static boolean damaged(PDFont font) {
        if (font instanceof PDType0Font) return ((PDType0Font) font).isDamaged();
        if (font instanceof PDTrueTypeFont) return ((PDTrueTypeFont) font).isDamaged();
        if (font instanceof PDType1Font) return ((PDType1Font) font).isDamaged();
        if (font instanceof PDType1CFont) return ((PDType1CFont) font).isDamaged();
        return false;
    }

    static boolean isNotdef(PDFont font, int code) {
        if (damaged(font)) return false; // reported as a program that cannot be read
        try {
            if (font instanceof PDType0Font) {
                PDCIDFont cid = ((PDType0Font) font).getDescendantFont();
                if (cid instanceof PDCIDFontType2) return embedded(font) && cid.codeToGID(code) == 0;
                if (cid instanceof PDCIDFontType0) return embedded(font) && cid.codeToCID(code) == 0;
                return false;
            }
            if (font instanceof PDType3Font) return false;
            if (font instanceof PDTrueTypeFont) {
                if (!embedded(font)) return false;
                return ((PDTrueTypeFont) font).codeToGID(code) == 0;
            }
            if (font instanceof PDSimpleFont) {
                Encoding enc = ((PDSimpleFont) font).getEncoding();
                if (enc == null) return false;
                String name = enc.getName(code);
                return ".notdef".equals(name) && embedded(font);
            }
        } catch (IOException | RuntimeException e) {
            return false;
        }
        return false;
    }

    static Boolean glyphPresent(PDFont font, int code) {
        try {
            if (font instanceof PDType0Font) {
                PDType0Font t0 = (PDType0Font) font;
                PDCIDFont cid = t0.getDescendantFont();
                if (cid instanceof PDCIDFontType2) {
                    TrueTypeFont ttf = ((PDCIDFontType2) cid).getTrueTypeFont();
                    int gid = cid.codeToGID(code);
                    return gid > 0 && (ttf == null || gid < ttf.getNumberOfGlyphs());
                }
                if (cid instanceof PDCIDFontType0) {
                    CFFFont cff = ((PDCIDFontType0) cid).getCFFFont();
                    if (cff == null) return null;
                    int c = cid.codeToCID(code);
                    if (cff instanceof CFFCIDFont) return cff.getCharset().getGIDForCID(c) > 0;
                    return c < cff.getNumCharStrings() && c > 0;
                }
                return null;
            }
            if (font instanceof PDTrueTypeFont) return ((PDTrueTypeFont) font).codeToGID(code) > 0;
            if (font instanceof PDType1Font) {
                PDType1Font t1 = (PDType1Font) font;
                String name = t1.codeToName(code);
                return !".notdef".equals(name) && t1.hasGlyph(name);
            }
            if (font instanceof PDType1CFont) {
                PDType1CFont t1 = (PDType1CFont) font;
                String name = t1.codeToName(code);
                return !".notdef".equals(name) && t1.hasGlyph(name);
            }
        } catch (IOException | RuntimeException e) {
            return null;
        }
        return null;
    }

    static Float dictionaryWidth(PDFont font, int code) {
        try {
            if (font instanceof PDType0Font) {
                PDCIDFont cid = ((PDType0Font) font).getDescendantFont();
                return cid == null ? null : cid.getWidth(code);
            }
            COSDictionary d = font.getCOSObject();
            COSBase w = d.getDictionaryObject(COSName.WIDTHS);
            if (!(w instanceof COSArray)) return null;
            int first = d.getInt(COSName.FIRST_CHAR, -1);
            COSArray a = (COSArray) w;
            int i = code - first;
            if (first < 0 || i < 0 || i >= a.size()) return null;
            COSBase v = a.getObject(i);
            return v instanceof COSNumber ? ((COSNumber) v).floatValue() : null;
        } catch (IOException | RuntimeException e) {
            return null;
        }
    }

    static Float programWidth(PDFont font, int code) {
        try {
            float w;
            if (font instanceof PDType0Font) w = ((PDType0Font) font).getWidthFromFont(code);
            else if (font instanceof PDTrueTypeFont) w = ((PDTrueTypeFont) font).getWidthFromFont(code);
            else if (font instanceof PDType1Font) w = ((PDType1Font) font).getWidthFromFont(code);
            else if (font instanceof PDType1CFont) w = ((PDType1CFont) font).getWidthFromFont(code);
            else return null;
            if (Float.isNaN(w) || Float.isInfinite(w)) return null;
            return w;
        } catch (IOException | RuntimeException e) {
            return null;
        }
    }

    // ---- font-level facts used by the rules

    static boolean isSymbolic(PDFont font) {
        PDFontDescriptor fd = font.getFontDescriptor();
        return fd != null && fd.isSymbolic();
    }

    /** Subtable ids (platform, encoding) of an embedded TrueType program, or null when it cannot be read. */
    static int[][] cmapIds(PDFont font) {
        try {
            TrueTypeFont ttf = null;
            if (!embedded(font) || damaged(font)) return null; // never read a substitute font's tables
            if (font instanceof PDTrueTypeFont) ttf = ((PDTrueTypeFont) font).getTrueTypeFont();
            if (ttf == null) return null;
            CmapTable cmap = ttf.getCmap();
            if (cmap == null) return new int[0][];
            CmapSubtable[] subs = cmap.getCmaps();
            int[][] ids = new int[subs.length][];
            for (int i = 0; i < subs.length; i++) ids[i] = new int[] {subs[i].getPlatformId(), subs[i].getPlatformEncodingId()};
            return ids;
        } catch (IOException | RuntimeException e) {
            return null;
        }
    }

    static boolean hasCmap(int[][] ids, int platform, int encoding) {
        for (int[] id : ids) if (id[0] == platform && id[1] == encoding) return true;
        return false;
    }

    /** Base encoding name of a simple font: the /Encoding name or the dictionary's /BaseEncoding. */
    static String encodingName(COSDictionary font) {
        COSBase e = font.getDictionaryObject(COSName.ENCODING);
        if (e instanceof COSName) return ((COSName) e).getName();
        if (e instanceof COSDictionary) {
            COSBase b = ((COSDictionary) e).getDictionaryObject(COSName.BASE_ENCODING);
            return b instanceof COSName ? ((COSName) b).getName() : null;
        }
        return null;
    }

    /** Glyph names of a /Differences array that are not Adobe Glyph List names; null when there is none. */
    static Set<String> nonAglDifferences(COSDictionary font) {
        COSBase e = font.getDictionaryObject(COSName.ENCODING);
        if (!(e instanceof COSDictionary)) return null;
        COSBase diff = ((COSDictionary) e).getDictionaryObject(COSName.DIFFERENCES);
        if (!(diff instanceof COSArray)) return null;
        Set<String> bad = new TreeSet<>();
        GlyphList agl = GlyphList.getAdobeGlyphList();
        for (COSBase b : (COSArray) diff) {
            if (b instanceof COSName) {
                String n = ((COSName) b).getName();
                if (n.equals(".notdef")) continue;
                boolean listed = agl.toUnicode(n) != null && !GENERATED_NAME.matcher(n).matches();
                if (!listed) bad.add(n);
            }
        }
        return bad;
    }

    static boolean hasDifferences(COSDictionary font) {
        COSBase e = font.getDictionaryObject(COSName.ENCODING);
        return e instanceof COSDictionary && ((COSDictionary) e).getDictionaryObject(COSName.DIFFERENCES) instanceof COSArray;
    }

    /** Glyph names of an embedded Type 1 program (without .notdef), or null. */
    static Set<String> type1GlyphNames(PDFont font) {
        try {
            Set<String> names = new TreeSet<>();
            if (font instanceof PDType1Font) {
                Type1Font t1 = ((PDType1Font) font).getType1Font();
                if (t1 == null || !embedded(font)) return null;
                names.addAll(t1.getCharStringsDict().keySet());
            } else if (font instanceof PDType1CFont) {
                CFFType1Font cff = ((PDType1CFont) font).getCFFType1Font();
                if (cff == null) return null;
                for (int gid = 0; gid < cff.getNumCharStrings(); gid++) {
                    String n = cff.getCharset().getNameForGID(gid);
                    if (n != null) names.add(n);
                }
            } else {
                return null;
            }
            names.remove(".notdef");
            return names;
        } catch (RuntimeException e) {
            return null;
        }
    }

    static Set<String> charSet(PDFontDescriptor fd) {
        String cs = fd.getCharSet();
        if (cs == null) return null;
        Set<String> names = new TreeSet<>();
        for (String p : cs.split("/")) {
            String n = p.trim();
            if (!n.isEmpty()) names.add(n);
        }
        names.remove(".notdef");
        return names;
    }

    /** CIDs set in a CIDSet stream, or null. */
    static Set<Integer> cidSet(PDFontDescriptor fd) {
        COSBase cs = fd.getCOSObject().getDictionaryObject(COSName.getPDFName("CIDSet"));
        if (!(cs instanceof COSStream)) return null;
        Set<Integer> cids = new TreeSet<>();
        try (InputStream in = ((COSStream) cs).createInputStream()) {
            byte[] data = in.readNBytes(1 << 20);
            for (int i = 0; i < data.length; i++) {
                for (int b = 0; b < 8; b++) if ((data[i] & (0x80 >> b)) != 0) cids.add(i * 8 + b);
            }
        } catch (IOException | RuntimeException e) {
            return null;
        }
        return cids;
    }

    /**
     * CIDs that the embedded CID font program defines, or null. With {@code withOutlines} a
     * TrueType-based font counts only CIDs whose glyph has outline data (a subset keeps the
     * glyph table's length but empties the glyphs it drops); otherwise every CID mapped to a glyph
     * of the program counts.
     */
    static Set<Integer> programCids(PDCIDFont cid, boolean withOutlines) {
        if (damaged(cid.getParent())) return null;
        try {
            Set<Integer> out = new TreeSet<>();
            if (cid instanceof PDCIDFontType0) {
                CFFFont cff = ((PDCIDFontType0) cid).getCFFFont();
                if (cff == null) return null;
                for (int gid = 0; gid < cff.getNumCharStrings(); gid++) {
                    out.add(cff instanceof CFFCIDFont ? cff.getCharset().getCIDForGID(gid) : gid);
                }
                return out;
            }
            if (cid instanceof PDCIDFontType2) {
                TrueTypeFont ttf = ((PDCIDFontType2) cid).getTrueTypeFont();
                COSBase map = cid.getCOSObject().getDictionaryObject(COSName.CID_TO_GID_MAP);
                if (ttf == null) return null;
                int n = ttf.getNumberOfGlyphs();
                long[] loca = null;
                if (withOutlines) {
                    org.apache.fontbox.ttf.IndexToLocationTable t = ttf.getIndexToLocation();
                    loca = t == null ? null : t.getOffsets();
                    if (loca == null || loca.length < n + 1) return null;
                }
                if (map instanceof COSStream) {
                    try (InputStream in = ((COSStream) map).createInputStream()) {
                        byte[] data = in.readNBytes(2 << 17);
                        for (int c = 0; c * 2 + 1 < data.length; c++) {
                            int gid = (data[c * 2] & 255) << 8 | data[c * 2 + 1] & 255;
                            if (gid != 0 && gid < n && (loca == null || loca[gid + 1] > loca[gid]) || c == 0) out.add(c);
                        }
                    }
                } else {
                    for (int g = 0; g < n; g++) if (loca == null || g == 0 || loca[g + 1] > loca[g]) out.add(g);
                }
                return out;
            }
        } catch (IOException | RuntimeException e) {
            return null;
        }
        return null;
    }

    /** The CMap of a Type 0 font's /Encoding when it is an embedded stream. */
    static CMap embeddedCMap(PDType0Font font) {
        COSBase enc = font.getCOSObject().getDictionaryObject(COSName.ENCODING);
        if (!(enc instanceof COSStream)) return null;
        return font.getCMap();
    }

    static String string(COSDictionary d, String key) {
        COSBase v = d == null ? null : d.getDictionaryObject(COSName.getPDFName(key));
        return v instanceof COSString ? ((COSString) v).getString() : null;
    }

    static PDStream stream(COSBase b) {
        return b instanceof COSStream ? new PDStream((COSStream) b) : null;
    }
}
