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
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.documentinterchange.markedcontent.PDPropertyList;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.font.PDType3CharProc;
import org.apache.pdfbox.pdmodel.graphics.color.PDColor;
import org.apache.pdfbox.pdmodel.graphics.form.PDFormXObject;
import org.apache.pdfbox.pdmodel.graphics.form.PDTransparencyGroup;
import org.apache.pdfbox.pdmodel.graphics.image.PDImage;
import org.apache.pdfbox.pdmodel.graphics.state.RenderingMode;
import org.apache.pdfbox.util.Matrix;
import org.apache.pdfbox.util.Vector;

/**
 * Walks the content of one page (and the form XObjects it draws) and records tagging, language,
 * glyph and text facts.
 */
final class ContentCollector extends PDFGraphicsStreamEngine {
    static final int MAX_FORM_DEPTH = 24;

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
    private final List<Frame> stack = new ArrayList<>();
    private final List<COSBase> formStack = new ArrayList<>();
    private final Set<COSBase> activeForms = Collections.newSetFromMap(new IdentityHashMap<>());
    private int type3Depth;
    private StringBuilder chunk;
    private float chunkSize;
    private Matrix chunkMatrix;
    private PDFont chunkFont;
    private boolean chunkPua;
    private final List<double[]> fills = new ArrayList<>();
    private final List<Point2D> path = new ArrayList<>();

    ContentCollector(PDPage page, int pageIndex, Facts f, FontCollector fonts, boolean wcag) {
        super(page);
        this.f = f;
        this.fonts = fonts;
        this.wcag = wcag;
        this.pageIndex = pageIndex;
        addOperator(new Bdc("BDC"));
        addOperator(new Bdc("BMC"));
        addOperator(new Emc());
    }

    private int page() {
        return pageIndex + 1;
    }

    void run() throws IOException {
        processPage(getPage());
    }

    // ---- marked content

    private final class Bdc extends OperatorProcessor {
        private final String name;

        Bdc(String name) {
            this.name = name;
        }

        @Override
        public void process(Operator operator, List<COSBase> operands) {
            COSName tag = null;
            COSDictionary props = null;
            if (!operands.isEmpty() && operands.get(0) instanceof COSName) tag = (COSName) operands.get(0);
            if (operands.size() > 1) {
                COSBase p = operands.get(1);
                if (p instanceof COSDictionary) props = (COSDictionary) p;
                else if (p instanceof COSName && getResources() != null) {
                    PDPropertyList pl = getResources().getProperties((COSName) p);
                    if (pl != null) props = pl.getCOSObject();
                }
            }
            open(tag == null ? "" : tag.getName(), props);
        }

        @Override
        public String getName() {
            return name;
        }
    }

    private final class Emc extends OperatorProcessor {
        @Override
        public void process(Operator operator, List<COSBase> operands) {
            if (stack.size() > formBase()) stack.remove(stack.size() - 1);
        }

        @Override
        public String getName() {
            return "EMC";
        }
    }

    private int formBaseSize = 0;

