package tarvik.engine.tag;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.HashMap;
import java.util.List;
import java.util.Locale;
import java.util.Map;
import org.apache.fontbox.ttf.CmapLookup;
import org.apache.fontbox.ttf.HeaderTable;
import org.apache.fontbox.ttf.HorizontalHeaderTable;
import org.apache.fontbox.ttf.TTFParser;
import org.apache.fontbox.ttf.TTFSubsetter;
import org.apache.fontbox.ttf.TrueTypeFont;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSInteger;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.cos.COSString;
import tarvik.engine.EngineException;
import tarvik.engine.pdf.OfflineFonts;

/**
 * The font of the invisible text layer: a composite (Type 0, Identity-H) font
 * over an embedded subset of the bundled DejaVu Sans.
 *
 * <p>Every distinct character of the layer gets a CID of its own (1, 2, …) in
 * order of first use, and the ToUnicode map gives each CID back its character,
 * so the text extracts exactly as recognised whatever the script. A character
 * the font has no glyph for is drawn with the space glyph: the layer is never
 * painted (render mode 3), and the .notdef glyph is never used.
 */
final class LayerFont {
    /** What the results report as the font of the text layer. */
    static final String LABEL = "DejaVu Sans (embedded subset)";
    static final String BASE_NAME = "DejaVuSans";
    /** Distinct characters at most: CIDs are two bytes. */
    static final int MAX_CHARS = 65_000;
    private static final List<String> TABLES = List.of("head", "hhea", "loca", "maxp", "cvt ", "prep", "glyf", "hmtx", "fpgm", "gasp");

    private static TrueTypeFont sans;

    /** The dictionary the pages refer to; filled by {@link #finish}. */
    final COSDictionary dict = new COSDictionary();
    private final TrueTypeFont ttf;
    private final CmapLookup cmap;
    private final int unitsPerEm;
    private final int spaceGid;
    private final Map<Integer, Integer> cidOf = new HashMap<>();
    /** Per CID (index = CID − 1): the character and the glyph of the full font. */
    private final List<Integer> chars = new ArrayList<>();
    private final List<Integer> glyphs = new ArrayList<>();

    LayerFont() throws EngineException {
        try {
            ttf = bundled();
            cmap = ttf.getUnicodeCmapLookup();
            unitsPerEm = ttf.getHeader().getUnitsPerEm();
            spaceGid = cmap.getGlyphId(' ');
        } catch (IOException e) {
            throw new EngineException("The text layer's font cannot be read: " + e.getMessage());
        }
    }

    private static synchronized TrueTypeFont bundled() throws IOException {
        if (sans == null) {
            try (InputStream in = OfflineFonts.bundledSans()) {
                sans = new TTFParser().parse(in);
            }
        }
        return sans;
    }

    boolean used() {
        return !chars.isEmpty();
    }

    /** The CID of a character, assigned on first use. */
    private int cid(int codePoint) throws EngineException {
        Integer c = cidOf.get(codePoint);
        if (c != null) return c;
        if (chars.size() >= MAX_CHARS) throw new EngineException("The recognised text uses too many different characters for one font");
        int gid = cmap.getGlyphId(codePoint);
        chars.add(codePoint);
        glyphs.add(gid > 0 ? gid : spaceGid);
        int made = chars.size();
        cidOf.put(codePoint, made);
        return made;
    }

    /** The text as a hexadecimal string of CIDs, for Tj. */
    String encode(String text) throws EngineException {
        StringBuilder sb = new StringBuilder(text.length() * 4 + 2).append('<');
        for (int i = 0; i < text.length(); ) {
            int cp = text.codePointAt(i);
            i += Character.charCount(cp);
            sb.append(String.format(Locale.ROOT, "%04X", cid(cp)));
        }
        return sb.append('>').toString();
    }

    /** Advance width of the text at size 1 (text space units), no spacing. */
    double width(String text) throws EngineException {
        double w = 0;
        for (int i = 0; i < text.length(); ) {
            int cp = text.codePointAt(i);
            i += Character.charCount(cp);
            w += advance(cid(cp));
        }
        return w / 1000.0;
    }

    /** Width of a CID in thousandths of the text size. */
    private int advance(int cid) throws EngineException {
        try {
            return Math.round(ttf.getAdvanceWidth(glyphs.get(cid - 1)) * 1000f / unitsPerEm);
        } catch (IOException e) {
            throw new EngineException("The text layer's font cannot be read: " + e.getMessage());
        }
    }

    /** Ascent and descent (negative) in thousandths of the text size. */
    double[] verticalMetrics() throws EngineException {
        try {
            HorizontalHeaderTable h = ttf.getHorizontalHeader();
            return new double[] {h.getAscender() * 1000.0 / unitsPerEm, h.getDescender() * 1000.0 / unitsPerEm};
        } catch (IOException e) {
            throw new EngineException("The text layer's font cannot be read: " + e.getMessage());
        }
    }

