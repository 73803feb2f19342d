package tarvik.engine.validation;

import java.util.Set;
import org.apache.fontbox.cmap.CMap;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.font.PDCIDFont;
import org.apache.pdfbox.pdmodel.font.PDCIDFontType2;
import org.apache.pdfbox.pdmodel.font.PDCIDSystemInfo;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.font.PDFontDescriptor;
import org.apache.pdfbox.pdmodel.font.PDTrueTypeFont;
import org.apache.pdfbox.pdmodel.font.PDType0Font;
import org.apache.pdfbox.pdmodel.font.PDType1CFont;
import org.apache.pdfbox.pdmodel.font.PDType1Font;
import org.apache.pdfbox.pdmodel.font.PDType3Font;

/**
 * Checks of fonts: the glyph failures the content walk recorded, and per font its embedding,
 * CMaps, CIDSystemInfo, CharSet or CIDSet, and the cmap subtables and encodings of TrueType fonts.
 * The font dictionaries and programs are read through {@link FontCollector}.
 */
final class FontChecks {
    private FontChecks() {}

    static String fontCtx(Facts.FontUse u) {
        return "page " + u.firstPage + " · font " + u.name + " (" + subtype(u.dict) + ")";
    }

    static String subtype(COSDictionary d) {
        COSName s = d.getCOSName(COSName.SUBTYPE);
        return s == null ? "?" : s.getName();
    }

    static Rule.Check glyphs(String kind, String message) {
        return (f, out) -> {
            int[] shown = new int[f.pageCount + 1];
            for (Facts.GlyphFail g : f.glyphFails) {
                if (!g.ruleKey.equals(kind)) continue;
                shown[f.pageSlot(g.page)]++;
                String detail = g.detail;
                String prefix = "";
                java.util.regex.Matcher cm = Validator.CODE.matcher(detail);
                if (cm.lookingAt()) {
                    prefix = detail.substring(0, cm.end());
                    detail = detail.substring(cm.end());
                }
                String m = prefix + message + " (code " + g.code + (detail.isEmpty() ? "" : "; " + detail) + ")";
                out.fail(g.page, m, fontCtx(g.font));
            }
            CheckSupport.unsampled(out, f.tallies(kind), shown);
        };
    }

    interface FontCheck {
        String check(Facts.FontUse u);
    }

    static Rule.Check eachFont(boolean renderedOnly, FontCheck c) {
        return (f, out) -> {
            for (Facts.FontUse u : f.fonts.values()) {
                if (renderedOnly && !u.rendered) continue;
                String m;
                try {
                    m = c.check(u);
                } catch (RuntimeException e) {
                    m = null;
                }
                if (m != null) out.fail(u.firstPage, m, fontCtx(u));
            }
        };
    }

    static Rule.Check cidSystemInfo() {
        return eachFont(false, u -> {
            if (!(u.font instanceof PDType0Font)) return null;
            PDType0Font t0 = (PDType0Font) u.font;
            COSBase enc = u.dict.getDictionaryObject(COSName.ENCODING);
            String cmapName = enc instanceof COSName ? ((COSName) enc).getName() : null;
            if ("Identity-H".equals(cmapName) || "Identity-V".equals(cmapName)) return null;
            PDCIDFont cid = t0.getDescendantFont();
            if (cid == null) return null;
            PDCIDSystemInfo fi = cid.getCIDSystemInfo();
            String reg = null, ord = null;
            Integer sup = null;
            if (enc instanceof COSStream) {
                COSDictionary csi = Collector.dict(((COSStream) enc).getDictionaryObject(COSName.getPDFName("CIDSystemInfo")));
                if (csi != null) {
                    reg = FontCollector.string(csi, "Registry");
                    ord = FontCollector.string(csi, "Ordering");
                    COSBase s = csi.getDictionaryObject(COSName.SUPPLEMENT);
                    if (s instanceof COSNumber) sup = ((COSNumber) s).intValue();
                }
            }
            if (reg == null) {
                CMap cm = t0.getCMap();
                if (cm != null) {
                    reg = cm.getRegistry();
                    ord = cm.getOrdering();
                    sup = cm.getSupplement();
                }
            }
            if (fi == null) return "The CIDFont has no CIDSystemInfo";
            if (reg == null || !reg.equals(fi.getRegistry()) || ord == null || !ord.equals(fi.getOrdering())) {
                return (reg != null && reg.equals(fi.getRegistry()) ? "31-002|" : "") + "CIDSystemInfo of the CIDFont (" + fi.getRegistry() + "-" + fi.getOrdering() + ") differs from the CMap's (" + reg + "-" + ord + ")";
            }
            if (sup == null || fi.getSupplement() > sup) return "31-003|The CIDFont's Supplement " + fi.getSupplement() + " is above the CMap's " + sup;
            return null;
        });
    }

