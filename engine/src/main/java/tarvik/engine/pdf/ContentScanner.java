package tarvik.engine.pdf;

import java.awt.geom.Point2D;
import java.awt.geom.Rectangle2D;
import java.io.IOException;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Deque;
import java.util.IdentityHashMap;
import java.util.LinkedHashSet;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.contentstream.PDFGraphicsStreamEngine;
import org.apache.pdfbox.contentstream.operator.Operator;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.PDResources;
import org.apache.pdfbox.pdmodel.documentinterchange.markedcontent.PDPropertyList;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.graphics.form.PDFormXObject;
import org.apache.pdfbox.pdmodel.graphics.form.PDTransparencyGroup;
import org.apache.pdfbox.pdmodel.graphics.image.PDImage;
import org.apache.pdfbox.util.Matrix;
import org.apache.pdfbox.util.Vector;

/**
 * Reads a page's content once and records what it paints: every text show,
 * path, image and shading, with its bounds in user space, its text, the
 * operator of the page's own content it belongs to (a Form XObject's painting
 * belongs to its {@code Do}), and the marked content around it (MCID or
 * Artifact). It also lists the page content's operators in parse order, the
 * order PDFBox's {@code PDFStreamParser} gives them, so that an edit can find
 * the same operators by index.
 *
 * <p>A scan {@link #scanWithForms with forms} also lists the operators of each
 * Form XObject it draws, as a {@link Visit} of the form, and gives every
 * painting the visit and the operator of that visit it belongs to, and the
 * bounds of the clipping region it is painted through (the page's box, the
 * /BBox of each form around it and the clipping paths in effect, each taken
 * as its bounding box).
 *
 * <p>Guards: Form XObjects nest at most {@link #MAX_FORM_DEPTH} deep and never
 * recursively; at most {@link #MAX_OPERATORS} operators are processed per page
 * (the rest of the page is skipped and {@link Result#truncated} set); Type 3
 * glyph procedures are not run.
 */
public final class ContentScanner extends PDFGraphicsStreamEngine {
    public static final int MAX_FORM_DEPTH = 24;
    public static final int MAX_OPERATORS = 2_000_000;
    public static final int MAX_PAINTS = 500_000;
    public static final int MAX_TEXT_PER_PAINT = 4000;
    /** Graphics states saved at most; deeper q/Q pairs are read as if absent. */
    public static final int MAX_SAVED_STATES = 1000;

    /** Kinds of painting. */
    public enum Kind { TEXT, IMAGE, PATH }

    /** Where a painting sits in the marked content. */
    public static final class Mark {
        /** MCID of the innermost marked-content sequence with one, -1 when none (or when an Artifact is nearer). */
        public final int mcid;
        /** Stream owning that MCID: null for the page's content, else the Form XObject's stream. */
        public final COSStream stream;
        public final boolean artifact;

        Mark(int mcid, COSStream stream, boolean artifact) {
            this.mcid = mcid;
            this.stream = stream;
            this.artifact = artifact;
        }

        public boolean untagged() {
            return mcid < 0 && !artifact;
        }
    }

    /**
     * One drawing of a Form XObject, in a scan {@link #scanWithForms with forms}:
     * the form, the visit that draws it (null for the page's own content) with
     * the index of its {@code Do} there, and the form's own operators in parse
     * order (with the marked content around each, as {@link Op} has it).
     */
    public static final class Visit {
        public final COSStream form;
        public final Visit parent;
        /** Index of the {@code Do} among the operators of the parent visit, or of the page content. */
        public final int doIndex;
        public final List<Op> ops = new ArrayList<>();
        /** Operators being run when the form is entered (its {@code Do} and what runs it): its own operators run at that count. */
        final int base;

        Visit(COSStream form, Visit parent, int doIndex, int base) {
            this.form = form;
            this.parent = parent;
            this.doIndex = doIndex;
            this.base = base;
        }
    }

    /** One painting operation. */
    public static final class Paint {
        public final Kind kind;
        /** Index of the page-content operator it belongs to. */
        public final int opIndex;
        public final Mark mark;
        /** In a scan with forms: the drawing of the innermost form it lies in (null for the page's own content) and the index of its operator there. */
        public Visit visit;
        public int visitOp = -1;
        /** In a scan with forms: the bounds of the clipping region in effect, in user space; null when not known. */
        public Rectangle2D clip;
        public double x0 = Double.POSITIVE_INFINITY, y0 = Double.POSITIVE_INFINITY;
        public double x1 = Double.NEGATIVE_INFINITY, y1 = Double.NEGATIVE_INFINITY;
        public final StringBuilder text = new StringBuilder();
        public int imageWidth, imageHeight;
        /** Text only: the font of the first glyph. */
        public PDFont font;
        /**
         * Text only: start of the first glyph and end of the last glyph on the baseline, the direction
         * of the baseline at each (a unit vector in user space) and the font size, for joining texts.
         */
        double startX = Double.NaN, startY, endX = Double.NaN, endY;
        double startUx = 1, startUy, endUx = 1, endUy;
        public double fontSize;
        /** 1-based page whose scan holds it, set by the reader of the pages; 0 until then. */
        public int page;

