package tarvik.engine.validation;

import java.awt.geom.Point2D;
import java.io.IOException;
import java.util.ArrayList;
import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.contentstream.PDFGraphicsStreamEngine;
import org.apache.pdfbox.contentstream.operator.Operator;
import org.apache.pdfbox.contentstream.operator.OperatorProcessor;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.documentinterchange.markedcontent.PDPropertyList;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.font.PDType3CharProc;
import org.apache.pdfbox.pdmodel.graphics.color.PDColor;
import org.apache.pdfbox.pdmodel.graphics.form.PDFormXObject;
import org.apache.pdfbox.pdmodel.graphics.form.PDTransparencyGroup;
import org.apache.pdfbox.pdmodel.graphics.image.PDImage;
import org.apache.pdfbox.util.Matrix;
import org.apache.pdfbox.util.Vector;
import tarvik.engine.pdf.ContentScanner;
import tarvik.engine.pdf.TextStrings;

/**
 * Records the tagging, language, glyph and text facts of one page's content (and the form
 * XObjects it draws) while the page is read once by {@link ContentScanner}, which also feeds the
 * inspection.
 */
final class ContentCollector implements ContentScanner.Listener {
    private static final java.util.regex.Pattern CONTROL = java.util.regex.Pattern.compile("\\p{Cntrl}");

    /** One open marked-content sequence. */
    private static final class Frame {
        String tag;
        int mcid = -1;
        Facts.Elem owner;
        boolean artifact;
        String lang;
        boolean langPresent;
        boolean hasActualText;
        boolean hasAlt;
        boolean hasE;
    }

    private final Facts f;
    private final FontCollector fonts;
    private final boolean wcag;
    private final int pageIndex;
    private final PDPage page;
    private ContentScanner engine;
    private final List<Frame> stack = new ArrayList<>();
    private final List<COSBase> formStack = new ArrayList<>();
    private StringBuilder chunk;
    /** The text of the string being shown, kept for the next string once read. */
    private final StringBuilder chunkText = new StringBuilder();
    private float chunkSize;
    private Matrix chunkMatrix;
    private PDFont chunkFont;
    private boolean chunkPua;
    private final List<double[]> fills = new ArrayList<>();

    ContentCollector(PDPage page, int pageIndex, Facts f, FontCollector fonts, boolean wcag) {
        this.page = page;
        this.f = f;
        this.fonts = fonts;
        this.wcag = wcag;
        this.pageIndex = pageIndex;
    }

    private int page() {
        return pageIndex + 1;
    }

    // ---- marked content

    @Override
    public void beginMarked(ContentScanner s, String tag, COSDictionary props) {
        engine = s;
        open(tag, props);
    }

    @Override
    public void endMarked(ContentScanner s) {
        if (!stack.isEmpty()) stack.remove(stack.size() - 1);
    }