    /** Fills {@link #dict}: the subset program, widths, CID-to-glyph map and ToUnicode map. */
    void finish() throws EngineException {
        try {
            TTFSubsetter sub = new TTFSubsetter(ttf, TABLES);
            for (int cp : chars) sub.add(cp);
            sub.add(' ');
            Map<Integer, Integer> newToOld = sub.getGIDMap();
            Map<Integer, Integer> oldToNew = new HashMap<>();
            for (Map.Entry<Integer, Integer> e : newToOld.entrySet()) oldToNew.put(e.getValue(), e.getKey());
            String name = tag() + "+" + BASE_NAME;
            ByteArrayOutputStream program = new ByteArrayOutputStream();
            sub.writeToStream(program);

            COSStream file = new COSStream();
            write(file, program.toByteArray(), true);
            file.setInt(COSName.LENGTH1, program.size());

            HeaderTable head = ttf.getHeader();
            double[] vm = verticalMetrics();
            COSDictionary fd = new COSDictionary();
            fd.setItem(COSName.TYPE, COSName.FONT_DESC);
            fd.setName(COSName.FONT_NAME, name);
            fd.setInt(COSName.FLAGS, 4); // symbolic: glyphs are chosen by CID, not by a standard encoding
            COSArray bbox = new COSArray();
            for (int v : new int[] {head.getXMin(), head.getYMin(), head.getXMax(), head.getYMax()}) bbox.add(COSInteger.get(Math.round(v * 1000f / unitsPerEm)));
            fd.setItem(COSName.FONT_BBOX, bbox);
            fd.setInt(COSName.ITALIC_ANGLE, 0);
            fd.setInt(COSName.ASCENT, (int) Math.round(vm[0]));
            fd.setInt(COSName.DESCENT, (int) Math.round(vm[1]));
            fd.setInt(COSName.CAP_HEIGHT, (int) Math.round(vm[0] * 0.78));
            fd.setInt(COSName.STEM_V, 80);
            fd.setItem(COSName.FONT_FILE2, file);

            COSDictionary cid = new COSDictionary();
            cid.setItem(COSName.TYPE, COSName.FONT);
            cid.setItem(COSName.SUBTYPE, COSName.CID_FONT_TYPE2);
            cid.setName(COSName.BASE_FONT, name);
            COSDictionary info = new COSDictionary();
            info.setItem(COSName.REGISTRY, new COSString("Adobe"));
            info.setItem(COSName.ORDERING, new COSString("Identity"));
            info.setInt(COSName.SUPPLEMENT, 0);
            cid.setItem(COSName.CIDSYSTEMINFO, info);
            cid.setItem(COSName.FONT_DESC, fd);
            cid.setInt(COSName.DW, advanceOfOld(spaceGid));
            COSArray w = new COSArray();
            COSArray widths = new COSArray();
            for (int c = 1; c <= chars.size(); c++) widths.add(COSInteger.get(advance(c)));
            w.add(COSInteger.ONE);
            w.add(widths);
            cid.setItem(COSName.W, w);
            byte[] map = new byte[(chars.size() + 1) * 2];
            for (int c = 1; c <= chars.size(); c++) {
                Integer g = oldToNew.get(glyphs.get(c - 1));
                int gid = g == null ? oldToNew.getOrDefault(spaceGid, 0) : g;
                map[c * 2] = (byte) (gid >> 8);
                map[c * 2 + 1] = (byte) gid;
            }
            COSStream cidToGid = new COSStream();
            write(cidToGid, map, true);
            cid.setItem(COSName.CID_TO_GID_MAP, cidToGid);

            COSArray descendants = new COSArray();
            descendants.add(cid);
            dict.setItem(COSName.TYPE, COSName.FONT);
            dict.setItem(COSName.SUBTYPE, COSName.TYPE0);
            dict.setName(COSName.BASE_FONT, name);
            dict.setItem(COSName.ENCODING, COSName.IDENTITY_H);
            dict.setItem(COSName.DESCENDANT_FONTS, descendants);
            COSStream toUnicode = new COSStream();
            write(toUnicode, toUnicodeCMap().getBytes(StandardCharsets.US_ASCII), true);
            dict.setItem(COSName.TO_UNICODE, toUnicode);
        } catch (IOException e) {
            throw new EngineException("The text layer's font cannot be embedded: " + e.getMessage());
        }
    }

    private int advanceOfOld(int gid) throws IOException {
        return Math.round(ttf.getAdvanceWidth(gid) * 1000f / unitsPerEm);
    }

    /** A subset tag derived from the characters used, so that the same text gives the same file. */
    private String tag() {
        long h = 1125899906842597L;
        for (int cp : chars) h = 31 * h + cp;
        StringBuilder sb = new StringBuilder();
        for (int i = 0; i < 6; i++) {
            sb.append((char) ('A' + (int) Math.floorMod(h, 26L)));
            h /= 26;
        }
        return sb.toString();
    }

    private String toUnicodeCMap() {
        StringBuilder sb = new StringBuilder();
        sb.append("/CIDInit /ProcSet findresource begin\n12 dict begin\nbegincmap\n")
                .append("/CIDSystemInfo << /Registry (Adobe) /Ordering (UCS) /Supplement 0 >> def\n")
                .append("/CMapName /Adobe-Identity-UCS def\n/CMapType 2 def\n")
                .append("1 begincodespacerange\n<0000> <FFFF>\nendcodespacerange\n");
        for (int from = 1; from <= chars.size(); from += 100) {
            int to = Math.min(chars.size(), from + 99);
            sb.append(to - from + 1).append(" beginbfchar\n");
            for (int c = from; c <= to; c++) {
                sb.append(String.format(Locale.ROOT, "<%04X> <", c));
                for (char u : Character.toChars(chars.get(c - 1))) sb.append(String.format(Locale.ROOT, "%04X", (int) u));
                sb.append(">\n");
            }
            sb.append("endbfchar\n");
        }
        sb.append("endcmap\nCMapName currentdict /CMap defineresource pop\nend\nend\n");
        return sb.toString();
    }

    static void write(COSStream s, byte[] data, boolean flate) throws IOException {
        try (OutputStream out = flate ? s.createOutputStream(COSName.FLATE_DECODE) : s.createOutputStream()) {
            out.write(data);
        }
    }
}