        Paint(Kind kind, int opIndex, Mark mark) {
            this.kind = kind;
            this.opIndex = opIndex;
            this.mark = mark;
        }

        void add(double x, double y) {
            if (!Double.isFinite(x) || !Double.isFinite(y)) return;
            x0 = Math.min(x0, x);
            y0 = Math.min(y0, y);
            x1 = Math.max(x1, x);
            y1 = Math.max(y1, y);
        }

        public boolean hasBounds() {
            return x0 <= x1 && y0 <= y1;
        }

        /** The index of the operator it belongs to among the operators of {@code v}'s form (the page's for null), -1 when it lies outside. */
        public int opIn(Visit v) {
            if (v == null) return opIndex;
            int op = visitOp;
            for (Visit at = visit; at != null; at = at.parent) {
                if (at == v) return op;
                op = at.doIndex;
            }
            return -1;
        }
    }

    /** One operator of the page's own content. */
    public static final class Op {
        public final int index;
        public final String name;
        /** Marked content around it within the page content (not counting the operator itself). */
        public final Mark mark;

        Op(int index, String name, Mark mark) {
            this.index = index;
            this.name = name;
            this.mark = mark;
        }
    }

    /** What a page paints. */
    public static final class Result {
        public final List<Op> ops = new ArrayList<>();
        public final List<Paint> paints = new ArrayList<>();
        /** Fonts that showed at least one glyph, in first-use order. */
        public final Set<PDFont> fonts = new LinkedHashSet<>();
        public boolean truncated;
        public String problem;
    }

    /**
     * Sees the same content as it is read, for a second consumer of the same pass (the
     * validation): marked-content sequences as they open and close (a form's unclosed ones
     * close with it), forms as they are entered and left, each string shown with its glyphs,
     * and every painting. Of the engine's state it may read {@link #textRenderingMode} and
     * {@link #nonStrokingColor} while a string is shown or a path painted, {@link #ctm} while an
     * image is drawn and {@link #glyphMatrix} at the first glyph of a string: no more, so
     * that a {@link ContentTape} can make the same calls again.
     */
    public interface Listener {
        void beginMarked(ContentScanner s, String tag, COSDictionary properties);

        void endMarked(ContentScanner s);

        void beginForm(ContentScanner s, COSStream form);

        void endForm(ContentScanner s, COSStream form);

        void beginString(ContentScanner s, PDFont font);

        /** A glyph shown; its text rendering matrix is {@link ContentScanner#glyphMatrix()}. */
        void glyph(ContentScanner s, PDFont font, int code);

        void endString(ContentScanner s);

        void image(ContentScanner s);

        /** A path painted: filled ({@code fill}) or only stroked, with its points in user space. */
        void path(ContentScanner s, boolean fill, List<double[]> points);

        void shading(ContentScanner s);
    }

    /** A second reader of a shared pass over the pages: a listener per page, told when the page is read. */
    public interface PageObserver {
        Listener listener(PDPage page, int index);

        void done(PDPage page, int index, Result scan);
    }

    private static final Mark UNTAGGED = new Mark(-1, null, false);
    private static final Mark ARTIFACT = new Mark(-1, null, true);

    private static final class McEntry {
        final String tag;
        final int mcid;
        final COSStream stream;
        /** What this entry makes of the content inside it: ARTIFACT, an MCID mark, or null (transparent). */
        final Mark mark;

        McEntry(String tag, int mcid, COSStream stream) {
            this.tag = tag;
            this.mcid = mcid;
            this.stream = stream;
            this.mark = tag.equals("Artifact") ? ARTIFACT : mcid >= 0 ? new Mark(mcid, stream, false) : null;
        }
    }

    private static final class Stop extends RuntimeException {
        private static final long serialVersionUID = 1L;

        Stop() {
            super(null, null, false, false);
        }
    }