    static Rule.Check cidToGidMap() {
        return eachFont(false, u -> {
            if (!(u.font instanceof PDType0Font)) return null;
            PDCIDFont cid = ((PDType0Font) u.font).getDescendantFont();
            if (!(cid instanceof PDCIDFontType2) || !FontCollector.embedded(u.font)) return null;
            COSBase m = cid.getCOSObject().getDictionaryObject(COSName.CID_TO_GID_MAP);
            if (m == null) return "The embedded CIDFontType2 has no CIDToGIDMap";
            if (!(m instanceof COSStream) && !COSName.IDENTITY.equals(m)) return "The CIDToGIDMap is neither a stream nor /Identity";
            return null;
        });
    }

    static Rule.Check cmapEmbedded() {
        return eachFont(false, u -> {
            if (!(u.font instanceof PDType0Font)) return null;
            COSBase enc = u.dict.getDictionaryObject(COSName.ENCODING);
            if (enc instanceof COSName && !FontCollector.PREDEFINED_CMAPS.contains(((COSName) enc).getName())) {
                return "The CMap /" + ((COSName) enc).getName() + " is neither predefined nor embedded";
            }
            return null;
        });
    }

    static Rule.Check cmapWMode() {
        return eachFont(false, u -> {
            if (!(u.font instanceof PDType0Font)) return null;
            COSBase enc = u.dict.getDictionaryObject(COSName.ENCODING);
            if (!(enc instanceof COSStream)) return null;
            int dictMode = ((COSStream) enc).getInt(COSName.getPDFName("WMode"), 0);
            CMap cm = ((PDType0Font) u.font).getCMap();
            if (cm == null) return null;
            if (cm.getWMode() != dictMode) return "The CMap dictionary says WMode " + dictMode + " but the CMap stream says " + cm.getWMode();
            return null;
        });
    }

    static Rule.Check cmapUsesOther() {
        return eachFont(false, u -> {
            if (!(u.font instanceof PDType0Font)) return null;
            COSBase enc = u.dict.getDictionaryObject(COSName.ENCODING);
            if (!(enc instanceof COSStream)) return null;
            COSBase use = ((COSStream) enc).getDictionaryObject(COSName.getPDFName("UseCMap"));
            if (use instanceof COSStream) return "The embedded CMap uses another embedded CMap";
            if (use instanceof COSName && !FontCollector.PREDEFINED_CMAPS.contains(((COSName) use).getName())) {
                return "The embedded CMap uses /" + ((COSName) use).getName() + ", which is not a predefined CMap";
            }
            return null;
        });
    }

    static Rule.Check fontEmbedded() {
        return eachFont(true, u -> {
            PDFont font = u.font;
            if (font instanceof PDType3Font) return null;
            if (font instanceof PDType0Font) {
                PDCIDFont cid = ((PDType0Font) font).getDescendantFont();
                if (cid == null) return null;
                PDFontDescriptor fd = cid.getFontDescriptor();
                boolean emb = fd != null && (fd.getFontFile() != null || fd.getFontFile2() != null || fd.getFontFile3() != null);
                return emb ? null : "The font program of the CIDFont is not embedded";
            }
            return FontCollector.embedded(font) ? null : "The font program is not embedded";
        });
    }

    static final java.util.regex.Pattern SUBSET = java.util.regex.Pattern.compile("^[A-Z]{6}\\+");

    static Rule.Check type1CharSet() {
        return eachFont(false, u -> {
            if (!(u.font instanceof PDType1Font || u.font instanceof PDType1CFont) || !FontCollector.embedded(u.font)) return null;
            if (!SUBSET.matcher(u.name).find()) return null;
            PDFontDescriptor fd = u.font.getFontDescriptor();
            Set<String> cs = fd == null ? null : FontCollector.charSet(fd);
            if (cs == null) return null;
            Set<String> prog = FontCollector.type1GlyphNames(u.font);
            if (prog == null) return null;
            Set<String> missing = new java.util.TreeSet<>(prog);
            missing.removeAll(cs);
            Set<String> extra = new java.util.TreeSet<>(cs);
            extra.removeAll(prog);
            if (!missing.isEmpty()) return "The CharSet misses glyphs of the font program: " + sample(missing);
            if (!extra.isEmpty()) return "31-013|The CharSet lists glyphs the font program lacks: " + sample(extra);
            return null;
        });
    }

