package tarvik.engine.tag;

import java.io.IOException;
import java.nio.charset.StandardCharsets;
import java.util.List;
import java.util.Locale;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDPage;
import tarvik.engine.EngineException;
import tarvik.engine.edit.ContentTokens;
import tarvik.engine.edit.Contents;
import tarvik.engine.edit.EditDocument;
import tarvik.engine.pdf.PageGeometry;

/**
 * The invisible text layer of a page: one content stream appended to the
 * page, every recognised line drawn in text render mode 3 (neither filled nor
 * stroked) inside q/Q, placed on its box and horizontally scaled to fill it.
 * The page's own content is put inside q … Q first (a stream holding "q" goes
 * before it, and the layer starts by closing what the content left open), so
 * the layer starts from the page's default coordinates whatever the content
 * did to the graphics state.
 */
final class TextLayer {
    private TextLayer() {}

    /** One marked-content sequence of the layer: consecutive lines with the same label. */
    static final class Run {
        final List<Unit> units;
        int mcid = -1;

        Run(List<Unit> units) {
            this.units = units;
        }
    }

    /**
     * Appends the layer to the page: {@code runs} in order, each wrapped in its
     * label (an element's tag with the run's MCID, or an artifact). The font is
     * added to the page's resources under a name the page does not use.
     */
    static void append(EditDocument ed, PDPage page, PageGeometry geo, LayerFont font, List<Run> runs) throws EngineException {
        COSDictionary dict = page.getCOSObject();
        String name = addFont(ed, page, font);
        StringBuilder sb = new StringBuilder();
        sb.append(closeOpen(Contents.pageBytes(dict)));
        sb.append("q\n0 Tc 0 Tw 0 Ts 100 Tz 3 Tr\n");
        double[] vm = font.verticalMetrics();
        double ascent = vm[0] / 1000, descent = vm[1] / 1000;
        for (Run r : runs) {
            Unit head = r.units.get(0);
            sb.append(head.elem != null ? "/" + head.elem.type + " <</MCID " + r.mcid + ">> BDC" : head.artifact).append('\n');
            for (Unit u : r.units) line(sb, u.line, geo, font, name, ascent, descent);
            sb.append("EMC\n");
        }
        sb.append("Q\n");
        COSStream open = new COSStream();
        COSStream layer = new COSStream();
        try {
            LayerFont.write(open, "q\n".getBytes(StandardCharsets.US_ASCII), false);
            LayerFont.write(layer, sb.toString().getBytes(StandardCharsets.US_ASCII), true);
        } catch (IOException e) {
            throw new EngineException("The text layer cannot be written: " + e.getMessage());
        }
        COSArray contents = new COSArray();
        contents.add(open);
        COSBase old = dict.getDictionaryObject(COSName.CONTENTS);
        if (old instanceof COSArray) {
            for (int i = 0; i < ((COSArray) old).size(); i++) contents.add(((COSArray) old).get(i));
        } else if (old instanceof COSStream) {
            contents.add(dict.getItem(COSName.CONTENTS));
        }
        contents.add(layer);
        dict.setItem(COSName.CONTENTS, contents);
        ed.changed(dict);
    }

    /**
     * What the layer must say first to stand outside everything the page's
     * content leaves open: ET for an unfinished text object, EMC for each open
     * marked-content sequence, and Q for each saved state (the "q" put before
     * the content included).
     */
    static String closeOpen(byte[] content) throws EngineException {
        int depth = 1, marked = 0;
        boolean text = false;
        for (ContentTokens.Op op : ContentTokens.parse(content)) {
            switch (op.op) {
                case "q": depth++; break;
                case "Q": if (depth > 0) depth--; break;
                case "BT": text = true; break;
                case "ET": text = false; break;
                case "BMC": case "BDC": marked++; break;
                case "EMC": if (marked > 0) marked--; break;
                default: break;
            }
        }
        StringBuilder sb = new StringBuilder();
        if (text) sb.append("ET\n");
        for (int i = 0; i < marked; i++) sb.append("EMC\n");
        for (int i = 0; i < depth; i++) sb.append("Q\n");
        return sb.toString();
    }

    /** Draws one line: baseline and size from the box's height, horizontal scaling from its width. */
    private static void line(StringBuilder sb, OcrPages.Line l, PageGeometry geo, LayerFont font, String name,
                             double ascent, double descent) throws EngineException {
        double[] o = geo.userPoint(l.x, l.y + l.h);
        double[] r = geo.userPoint(l.x + l.w, l.y + l.h);
        double[] t = geo.userPoint(l.x, l.y);
        double ux = r[0] - o[0], uy = r[1] - o[1], vx = t[0] - o[0], vy = t[1] - o[1];
        double width = Math.hypot(ux, uy), height = Math.hypot(vx, vy);
        if (!(width > 0) || !(height > 0)) return;
        ux /= width;
        uy /= width;
        vx /= height;
        vy /= height;
        double size = height / (ascent - descent);
        double bx = o[0] - vx * descent * size, by = o[1] - vy * descent * size;
        double natural = font.width(l.text) * size;
        double scale = natural > 0 ? Math.max(1, Math.min(10_000, 100 * width / natural)) : 100;
        sb.append("BT\n/").append(name).append(' ').append(num(size)).append(" Tf\n")
                .append(num(scale)).append(" Tz\n")
                .append(num(ux)).append(' ').append(num(uy)).append(' ').append(num(vx)).append(' ').append(num(vy)).append(' ')
                .append(num(bx)).append(' ').append(num(by)).append(" Tm\n")
                .append(font.encode(l.text)).append(" Tj\nET\n");
    }

    static String num(double v) {
        if (!Double.isFinite(v)) v = 0;
        String s = String.format(Locale.ROOT, "%.4f", v);
        s = s.replaceAll("0+$", "").replaceAll("\\.$", "");
        return s.equals("-0") ? "0" : s;
    }

    /** Puts the font into the page's own font resources (copies of inherited or shared dictionaries) under a free name. */
    private static String addFont(EditDocument ed, PDPage page, LayerFont font) {
        COSDictionary dict = page.getCOSObject();
        COSDictionary res = page.getResources() == null ? new COSDictionary() : page.getResources().getCOSObject();
        COSDictionary ownRes = new COSDictionary(res);
        COSBase f = res.getDictionaryObject(COSName.FONT);
        COSDictionary fonts = f instanceof COSDictionary ? new COSDictionary((COSDictionary) f) : new COSDictionary();
        String name = "TvkOcr";
        for (int i = 1; fonts.containsKey(COSName.getPDFName(name)); i++) name = "TvkOcr" + i;
        fonts.setItem(COSName.getPDFName(name), font.dict);
        ownRes.setItem(COSName.FONT, fonts);
        dict.setItem(COSName.RESOURCES, ownRes);
        ed.changed(dict);
        return name;
    }
}