    private final Result result = new Result();
    private PDFont lastFont;
    private final Deque<McEntry> mc = new ArrayDeque<>();
    private final Deque<COSStream> forms = new ArrayDeque<>();
    private final Map<COSStream, Boolean> formsOnStack = new IdentityHashMap<>();
    private int topOp = -1;
    /** Operators being run; above the base of the stream being read, an operator is one another operator runs. */
    private int running;
    /** In a scan with forms: the drawing of the form being read, null on the page's own content. */
    private final boolean withForms;
    private Visit visit;
    private boolean pendingClip;
    private Rectangle2D lastClip;
    private int skippedSaves;
    private long processed;
    private Paint currentText;
    private boolean newTextOp;
    private final List<double[]> pathPoints = new ArrayList<>();
    private Point2D.Float currentPoint = new Point2D.Float();

    private final long maxOperators;
    private String stopReason;
    private final Listener listener;
    private final ContentBudget budget;

    private ContentScanner(PDPage page, long maxOperators, ContentBudget budget, Listener listener, boolean withForms) {
        super(page);
        this.maxOperators = maxOperators;
        this.budget = budget;
        this.listener = listener;
        this.withForms = withForms;
    }

    /** In a scan with forms, the drawing of the form being read (null on the page's own content), for a listener. */
    public Visit visit() {
        return visit;
    }

    // What a listener may read of the state in effect. A scanner made for replays
    // (replayer) reads nothing itself: a ContentTape sets what it kept for each call.
    private boolean replaying;
    private int replayMode = -1;
    private org.apache.pdfbox.pdmodel.graphics.color.PDColor replayColor;
    private Matrix replayCtm, replayGlyph;

    /** A scanner that reads no content, for {@link ContentTape#replay}: any page of the document will do. */
    public static ContentScanner replayer(PDPage page) {
        ContentScanner s = new ContentScanner(page, 0, new ContentBudget(0), null, false);
        s.replaying = true;
        return s;
    }

    void replayState(int mode, org.apache.pdfbox.pdmodel.graphics.color.PDColor color, Matrix ctm, Matrix glyph) {
        replayMode = mode;
        replayColor = color;
        replayCtm = ctm;
        replayGlyph = glyph;
    }

    void replayGlyph(Matrix glyph) {
        replayGlyph = glyph;
    }

    /** The text rendering mode in effect (0 to 7), for a listener. */
    public int textRenderingMode() {
        if (replaying) {
            if (replayMode < 0) throw new ContentTape.NotKept("the text rendering mode here");
            return replayMode;
        }
        org.apache.pdfbox.pdmodel.graphics.state.RenderingMode m = getGraphicsState().getTextState().getRenderingMode();
        return m == null ? 0 : m.intValue();
    }

    /** The fill colour in effect, for a listener. */
    public org.apache.pdfbox.pdmodel.graphics.color.PDColor nonStrokingColor() {
        if (replaying) {
            if (replayColor == null) throw new ContentTape.NotKept("the fill colour here");
            return replayColor;
        }
        return getGraphicsState().getNonStrokingColor();
    }

    /** The current transformation matrix, for a listener (while an image is drawn). */
    public Matrix ctm() {
        if (replaying) {
            if (replayCtm == null) throw new ContentTape.NotKept("the transformation matrix here");
            return replayCtm.clone();
        }
        return getGraphicsState().getCurrentTransformationMatrix();
    }

    /** A new painting of the operator being read. */
    private Paint paint(Kind kind) {
        Paint p = new Paint(kind, topOp, mark());
        if (withForms) {
            p.visit = visit;
            p.visitOp = visit == null ? -1 : visit.ops.size() - 1;
            try {
                Rectangle2D r = getGraphicsState().getCurrentClippingPath().getBounds2D();
                if (!r.equals(lastClip)) lastClip = r;
                p.clip = lastClip;
            } catch (RuntimeException e) {
                p.clip = null;
            }
        }
        return p;
    }

    private void addPaint(Paint p) {
        if (result.paints.size() >= MAX_PAINTS) {
            stopReason = "content has more than " + MAX_PAINTS + " painting operations";
            throw new Stop();
        }
        result.paints.add(p);
    }

    /** Scans one page under a budget of its own (tests and tools). */
    public static Result scan(PDPage page) {
        return scan(page, new ContentBudget(MAX_OPERATORS), null);
    }

    /** As {@link #scan(PDPage, ContentBudget, Listener)}, recording what {@code listener} is told on {@code tape}. */
    public static Result scan(PDPage page, ContentBudget budget, Listener listener, ContentTape tape) {
        return run(page, budget, tape.recorder(listener), tape, false);
    }

    /**
     * As {@link #scan(PDPage, ContentBudget, Listener)}, also listing the operators of every
     * Form XObject drawn ({@link Visit}) and giving each painting its visit and its clipping
     * bounds (which follow the clipping paths too).
     */
    public static Result scanWithForms(PDPage page, ContentBudget budget, Listener listener) {
        return run(page, budget, listener, null, true);
    }

