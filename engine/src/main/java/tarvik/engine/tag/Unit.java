package tarvik.engine.tag;

import java.util.ArrayList;
import java.util.List;
import tarvik.engine.pdf.ContentScanner;

/**
 * A piece of content that gets marked as a whole: one graphics object of the
 * page content or of a form opened as the page's own ({@link ContentUnits}: a
 * path, an image, a shading, a Form XObject's {@code Do}, a whole text object),
 * one text-showing operator inside a text object, or one line of the invisible
 * text layer.
 */
final class Unit {
    /** First and last operator (indices in the content of {@link #in}), -1 for a text-layer line. */
    final int first, last;
    /** The content it belongs to; null for a text-layer line. */
    ContentUnits in;
    /** Index of the BT operator when the unit is a text-showing operator inside a text object, else -1. */
    final int textObject;
    final List<ContentScanner.Paint> paints = new ArrayList<>();
    /** The text-layer line it paints, for a unit of the text layer. */
    final OcrPages.Line line;

    /** Where it goes: an element, or an artifact (then {@link #artifact} is the opening operator). */
    Elem elem;
    String artifact;
    /** Position in the reading order (smaller first). */
    double order = Double.MAX_VALUE;

    Unit(int first, int last, int textObject) {
        this.first = first;
        this.last = last;
        this.textObject = textObject;
        this.line = null;
    }

    Unit(OcrPages.Line line) {
        this.first = -1;
        this.last = -1;
        this.textObject = -1;
        this.line = line;
    }

    boolean labelled() {
        return elem != null || artifact != null;
    }

    /** True when both units go into the same marked-content sequence if adjacent. */
    boolean sameLabel(Unit o) {
        if (elem != null) return elem == o.elem;
        return artifact != null && artifact.equals(o.artifact);
    }

    boolean hasKind(ContentScanner.Kind k) {
        for (ContentScanner.Paint p : paints) if (p.kind == k) return true;
        return false;
    }
}