    private void open(String tag, COSDictionary props) {
        Frame fr = new Frame();
        fr.tag = tag;
        boolean insideTagged = tagged();
        boolean insideArtifact = artifact();
        if (props != null) {
            fr.mcid = props.getInt(COSName.MCID, -1);
            COSBase lang = props.getDictionaryObject(COSName.LANG);
            if (lang instanceof COSString) {
                fr.langPresent = true;
                fr.lang = TextStrings.decode((COSString) lang);
                Facts.LangUse u = new Facts.LangUse();
                u.value = fr.lang;
                u.page = page();
                u.where = "marked content " + tag + " on page " + page();
                if (f.langValues.size() < Facts.SAMPLE_CAP * 25) f.langValues.add(u);
            }
            fr.hasActualText = props.getDictionaryObject(COSName.ACTUAL_TEXT) instanceof COSString;
            fr.hasAlt = props.getDictionaryObject(COSName.ALT) instanceof COSString;
            fr.hasE = props.getDictionaryObject(COSName.E) instanceof COSString;
        }
        if (fr.mcid >= 0) {
            COSBase form = formStack.isEmpty() ? null : formStack.get(formStack.size() - 1);
            fr.owner = form != null ? f.formMcidOwner.get(f.streamMcidKey(form, fr.mcid)) : null;
            if (fr.owner == null) fr.owner = f.mcidOwner.get(Facts.mcidKey(pageIndex, fr.mcid));
            if (fr.owner == null) fr.owner = fromParentTree(form, fr.mcid);
            for (COSBase fs : formStack) {
                Facts.FormUse u = f.forms.get(fs);
                if (u != null) u.hasMcid = true;
            }
        }
        fr.artifact = "Artifact".equals(tag) || fr.owner != null && "Artifact".equals(fr.owner.std);
        if ("Artifact".equals(tag) && insideTagged) {
            f.event(Facts.ContentEvent.Kind.ARTIFACT_IN_TAGGED, page(), "Artifact sequence inside tagged content on page " + page());
        }
        if (fr.mcid >= 0 && !fr.artifact && insideArtifact) {
            f.event(Facts.ContentEvent.Kind.TAGGED_IN_ARTIFACT, page(), "tagged content (MCID " + fr.mcid + ") inside an artifact on page " + page());
        }
        stack.add(fr);
        if ("Span".equals(tag) && (fr.hasActualText || fr.hasAlt || fr.hasE) && !fr.langPresent && !langKnown(true)) {
            String w = "Span marked content on page " + page();
            if (fr.hasActualText) f.event(Facts.ContentEvent.Kind.SPAN_LANG_ACTUAL, page(), w);
            if (fr.hasAlt) f.event(Facts.ContentEvent.Kind.SPAN_LANG_ALT, page(), w);
            if (fr.hasE) f.event(Facts.ContentEvent.Kind.SPAN_LANG_E, page(), w);
        }
    }

    /** The element that the ParentTree gives for an MCID of the page (or of the form being drawn). */
    private Facts.Elem fromParentTree(COSBase form, int mcid) {
        COSDictionary holder = form instanceof COSDictionary ? (COSDictionary) form : page.getCOSObject();
        if (!holder.containsKey(COSName.STRUCT_PARENTS)) return null;
        COSBase v = f.parentTree.get(holder.getInt(COSName.STRUCT_PARENTS));
        if (v instanceof COSObject) v = ((COSObject) v).getObject();
        if (!(v instanceof COSArray) || mcid >= ((COSArray) v).size()) return null;
        COSBase e = ((COSArray) v).getObject(mcid);
        return e instanceof COSDictionary ? f.elemByDict.get(e) : null;
    }

    /** Content inside a marked-content sequence whose MCID belongs to the structure tree. */
    private boolean tagged() {
        // content of an Artifact structure element (PDF 2.0) is not real content
        for (Frame fr : stack) if (fr.owner != null && !"Artifact".equals(fr.owner.std)) return true;
        return false;
    }

    private boolean artifact() {
        for (Frame fr : stack) if (fr.artifact) return true;
        return false;
    }

    private Facts.Elem innermostOwner() {
        for (int i = stack.size() - 1; i >= 0; i--) if (stack.get(i).owner != null) return stack.get(i).owner;
        return null;
    }

    private boolean langKnown(boolean skipInnermost) {
        int end = stack.size() - (skipInnermost ? 1 : 0);
        for (int i = 0; i < end; i++) {
            Frame fr = stack.get(i);
            if (fr.langPresent && fr.lang != null && !fr.lang.isEmpty()) return true;
            if (fr.owner != null && fr.owner.hasLangInChain()) return true;
        }
        if (skipInnermost && !stack.isEmpty()) {
            Frame last = stack.get(stack.size() - 1);
            if (last.owner != null && last.owner.hasLangInChain()) return true;
        }
        return f.catalogLang != null && !f.catalogLang.isEmpty();
    }

    private boolean hasReplacementText() {
        for (Frame fr : stack) {
            if (fr.hasActualText || fr.hasAlt) return true;
            for (Facts.Elem e = fr.owner; e != null; e = e.parent) if (e.actualText != null || e.alt != null) return true;
        }
        return false;
    }

    /** The content sits in an element of standard type {@code std} (or below one). */
    private boolean insideType(String std) {
        for (Frame fr : stack) {
            for (Facts.Elem e = fr.owner; e != null; e = e.parent) if (std.equals(e.std)) return true;
        }
        return false;
    }

    /** A piece of content (text run, image, painted path) was drawn; {@code what} names it for the report. */
    private void contentItem(java.util.function.Supplier<String> what) {
        if (!tagged() && !artifact()) {
            f.event(Facts.ContentEvent.Kind.UNTAGGED, page(), () -> what.get() + " on page " + page() + " is neither tagged nor an artifact");
        }
    }