    /**
     * Scans one page, processing at most {@link #MAX_OPERATORS} operators and no more than the
     * document's budget has left (what it processes is taken from the budget), telling
     * {@code listener} (may be null) what it reads. Never throws for a damaged content stream:
     * what was read stays and {@code problem} says why it stopped.
     */
    public static Result scan(PDPage page, ContentBudget budget, Listener listener) {
        return run(page, budget, listener, null, false);
    }

    private static Result run(PDPage page, ContentBudget budget, Listener listener, ContentTape tape, boolean withForms) {
        ContentScanner s = new ContentScanner(page, Math.max(0, Math.min(budget.left(), MAX_OPERATORS)), budget, listener, withForms);
        try {
            if (budget.left() <= 0) throw s.stop(budget.reason());
            if (page.hasContents()) s.processPage(new BufferedPage(page));
        } catch (Stop e) {
            s.result.truncated = true;
            s.result.problem = s.stopReason != null ? s.stopReason : "content has more than " + s.maxOperators + " operators";
        } catch (IOException | RuntimeException e) {
            s.result.truncated = true;
            s.result.problem = e.getClass().getSimpleName() + (e.getMessage() == null ? "" : ": " + e.getMessage());
        } catch (StackOverflowError e) {
            s.result.truncated = true;
            s.result.problem = "content nested too deeply";
        }
        budget.take(s.processed);
        if (tape != null) tape.finish(s.processed, !s.result.truncated);
        return s.result;
    }

    /**
     * The page as PDFBox's stream engine reads it, its content served from a buffer: the parser
     * reads byte by byte, and each byte read through the decoded streams costs several calls into
     * the scratch buffers. The bytes are the same ones in the same order (PDFBox decodes every
     * stream of the page when it opens the contents); the resources are the page's own.
     */
    private static final class BufferedPage extends PDPage {
        private final PDPage page;

        BufferedPage(PDPage page) {
            super(page.getCOSObject());
            this.page = page;
        }

        @Override
        public PDResources getResources() {
            return page.getResources();
        }

        @Override
        public java.io.InputStream getContents() throws IOException {
            return new Buffered(page.getContents());
        }
    }

    /** An unsynchronised buffer in front of a stream that is read one byte at a time. */
    private static final class Buffered extends java.io.InputStream {
        private final java.io.InputStream in;
        private final byte[] buf = new byte[16384];
        private int pos, end;

        Buffered(java.io.InputStream in) {
            this.in = in;
        }

        private boolean fill() throws IOException {
            int n = in.read(buf, 0, buf.length);
            if (n == 0) {
                int b = in.read();
                if (b < 0) return false;
                buf[0] = (byte) b;
                n = 1;
            }
            if (n < 0) return false;
            pos = 0;
            end = n;
            return true;
        }

        @Override
        public int read() throws IOException {
            if (pos >= end && !fill()) return -1;
            return buf[pos++] & 0xff;
        }

        @Override
        public int read(byte[] b, int off, int len) throws IOException {
            java.util.Objects.checkFromIndexSize(off, len, b.length);
            if (len == 0) return 0;
            if (pos >= end && !fill()) return -1;
            int n = Math.min(len, end - pos);
            System.arraycopy(buf, pos, b, off, n);
            pos += n;
            return n;
        }

        @Override
        public int available() throws IOException {
            return (end - pos) + in.available();
        }

        @Override
        public void close() throws IOException {
            in.close();
        }
    }

    private Stop stop(String reason) {
        stopReason = reason;
        return new Stop();
    }

    private COSStream currentStream() {
        return forms.peek();
    }

    private Mark mark() {
        for (McEntry e : mc) { // innermost first
            if (e.mark != null) return e.mark;
        }
        return UNTAGGED;
    }

