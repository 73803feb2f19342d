package tarvik.engine.pdf;

import java.util.ArrayList;
import java.util.Collections;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Set;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.font.PDFont;
import org.apache.pdfbox.pdmodel.graphics.color.PDColor;
import org.apache.pdfbox.util.Matrix;

/**
 * What one page's content told the {@link ContentScanner.Listener} of a scan, kept so that
 * the same calls, with the same arguments in the same order, can be made to another listener
 * without reading the content again: marked content opened and closed, forms entered and left,
 * each string with its glyph codes, images, paths and shadings.
 *
 * <p>Of the scanner's state a listener may read during a call, the tape keeps what it is
 * allowed to read ({@link ContentScanner#textRenderingMode}, {@link
 * ContentScanner#nonStrokingColor}, {@link ContentScanner#ctm}, {@link
 * ContentScanner#glyphMatrix}): the rendering mode and fill colour of each string and path,
 * the matrix of each image and the matrix of the first glyph of each string. A listener that
 * asks a replay for anything else gets {@link NotKept}, and its reader starts again from the
 * file.
 *
 * <p>A tape is made only of a page read to its end ({@link #complete}); it notes the number of
 * operators the scan read, which a replay takes from the content budget as the scan did, and
 * the Form XObjects the page drew.
 */
public final class ContentTape {
    /** A replay was asked for scanner state that the tape does not keep. */
    public static final class NotKept extends RuntimeException {
        private static final long serialVersionUID = 1L;

        NotKept(String what) {
            super("the recorded content does not keep " + what, null, false, false);
        }
    }

    private static final byte MARK = 1, END_MARK = 2, FORM = 3, END_FORM = 4, STRING = 5, IMAGE = 6, PATH = 7, SHADING = 8;

    private byte[] kinds = new byte[32];
    private int kindCount;
    private Object[] refs = new Object[32];
    private int refCount;
    private int[] ints = new int[64];
    private int intCount;
    /** Where the glyph count of the string being recorded goes, and its glyphs so far. */
    private int countAt = -1, glyphs;
    /** A call came that the tape cannot hold (never so far): the tape is not used. */
    private boolean unusable;
    private final Set<COSStream> forms = Collections.newSetFromMap(new IdentityHashMap<>());
    private long operators;
    private boolean complete;

    /** The page was read to its end, so the tape holds every call. */
    public boolean complete() {
        return complete && !unusable;
    }

    /** Operators the scan read, Form XObjects counted each time they were drawn. */
    public long operators() {
        return operators;
    }

    /** The Form XObjects the page drew, nested ones included. */
    public Set<COSStream> forms() {
        return Collections.unmodifiableSet(forms);
    }

    private void kind(byte k) {
        if (kindCount == kinds.length) kinds = java.util.Arrays.copyOf(kinds, kinds.length * 2);
        kinds[kindCount++] = k;
    }

    private void ref(Object o) {
        if (refCount == refs.length) refs = java.util.Arrays.copyOf(refs, refs.length * 2);
        refs[refCount++] = o;
    }

    private void integer(int v) {
        if (intCount == ints.length) ints = java.util.Arrays.copyOf(ints, ints.length * 2);
        ints[intCount++] = v;
    }

    /** Ends the recording: the tape keeps no more room than it uses. */
    void finish(long operatorsRead, boolean toTheEnd) {
        operators = operatorsRead;
        complete = toTheEnd;
        kinds = java.util.Arrays.copyOf(kinds, kindCount);
        refs = java.util.Arrays.copyOf(refs, refCount);
        ints = java.util.Arrays.copyOf(ints, intCount);
    }