    static Rule.Check cidSet() {
        return eachFont(false, u -> {
            if (!(u.font instanceof PDType0Font) || !FontCollector.embedded(u.font)) return null;
            PDCIDFont cid = ((PDType0Font) u.font).getDescendantFont();
            if (cid == null || !SUBSET.matcher(cid.getBaseFont() == null ? "" : cid.getBaseFont()).find() && !SUBSET.matcher(u.name).find()) return null;
            PDFontDescriptor fd = cid.getFontDescriptor();
            Set<Integer> set = fd == null ? null : FontCollector.cidSet(fd);
            if (set == null) return null;
            Set<Integer> prog = FontCollector.programCids(cid, false);
            if (prog == null) return null;
            Set<Integer> extra = new java.util.TreeSet<>(set);
            extra.removeAll(prog);
            extra.remove(0);
            if (!extra.isEmpty()) return "31-015|The CIDSet lists CIDs the font program lacks: " + sample(extra);
            // every glyph the program holds must be listed; for TrueType outlines, as a subset leaves empty slots
            Set<Integer> held = FontCollector.programCids(cid, true);
            if (held == null) return null;
            Set<Integer> missing = new java.util.TreeSet<>(held);
            missing.removeAll(set);
            missing.remove(0);
            if (!missing.isEmpty()) return "The CIDSet misses CIDs of the font program: " + sample(missing);
            return null;
        });
    }

    static boolean embeddedTrueType(Facts.FontUse u) {
        return u.font instanceof PDTrueTypeFont && FontCollector.embedded(u.font);
    }

    static Rule.Check ttNonSymbolicCmap(boolean ua2) {
        return eachFont(true, u -> {
            if (!embeddedTrueType(u) || FontCollector.isSymbolic(u.font)) return null;
            int[][] ids = FontCollector.cmapIds(u.font);
            if (ids == null) return null;
            if (ua2) {
                if (!FontCollector.hasCmap(ids, 3, 1) && !FontCollector.hasCmap(ids, 1, 0)) return "The non-symbolic TrueType program has neither a (3,1) nor a (1,0) cmap subtable";
                return null;
            }
            boolean has30 = FontCollector.hasCmap(ids, 3, 0);
            if (has30 ? ids.length <= 1 : ids.length == 0) return "The non-symbolic TrueType program has no non-symbolic cmap subtable";
            return null;
        });
    }

    static Rule.Check ttNonSymbolicEncoding() {
        return eachFont(true, u -> {
            if (!(u.font instanceof PDTrueTypeFont) || FontCollector.isSymbolic(u.font)) return null;
            String enc = FontCollector.encodingName(u.dict);
            if (!"MacRomanEncoding".equals(enc) && !"WinAnsiEncoding".equals(enc)) {
                return enc == null ? "31-019|The non-symbolic TrueType font has no MacRoman or WinAnsi encoding" : "The non-symbolic TrueType font uses /" + enc + " instead of MacRoman or WinAnsi";
            }
            if (FontCollector.hasDifferences(u.dict)) {
                Set<String> bad = FontCollector.nonAglDifferences(u.dict);
                if (bad != null && !bad.isEmpty()) return "31-022|The /Differences use glyph names outside the Adobe Glyph List: " + sample(bad);
                int[][] ids = FontCollector.cmapIds(u.font);
                if (ids != null && !FontCollector.hasCmap(ids, 3, 1)) return "31-023|The font has /Differences but its program has no (3,1) cmap subtable";
            }
            return null;
        });
    }

    static Rule.Check ttSymbolicNoEncoding() {
        return eachFont(true, u -> {
            if (!(u.font instanceof PDTrueTypeFont) || !FontCollector.isSymbolic(u.font)) return null;
            return u.dict.getDictionaryObject(COSName.ENCODING) != null ? "The symbolic TrueType font has an /Encoding entry" : null;
        });
    }

    static Rule.Check ttSymbolicCmap(boolean ua2) {
        return eachFont(true, u -> {
            if (!embeddedTrueType(u) || !FontCollector.isSymbolic(u.font)) return null;
            int[][] ids = FontCollector.cmapIds(u.font);
            if (ids == null) return null;
            if (ua2) {
                if (!FontCollector.hasCmap(ids, 3, 0) && !FontCollector.hasCmap(ids, 1, 0)) return "The symbolic TrueType program has neither a (3,0) nor a (1,0) cmap subtable";
                return null;
            }
            if (ids.length == 0) return "31-025|The symbolic TrueType program has no cmap table";
            if (ids.length != 1 && !FontCollector.hasCmap(ids, 3, 0)) return "The symbolic TrueType program has " + ids.length + " cmap subtables and no (3,0) subtable";
            return null;
        });
    }

    static String sample(Set<?> s) {
        StringBuilder b = new StringBuilder();
        int i = 0;
        for (Object o : s) {
            if (i++ == 8) {
                b.append(", …");
                break;
            }
            if (b.length() > 0) b.append(", ");
            b.append(o);
        }
        return b.toString();
    }
}