    @Override
    protected void processOperator(Operator operator, List<COSBase> operands) throws IOException {
        if (++processed > maxOperators) {
            throw stop(maxOperators < MAX_OPERATORS ? budget.reason() : "content has more than " + maxOperators + " operators");
        }
        String name = operator.getName();
        // TD, T*, ' and " run other operators (TL, Td, T*, Tw, Tc, Tj) through here: those are not operators of the content
        if (forms.isEmpty() && running == 0) {
            topOp++;
            result.ops.add(new Op(topOp, name, mark()));
        } else if (visit != null && running == visit.base) {
            visit.ops.add(new Op(visit.ops.size(), name, mark()));
        }
        switch (name) {
            case "BMC": {
                String tag = operands.isEmpty() ? "" : StructTree.name(operands.get(0));
                mc.push(new McEntry(tag, -1, currentStream()));
                if (listener != null) listener.beginMarked(this, tag, null);
                return;
            }
            case "BDC": {
                String tag = operands.isEmpty() ? "" : StructTree.name(operands.get(0));
                int mcid = -1;
                COSBase props = operands.size() > 1 ? operands.get(1) : null;
                if (props instanceof COSName) {
                    PDResources res = getResources();
                    try {
                        PDPropertyList pl = res == null ? null : res.getProperties((COSName) props);
                        props = pl == null ? null : pl.getCOSObject();
                    } catch (RuntimeException e) {
                        props = null;
                    }
                }
                if (props instanceof COSObject) props = ((COSObject) props).getObject();
                if (props instanceof COSDictionary) {
                    COSBase m = ((COSDictionary) props).getDictionaryObject(COSName.MCID);
                    if (m instanceof COSNumber) {
                        long v = ((COSNumber) m).longValue();
                        if (v >= 0 && v <= Integer.MAX_VALUE) mcid = (int) v;
                    }
                }
                mc.push(new McEntry(tag, mcid, currentStream()));
                if (listener != null) listener.beginMarked(this, tag, props instanceof COSDictionary ? (COSDictionary) props : null);
                return;
            }
            case "EMC":
                // an EMC never closes a sequence opened outside the stream being read
                if (!mc.isEmpty() && mc.peek().stream == currentStream()) {
                    mc.pop();
                    if (listener != null) listener.endMarked(this);
                }
                return;
            case "q":
                if (getGraphicsStackSize() >= MAX_SAVED_STATES) {
                    skippedSaves++;
                    return;
                }
                break;
            case "Q":
                if (skippedSaves > 0) {
                    skippedSaves--;
                    return;
                }
                break;
            case "Tf": {
                // as PDFBox's Tf, with each font dictionary loaded once per document
                if (operands.size() < 2 || !(operands.get(0) instanceof COSName) || !(operands.get(1) instanceof COSNumber)) break;
                getGraphicsState().getTextState().setFontSize(((COSNumber) operands.get(1)).floatValue());
                PDFont font = null;
                PDResources res = getResources();
                COSBase fonts = res == null ? null : res.getCOSObject().getDictionaryObject(COSName.FONT);
                COSBase fd = fonts instanceof COSDictionary ? ((COSDictionary) fonts).getDictionaryObject((COSName) operands.get(0)) : null;
                if (fd instanceof COSDictionary) font = budget.font((COSDictionary) fd, res);
                getGraphicsState().getTextState().setFont(font);
                return;
            }
            case "Tj": case "TJ": case "'": case "\"":
                newTextOp = true;
                currentText = null;
                break;
            default:
                break;
        }
        running++;
        try {
            super.processOperator(operator, operands);
        } finally {
            running--;
        }
    }

    @Override
    public void showForm(PDFormXObject form) throws IOException {
        enterForm(form, false);
    }

    @Override
    public void showTransparencyGroup(PDTransparencyGroup form) throws IOException {
        enterForm(form, true);
    }

    private void enterForm(PDFormXObject form, boolean group) throws IOException {
        COSStream s = form.getCOSObject();
        if (forms.size() >= MAX_FORM_DEPTH || formsOnStack.containsKey(s)) return;
        forms.push(s);
        formsOnStack.put(s, Boolean.TRUE);
        int mcDepth = mc.size();
        Visit outer = visit;
        if (withForms) visit = new Visit(s, outer, outer == null ? topOp : outer.ops.size() - 1, running);
        if (listener != null) listener.beginForm(this, s);
        try {
            if (group) super.showTransparencyGroup((PDTransparencyGroup) form); else super.showForm(form);
        } finally {
            // marked content left open inside the form ends with it
            while (mc.size() > mcDepth) {
                mc.pop();
                if (listener != null) listener.endMarked(this);
            }
            forms.pop();
            formsOnStack.remove(s);
            if (listener != null) listener.endForm(this, s);
            visit = outer;
        }
    }

    @Override
    protected void showText(byte[] string) throws IOException {
        if (listener == null) {
            showGlyphs(string);
            return;
        }
        listener.beginString(this, getGraphicsState().getTextState().getFont());
        try {
            showGlyphs(string);
        } finally {
            listener.endString(this);
        }
    }