    /** A listener that records every call on this tape, then passes it on to {@code next} (may be null). */
    ContentScanner.Listener recorder(ContentScanner.Listener next) {
        return new ContentScanner.Listener() {
            @Override
            public void beginMarked(ContentScanner s, String tag, COSDictionary properties) {
                kind(MARK);
                ref(tag);
                ref(properties);
                if (next != null) next.beginMarked(s, tag, properties);
            }

            @Override
            public void endMarked(ContentScanner s) {
                kind(END_MARK);
                if (next != null) next.endMarked(s);
            }

            @Override
            public void beginForm(ContentScanner s, COSStream form) {
                kind(FORM);
                ref(form);
                forms.add(form);
                if (next != null) next.beginForm(s, form);
            }

            @Override
            public void endForm(ContentScanner s, COSStream form) {
                kind(END_FORM);
                ref(form);
                if (next != null) next.endForm(s, form);
            }

            @Override
            public void beginString(ContentScanner s, PDFont font) {
                kind(STRING);
                ref(font);
                ref(s.nonStrokingColor());
                ref(null); // the first glyph's font
                ref(null); // and matrix
                integer(s.textRenderingMode());
                countAt = intCount;
                integer(0);
                glyphs = 0;
                if (next != null) next.beginString(s, font);
            }

            @Override
            public void glyph(ContentScanner s, PDFont font, int code) {
                if (glyphs++ == 0) {
                    refs[refCount - 2] = font;
                    refs[refCount - 1] = s.glyphMatrix();
                } else if (font != refs[refCount - 2]) {
                    unusable = true; // one font per string is all a replay gives back
                }
                integer(code);
                if (next != null) next.glyph(s, font, code);
            }

            @Override
            public void endString(ContentScanner s) {
                ints[countAt] = glyphs;
                if (next != null) next.endString(s);
            }

            @Override
            public void image(ContentScanner s) {
                kind(IMAGE);
                ref(s.ctm().clone());
                if (next != null) next.image(s);
            }

            @Override
            public void path(ContentScanner s, boolean fill, List<double[]> points) {
                kind(PATH);
                integer(fill ? 1 : 0);
                ref(new ArrayList<>(points));
                ref(s.nonStrokingColor());
                if (next != null) next.path(s, fill, points);
            }

            @Override
            public void shading(ContentScanner s) {
                kind(SHADING);
                if (next != null) next.shading(s);
            }
        };
    }

    /** Makes the recorded calls again on {@code listener}, with {@code s} (a scanner made for replays) as their scanner. */
    @SuppressWarnings("unchecked")
    public void replay(ContentScanner s, ContentScanner.Listener listener) {
        int r = 0, i = 0;
        for (int e = 0; e < kindCount; e++) {
            switch (kinds[e]) {
                case MARK:
                    listener.beginMarked(s, (String) refs[r], (COSDictionary) refs[r + 1]);
                    r += 2;
                    break;
                case END_MARK:
                    listener.endMarked(s);
                    break;
                case FORM:
                    listener.beginForm(s, (COSStream) refs[r++]);
                    break;
                case END_FORM:
                    listener.endForm(s, (COSStream) refs[r++]);
                    break;
                case STRING: {
                    PDFont font = (PDFont) refs[r], glyphFont = (PDFont) refs[r + 2];
                    Matrix first = (Matrix) refs[r + 3];
                    s.replayState(ints[i], (PDColor) refs[r + 1], null, null);
                    r += 4;
                    int count = ints[i + 1];
                    i += 2;
                    try {
                        listener.beginString(s, font);
                        for (int g = 0; g < count; g++) {
                            s.replayGlyph(g == 0 ? first : null);
                            listener.glyph(s, glyphFont, ints[i++]);
                        }
                        s.replayGlyph(null);
                    } finally {
                        listener.endString(s);
                    }
                    break;
                }
                case IMAGE:
                    s.replayState(-1, null, (Matrix) refs[r++], null);
                    listener.image(s);
                    break;
                case PATH: {
                    boolean fill = ints[i++] == 1;
                    List<double[]> points = (List<double[]>) refs[r];
                    s.replayState(-1, (PDColor) refs[r + 1], null, null);
                    r += 2;
                    listener.path(s, fill, points);
                    break;
                }
                case SHADING:
                    s.replayState(-1, null, null, null);
                    listener.shading(s);
                    break;
                default:
                    throw new IllegalStateException("unknown tape entry " + kinds[e]);
            }
            s.replayState(-1, null, null, null);
        }
    }
}