    private int formBase() {
        return formBaseSize;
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
                fr.lang = ((COSString) lang).getString();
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
            fr.owner = form != null ? f.mcidOwner.get(Facts.streamMcidKey(form, fr.mcid)) : null;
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
        COSDictionary holder = form instanceof COSDictionary ? (COSDictionary) form : getPage().getCOSObject();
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

    private boolean insideFigure() {
        for (Frame fr : stack) {
            for (Facts.Elem e = fr.owner; e != null; e = e.parent) if ("Figure".equals(e.std)) return true;
        }
        return false;
    }

    /** A piece of content (text run, image, painted path) was drawn. */
    private void contentItem(String what) {
        if (type3Depth > 0) return;
        if (!tagged() && !artifact()) {
            f.event(Facts.ContentEvent.Kind.UNTAGGED, page(), what + " on page " + page() + " is neither tagged nor an artifact");
        }
    }

    // ---- forms

    @Override
    public void showForm(PDFormXObject form) throws IOException {
        if (!enterForm(form.getCOSObject())) return;
        try {
            super.showForm(form);
        } finally {
            leaveForm();
        }
    }

    @Override
    public void showTransparencyGroup(PDTransparencyGroup form) throws IOException {
        if (!enterForm(form.getCOSObject())) return;
        try {
            super.showTransparencyGroup(form);
        } finally {
            leaveForm();
        }
    }

    private final List<Integer> savedBase = new ArrayList<>();

    private boolean enterForm(COSBase stream) {
        if (activeForms.contains(stream) || formStack.size() >= MAX_FORM_DEPTH) return false;
        Facts.FormUse u = f.forms.get(stream);
        if (u == null) {
            u = new Facts.FormUse();
            u.dict = (COSDictionary) stream;
            u.firstPage = page();
            u.hasRef = u.dict.getDictionaryObject(COSName.getPDFName("Ref")) instanceof COSDictionary;
            f.forms.put(stream, u);
        }
        u.draws++;
        activeForms.add(stream);
        formStack.add(stream);
        savedBase.add(formBaseSize);
        formBaseSize = stack.size();
        return true;
    }

    private void leaveForm() {
        COSBase s = formStack.remove(formStack.size() - 1);
        activeForms.remove(s);
        while (stack.size() > formBaseSize) stack.remove(stack.size() - 1);
        formBaseSize = savedBase.remove(savedBase.size() - 1);
    }

    @Override
    protected void processType3Stream(PDType3CharProc charProc, Matrix textRenderingMatrix) throws IOException {
        type3Depth++;
        try {
            if (type3Depth <= 4) super.processType3Stream(charProc, textRenderingMatrix);
        } finally {
            type3Depth--;
        }
    }

    // ---- text

    @Override
    protected void showText(byte[] string) throws IOException {
        if (type3Depth > 0) {
            super.showText(string);
            return;
        }
        chunk = new StringBuilder();
        chunkSize = 0;
        chunkMatrix = null;
        chunkFont = getGraphicsState().getTextState().getFont();
        chunkPua = false;
        super.showText(string);
        int mode = renderingModeValue();
        boolean anyGlyph = chunkMatrix != null;
        if (anyGlyph) {
            Facts.Elem owner = innermostOwner();
            for (int up = 0; owner != null && up < 8; up++, owner = owner.parent) {
                if (owner.text.length() < 400) owner.text.append(chunk);
            }
            contentItem("text \"" + abbreviate(chunk.toString()) + "\"");
            boolean real = !artifact();
            if (real && !langKnown(false)) {
                f.event(Facts.ContentEvent.Kind.TEXT_NO_LANG, page(), "text \"" + abbreviate(chunk.toString()) + "\" on page " + page());
            }
            if (real && chunkPua && !hasReplacementText()) {
                f.event(Facts.ContentEvent.Kind.PUA_NO_ALT, page(), "text on page " + page() + " maps to private-use characters without ActualText or Alt");
            }
            if (wcag && real && mode != 3 && mode != 7) wcagText(chunk.toString());
        }
        Facts.TextChunk tc = new Facts.TextChunk();
        tc.page = page();
        tc.text = chunk.toString();
        if (wcag && anyGlyph && !artifact() && f.textChunks.size() < 50_000) f.textChunks.add(tc);
        chunk = null;
    }

    private int renderingModeValue() {
        RenderingMode m = getGraphicsState().getTextState().getRenderingMode();
        return m == null ? 0 : m.intValue();
    }

    @Override
    protected void showGlyph(Matrix trm, PDFont font, int code, Vector displacement) throws IOException {
        if (type3Depth == 0 && font != null) {
            String unicode = null;
            unicode = FontCollector.unicodeOf(font, code);
            if (chunk != null) {
                if (unicode != null) chunk.append(unicode);
                if (chunkMatrix == null) {
                    chunkMatrix = trm;
                    chunkSize = trm.getScalingFactorY();
                }
                if (CheckSupport.hasPua(unicode)) chunkPua = true;
            }
            fonts.glyph(font, code, unicode, renderingModeValue(), page());
        }
        super.showGlyph(trm, font, code, displacement);
    }

    private void wcagText(String text) {
        if (insideFigure()) return;
        boolean whitespace = text.trim().isEmpty();
        if (!whitespace && chunkSize > 0 && chunkSize < 4.5f) {
            f.event(Facts.ContentEvent.Kind.SMALL_TEXT, page(),
                    String.format("text \"%s\" on page %d is %.1f pt", abbreviate(text), page(), chunkSize));
        }
        if (whitespace || chunkSize < 4.5f) return;
        double[] fg = rgb(getGraphicsState().getNonStrokingColor());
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
                    String.format("text \"%s\" on page %d has contrast %.2f:1 (needs %.1f:1)", abbreviate(text), page(), ratio, need));
        }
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
        s = s.replaceAll("[\\p{Cntrl}]", " ");
        return s.length() > 40 ? s.substring(0, 40) + "…" : s;
    }

    // ---- graphics

    @Override
    public void appendRectangle(Point2D p0, Point2D p1, Point2D p2, Point2D p3) {
        path.add(p0);
        path.add(p1);
        path.add(p2);
        path.add(p3);
    }

    @Override
    public void drawImage(PDImage pdImage) {
        if (type3Depth > 0) return;
        contentItem("an image");
        Facts.Elem owner = innermostOwner();
        if (owner != null) owner.hasImage = true;
        if (wcag && fills.size() <= 5000) {
            // text over an image has a background of unknown colour: remember the image's area
            Matrix m = getGraphicsState().getCurrentTransformationMatrix();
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
    public void clip(int windingRule) {}

    @Override
    public void moveTo(float x, float y) {
        path.add(new Point2D.Float(x, y));
    }

    @Override
    public void lineTo(float x, float y) {
        path.add(new Point2D.Float(x, y));
    }

    @Override
    public void curveTo(float x1, float y1, float x2, float y2, float x3, float y3) {
        path.add(new Point2D.Float(x3, y3));
    }

    @Override
    public Point2D getCurrentPoint() {
        return path.isEmpty() ? new Point2D.Float(0, 0) : path.get(path.size() - 1);
    }

    @Override
    public void closePath() {}

    @Override
    public void endPath() {
        path.clear();
    }

    @Override
    public void strokePath() {
        contentItem("a stroked path");
        path.clear();
    }

    @Override
    public void fillPath(int windingRule) {
        contentItem("a filled path");
        rememberFill();
        path.clear();
    }

    @Override
    public void fillAndStrokePath(int windingRule) {
        contentItem("a filled path");
        rememberFill();
        path.clear();
    }

    @Override
    public void shadingFill(COSName shadingName) {
        contentItem("a shading");
    }

    private void rememberFill() {
        if (!wcag || path.isEmpty() || type3Depth > 0 || fills.size() > 5000) return;
        double[] c = rgb(getGraphicsState().getNonStrokingColor());
        if (c == null) return;
        double x0 = Double.MAX_VALUE, y0 = Double.MAX_VALUE, x1 = -Double.MAX_VALUE, y1 = -Double.MAX_VALUE;
        for (Point2D p : path) {
            x0 = Math.min(x0, p.getX());
            y0 = Math.min(y0, p.getY());
            x1 = Math.max(x1, p.getX());
            y1 = Math.max(y1, p.getY());
        }
        fills.add(new double[] {x0, y0, x1, y1, c[0], c[1], c[2]});
    }
}