    /**
     * PDFBox's own showing of a string, glyph by glyph with the same arithmetic in the same
     * order (so the same positions to the last bit, and the same failures), without its
     * allocations per glyph: the matrices are kept in arrays and each code's displacement is
     * looked up once per document.
     */
    private void showGlyphs(byte[] string) throws IOException {
        org.apache.pdfbox.pdmodel.graphics.state.PDGraphicsState state = getGraphicsState();
        org.apache.pdfbox.pdmodel.graphics.state.PDTextState ts = state.getTextState();
        PDFont font = ts.getFont();
        if (font == null) font = org.apache.pdfbox.pdmodel.font.PDType1Font.HELVETICA; // as PDFBox does
        float fontSize = ts.getFontSize();
        float horizontalScaling = ts.getHorizontalScaling() / 100f;
        float charSpacing = ts.getCharacterSpacing();
        float[] params = {fontSize * horizontalScaling, 0, 0, 0, fontSize, 0, 0, ts.getRise(), 1};
        Matrix textMatrix = getTextMatrix();
        float[] tm = values(textMatrix);
        float[] ctm = values(state.getCurrentTransformationMatrix());
        boolean simple = font instanceof org.apache.pdfbox.pdmodel.font.PDSimpleFont; // one byte per code
        boolean twoByte = !simple && budget.glyphs.twoByteCodes(font);
        Codes in = simple || twoByte ? null : new Codes(string);
        int pos = 0;
        try {
            while (pos < string.length) {
                int code;
                int start = pos;
                if (simple) {
                    code = string[pos++] & 0xff;
                } else if (twoByte) {
                    code = (string[pos] & 0xff) << 8 | (pos + 1 < string.length ? string[pos + 1] & 0xff : 0);
                    pos = Math.min(pos + 2, string.length);
                } else {
                    in.pos = pos;
                    code = font.readCode(in);
                    pos = in.pos;
                }
                float wordSpacing = 0;
                if (pos - start == 1 && code == 32) wordSpacing += ts.getWordSpacing();
                multiply(params, tm, scratch);
                multiply(scratch, ctm, trm);
                boolean vertical = font.isVertical();
                if (vertical) {
                    Vector v = font.getPositionVector(code);
                    multiply(translation(v.getX(), v.getY()), trm, scratch);
                    System.arraycopy(scratch, 0, trm, 0, 9);
                }
                Glyphs.Glyph g = budget.glyphs.of(font, code);
                glyph(font, code, g);
                float tx, ty;
                if (vertical) {
                    tx = 0;
                    ty = g.dy * fontSize + charSpacing + wordSpacing;
                } else {
                    tx = (g.dx * fontSize + charSpacing + wordSpacing) * horizontalScaling;
                    ty = 0;
                }
                multiply(translation(tx, ty), tm, scratch);
                System.arraycopy(scratch, 0, tm, 0, 9);
            }
        } finally {
            for (int i = 0; i < 9; i++) textMatrix.setValue(i / 3, i % 3, tm[i]);
        }
    }

    /** The text rendering matrix of the glyph being shown, and a scratch matrix. */
    private final float[] trm = new float[9], scratch = new float[9], translation = new float[9];

    private float[] translation(float tx, float ty) {
        float[] t = translation;
        t[0] = 1; t[1] = 0; t[2] = 0;
        t[3] = 0; t[4] = 1; t[5] = 0;
        t[6] = tx; t[7] = ty; t[8] = 1;
        return t;
    }

    private static float[] values(Matrix m) {
        float[] v = new float[9];
        for (int i = 0; i < 9; i++) v[i] = m.getValue(i / 3, i % 3);
        return v;
    }

    /** {@code c = a × b} as PDFBox's {@code Matrix.multiply} computes it, refusing results that are not finite as it does. */
    private static void multiply(float[] a, float[] b, float[] c) {
        c[0] = a[0] * b[0] + a[1] * b[3] + a[2] * b[6];
        c[1] = a[0] * b[1] + a[1] * b[4] + a[2] * b[7];
        c[2] = a[0] * b[2] + a[1] * b[5] + a[2] * b[8];
        c[3] = a[3] * b[0] + a[4] * b[3] + a[5] * b[6];
        c[4] = a[3] * b[1] + a[4] * b[4] + a[5] * b[7];
        c[5] = a[3] * b[2] + a[4] * b[5] + a[5] * b[8];
        c[6] = a[6] * b[0] + a[7] * b[3] + a[8] * b[6];
        c[7] = a[6] * b[1] + a[7] * b[4] + a[8] * b[7];
        c[8] = a[6] * b[2] + a[7] * b[5] + a[8] * b[8];
        for (int i = 0; i < 9; i++) {
            if (!(Math.abs(c[i]) <= Float.MAX_VALUE)) throw new IllegalArgumentException("Multiplying two matrices produces illegal values");
        }
    }