    // ---- forms

    @Override
    public void beginForm(ContentScanner s, COSStream stream) {
        engine = s;
        Facts.FormUse u = f.forms.get(stream);
        if (u == null) {
            u = new Facts.FormUse();
            u.dict = stream;
            u.firstPage = page();
            u.hasRef = u.dict.getDictionaryObject(COSName.getPDFName("Ref")) instanceof COSDictionary;
            f.forms.put(stream, u);
        }
        u.draws++;
        formStack.add(stream);
    }

    @Override
    public void endForm(ContentScanner s, COSStream stream) {
        formStack.remove(formStack.size() - 1);
    }

    // ---- text

    @Override
    public void beginString(ContentScanner s, PDFont font) {
        engine = s;
        chunk = chunkText;
        chunk.setLength(0);
        chunkSize = 0;
        chunkMatrix = null;
        chunkFont = font;
        chunkPua = false;
    }

    @Override
    public void endString(ContentScanner s) {
        if (chunk == null) return;
        int mode = renderingModeValue();
        boolean anyGlyph = chunkMatrix != null;
        String text = chunk.toString();
        if (anyGlyph) {
            Facts.Elem owner = innermostOwner();
            for (int up = 0; owner != null && up < 8; up++, owner = owner.parent) {
                if (owner.text.length() < 400) owner.text.append(text);
            }
            contentItem(() -> "text \"" + abbreviate(text) + "\"");
            boolean real = !artifact();
            if (real && !langKnown(false)) {
                f.event(Facts.ContentEvent.Kind.TEXT_NO_LANG, page(), () -> "text \"" + abbreviate(text) + "\" on page " + page());
            }
            if (real && chunkPua && !hasReplacementText()) {
                f.event(Facts.ContentEvent.Kind.PUA_NO_ALT, page(), () -> "text on page " + page() + " maps to private-use characters without ActualText or Alt");
            }
            if (wcag && real && mode != 3 && mode != 7) wcagText(text);
        }
        if (wcag && anyGlyph && !artifact() && f.textChunks.size() < 50_000) {
            Facts.TextChunk tc = new Facts.TextChunk();
            tc.page = page();
            tc.text = text;
            tc.inCode = insideType("Code");
            f.textChunks.add(tc);
        }
        chunk = null;
    }

    private int renderingModeValue() {
        return engine.textRenderingMode();
    }

    @Override
    public void glyph(ContentScanner s, PDFont font, int code) {
        engine = s;
        String unicode = fonts.mapped(font, code);
        if (chunk != null) {
            if (unicode != null) chunk.append(unicode);
            if (chunkMatrix == null) {
                chunkMatrix = s.glyphMatrix();
                chunkSize = chunkMatrix.getScalingFactorY();
            }
            if (!chunkPua && CheckSupport.hasPua(unicode)) chunkPua = true;
        }
        fonts.glyph(font, code, unicode, renderingModeValue(), page());
    }

    private void wcagText(String text) {
        if (insideType("Figure")) return;
        boolean whitespace = text.trim().isEmpty();
        if (!whitespace && chunkSize > 0 && chunkSize < 4.5f) {
            float size = chunkSize;
            f.event(Facts.ContentEvent.Kind.SMALL_TEXT, page(),
                    () -> "text \"" + abbreviate(text) + "\" on page " + page() + " is " + pointsBelow(size) + " pt");
        }
        if (whitespace || chunkSize < 4.5f) return;
        double[] fg = rgb(engine.nonStrokingColor());
        if (fg == null || chunkMatrix == null) return;
        float x = chunkMatrix.getTranslateX();
        float y = chunkMatrix.getTranslateY();
        double[] bg = {1, 1, 1};
        for (int i = fills.size() - 1; i >= 0; i--) {
            double[] r = fills.get(i);
            if (x >= r[0] && x <= r[2] && y >= r[1] && y <= r[3]) {
                bg = new double[] {r[4], r[5], r[6]};
                break;
            }
        }
        if (bg[0] < 0) return; // over an image: the contrast cannot be measured
        double ratio = contrast(fg, bg);
        boolean bold = isBold(chunkFont);
        boolean large = chunkSize >= 18f || chunkSize >= 14f && bold;
        double need = large ? 3.0 : 4.5;
        if (ratio + 1e-9 < need) {
            f.event(Facts.ContentEvent.Kind.LOW_CONTRAST, page(),
                    () -> String.format("text \"%s\" on page %d has contrast %.2f:1 (needs %.1f:1)", abbreviate(text), page(), ratio, need));
        }
    }