    /** The text rendering matrix of the glyph being shown, for a listener (a replay keeps it for the first glyph of a string). */
    public Matrix glyphMatrix() {
        if (replaying) {
            if (replayGlyph == null) throw new ContentTape.NotKept("the matrix of a glyph after the first of its string");
            return replayGlyph.clone();
        }
        return new Matrix(trm[0], trm[1], trm[3], trm[4], trm[6], trm[7]);
    }

    /** The bytes of a string as the stream a composite font reads its codes from (PDFBox reads a ByteArrayInputStream). */
    private static final class Codes extends java.io.InputStream {
        private final byte[] buf;
        int pos;
        private int mark;

        Codes(byte[] buf) {
            this.buf = buf;
        }

        @Override
        public int read() {
            return pos < buf.length ? buf[pos++] & 0xff : -1;
        }

        @Override
        public int read(byte[] b, int off, int len) {
            java.util.Objects.checkFromIndexSize(off, len, b.length);
            if (pos >= buf.length) return -1;
            int n = Math.min(len, buf.length - pos);
            if (n <= 0) return 0;
            System.arraycopy(buf, pos, b, off, n);
            pos += n;
            return n;
        }

        @Override
        public long skip(long n) {
            long k = Math.max(0, Math.min(n, buf.length - pos));
            pos += (int) k;
            return k;
        }

        @Override
        public int available() {
            return buf.length - pos;
        }

        @Override
        public boolean markSupported() {
            return true;
        }

        @Override
        public void mark(int readAheadLimit) {
            mark = pos;
        }

        @Override
        public void reset() {
            pos = mark;
        }
    }

    private void glyph(PDFont font, int code, Glyphs.Glyph g) {
        if (font != lastFont) {
            result.fonts.add(font);
            lastFont = font;
        }
        if (listener != null) listener.glyph(this, font, code);
        if (newTextOp || currentText == null) {
            currentText = paint(Kind.TEXT);
            addPaint(currentText);
            newTextOp = false;
        }
        Paint p = currentText;
        double w = g.dx;
        if (!Double.isFinite(w)) w = 0.5;
        float fw = (float) w;
        float[] t = trm;
        p.add(fx(t, 0, -0.2f), fy(t, 0, -0.2f));
        p.add(fx(t, fw, -0.2f), fy(t, fw, -0.2f));
        p.add(fx(t, 0, 0.85f), fy(t, 0, 0.85f));
        p.add(fx(t, fw, 0.85f), fy(t, fw, 0.85f));
        float startX = fx(t, 0, 0), startY = fy(t, 0, 0);
        float endX = fx(t, fw, 0), endY = fy(t, fw, 0);
        double sx = t[3], sy = t[4];
        double size = Math.sqrt(sx * sx + sy * sy);
        // the baseline's direction: text may run any way in user space (a page turned by its content, shown by /Rotate)
        double bx = t[0], by = t[1], blen = Math.sqrt(bx * bx + by * by), ux = 1, uy = 0;
        if (by == 0 && bx < 0) {
            ux = -1;
        } else if (by != 0 && blen > 0 && Double.isFinite(blen)) {
            ux = bx / blen;
            uy = by / blen;
        }
        String u = Glyphs.unicode(font, g, code);
        if (p.text.length() < MAX_TEXT_PER_PAINT) {
            if (!Double.isNaN(p.endX) && p.text.length() > 0 && needsSpace(p.endX, p.endY, startX, startY, size, ux, uy)
                    && !Character.isWhitespace(p.text.charAt(p.text.length() - 1)) && !u.startsWith(" ")) {
                p.text.append(' ');
            }
            p.text.append(u);
        }
        if (p.font == null) p.font = font;
        if (Double.isNaN(p.startX)) {
            p.startX = startX;
            p.startY = startY;
            p.startUx = ux;
            p.startUy = uy;
        }
        p.endX = endX;
        p.endY = endY;
        p.endUx = ux;
        p.endUy = uy;
        p.fontSize = size;
    }

    /** The point (x, y) under matrix t, as PDFBox's {@code Matrix.transformPoint} computes it. */
    private static float fx(float[] t, float x, float y) {
        return x * t[0] + y * t[3] + t[6];
    }

    private static float fy(float[] t, float x, float y) {
        return x * t[1] + y * t[4] + t[7];
    }

    /** True when the text of {@code next} starts a new word or line after the text of {@code prev}. */
    public static boolean gapBetween(Paint prev, Paint next) {
        if (Double.isNaN(prev.endX) || Double.isNaN(next.startX)) return true;
        return needsSpace(prev.endX, prev.endY, next.startX, next.startY, Math.max(prev.fontSize, next.fontSize), next.startUx, next.startUy);
    }