    /** A size in points, cut (never rounded up) to two decimals, so that a size below a limit never prints as the limit. */
    static String pointsBelow(double size) {
        return java.math.BigDecimal.valueOf(Math.floor(size * 100) / 100).stripTrailingZeros().toPlainString();
    }

    private static boolean isBold(PDFont font) {
        if (font == null) return false;
        if (font.getFontDescriptor() != null && font.getFontDescriptor().getFontWeight() >= 700) return true;
        String n = font.getName();
        return n != null && n.toLowerCase().contains("bold");
    }

    static double contrast(double[] a, double[] b) {
        double la = luminance(a), lb = luminance(b);
        return (Math.max(la, lb) + 0.05) / (Math.min(la, lb) + 0.05);
    }

    private static double luminance(double[] c) {
        double[] l = new double[3];
        for (int i = 0; i < 3; i++) {
            double v = c[i];
            l[i] = v <= 0.03928 ? v / 12.92 : Math.pow((v + 0.055) / 1.055, 2.4);
        }
        return 0.2126 * l[0] + 0.7152 * l[1] + 0.0722 * l[2];
    }

    private static double[] rgb(PDColor c) {
        if (c == null || c.getColorSpace() == null) return null;
        try {
            int v = c.toRGB();
            return new double[] {((v >> 16) & 255) / 255.0, ((v >> 8) & 255) / 255.0, (v & 255) / 255.0};
        } catch (Exception | LinkageError e) {
            return null;
        }
    }

    static String abbreviate(String s) {
        if (s == null) return "";
        s = CONTROL.matcher(s).replaceAll(" ");
        return s.length() > 40 ? s.substring(0, 40) + "…" : s;
    }

    // ---- graphics

    @Override
    public void image(ContentScanner s) {
        engine = s;
        contentItem(() -> "an image");
        Facts.Elem owner = innermostOwner();
        if (owner != null) owner.hasImage = true;
        if (wcag && fills.size() <= 5000) {
            // text over an image has a background of unknown colour: remember the image's area
            Matrix m = s.ctm();
            double x0 = Double.MAX_VALUE, y0 = Double.MAX_VALUE, x1 = -Double.MAX_VALUE, y1 = -Double.MAX_VALUE;
            for (float[] c : new float[][] {{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
                Point2D.Float p = m.transformPoint(c[0], c[1]);
                x0 = Math.min(x0, p.x);
                y0 = Math.min(y0, p.y);
                x1 = Math.max(x1, p.x);
                y1 = Math.max(y1, p.y);
            }
            fills.add(new double[] {x0, y0, x1, y1, -1, -1, -1});
        }
    }

    @Override
    public void path(ContentScanner s, boolean fill, List<double[]> points) {
        engine = s;
        contentItem(fill ? FILLED : STROKED);
        if (fill) rememberFill(points);
    }

    private static final java.util.function.Supplier<String> FILLED = () -> "a filled path";
    private static final java.util.function.Supplier<String> STROKED = () -> "a stroked path";

    @Override
    public void shading(ContentScanner s) {
        engine = s;
        contentItem(() -> "a shading");
    }

    private void rememberFill(List<double[]> path) {
        if (!wcag || path.isEmpty() || fills.size() > 5000) return;
        double[] c = rgb(engine.nonStrokingColor());
        if (c == null) return;
        double x0 = Double.MAX_VALUE, y0 = Double.MAX_VALUE, x1 = -Double.MAX_VALUE, y1 = -Double.MAX_VALUE;
        for (double[] p : path) {
            x0 = Math.min(x0, p[0]);
            y0 = Math.min(y0, p[1]);
            x1 = Math.max(x1, p[0]);
            y1 = Math.max(y1, p[1]);
        }
        fills.add(new double[] {x0, y0, x1, y1, c[0], c[1], c[2]});
    }
}