    /**
     * True when text starting at (x, y) after text ending at (ex, ey) is a new word or line, the
     * baseline running along the unit vector (ux, uy): a step across it, a gap along it, or a
     * step well back.
     */
    static boolean needsSpace(double ex, double ey, double x, double y, double size, double ux, double uy) {
        double s = size > 0 && Double.isFinite(size) ? size : 10;
        double dx = x - ex, dy = y - ey;
        double along = dx * ux + dy * uy, across = dy * ux - dx * uy;
        return Math.abs(across) > s * 0.5 || along > s * 0.2 || along < -s * 2;
    }

    @Override
    public void drawImage(PDImage image) throws IOException {
        Paint p = paint(Kind.IMAGE);
        Matrix ctm = getGraphicsState().getCurrentTransformationMatrix();
        for (float[] c : new float[][] {{0, 0}, {1, 0}, {0, 1}, {1, 1}}) {
            Point2D.Float q = ctm.transformPoint(c[0], c[1]);
            p.add(q.x, q.y);
        }
        try {
            p.imageWidth = image.getWidth();
            p.imageHeight = image.getHeight();
        } catch (RuntimeException e) {
            p.imageWidth = 0;
        }
        addPaint(p);
        if (listener != null) listener.image(this);
    }

    @Override
    public void appendRectangle(Point2D p0, Point2D p1, Point2D p2, Point2D p3) {
        for (Point2D p : new Point2D[] {p0, p1, p2, p3}) pathPoints.add(new double[] {p.getX(), p.getY()});
        currentPoint = new Point2D.Float((float) p0.getX(), (float) p0.getY());
    }

    @Override
    public void clip(int windingRule) {
        if (withForms) pendingClip = true;
    }

    @Override
    public void moveTo(float x, float y) {
        pathPoints.add(new double[] {x, y});
        currentPoint = new Point2D.Float(x, y);
    }

    @Override
    public void lineTo(float x, float y) {
        moveTo(x, y);
    }

    @Override
    public void curveTo(float x1, float y1, float x2, float y2, float x3, float y3) {
        pathPoints.add(new double[] {x1, y1});
        pathPoints.add(new double[] {x2, y2});
        moveTo(x3, y3);
    }

    @Override
    public Point2D getCurrentPoint() {
        return currentPoint;
    }

    @Override
    public void closePath() {
    }

    @Override
    public void endPath() {
        clipToPath();
        pathPoints.clear();
    }

    private void paintPath(boolean fill) {
        Paint p = paint(Kind.PATH);
        for (double[] q : pathPoints) p.add(q[0], q[1]);
        if (listener != null) listener.path(this, fill, pathPoints);
        addPaint(p);
        clipToPath();
        pathPoints.clear();
    }

    /**
     * After a path whose painting operator follows a clipping operator (W, W*): in a scan with
     * forms, the clipping region is cut to the path's bounding box (the region the path
     * clips to lies inside it).
     */
    private void clipToPath() {
        if (!pendingClip) return;
        pendingClip = false;
        double x0 = Double.POSITIVE_INFINITY, y0 = Double.POSITIVE_INFINITY, x1 = Double.NEGATIVE_INFINITY, y1 = Double.NEGATIVE_INFINITY;
        for (double[] q : pathPoints) {
            if (!Double.isFinite(q[0]) || !Double.isFinite(q[1])) continue;
            x0 = Math.min(x0, q[0]);
            y0 = Math.min(y0, q[1]);
            x1 = Math.max(x1, q[0]);
            y1 = Math.max(y1, q[1]);
        }
        // a path without points clips everything away
        Rectangle2D r = x0 <= x1 ? new Rectangle2D.Double(x0, y0, x1 - x0, y1 - y0) : new Rectangle2D.Double();
        getGraphicsState().intersectClippingPath(new java.awt.geom.Area(r));
    }

    @Override
    public void strokePath() {
        paintPath(false);
    }

    @Override
    public void fillPath(int windingRule) {
        paintPath(true);
    }

    @Override
    public void fillAndStrokePath(int windingRule) {
        paintPath(true);
    }

    @Override
    public void shadingFill(COSName shadingName) {
        Paint p = paint(Kind.PATH);
        try {
            Rectangle2D r = getGraphicsState().getCurrentClippingPath().getBounds2D();
            p.add(r.getMinX(), r.getMinY());
            p.add(r.getMaxX(), r.getMaxY());
        } catch (RuntimeException e) {
            // no bounds
        }
        addPaint(p);
        if (listener != null) listener.shading(this);
    }
}
