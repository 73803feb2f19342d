package tarvik.engine.tag;

import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;

/** A structure element being built, before it is written as a dictionary. */
final class Elem {
    /** A marked-content sequence of a page (or of the text layer, or of a form drawn on the page) owned by an element. */
    static final class Mcr {
        final int mcid;
        final COSDictionary page;
        /** The form whose content holds it; null for the page's content. */
        final org.apache.pdfbox.cos.COSStream stream;
        final double order;

        Mcr(int mcid, COSDictionary page, double order) {
            this(mcid, page, null, order);
        }

        Mcr(int mcid, COSDictionary page, org.apache.pdfbox.cos.COSStream stream, double order) {
            this.mcid = mcid;
            this.page = page;
            this.stream = stream;
            this.order = order;
        }
    }

    /** An annotation owned by an element. */
    static final class Objr {
        final COSDictionary annot;
        final COSDictionary page;
        final double order;

        Objr(COSDictionary annot, COSDictionary page, double order) {
            this.annot = annot;
            this.page = page;
            this.order = order;
        }
    }

    String type;
    Elem parent;
    /** Child elements in reading order. */
    final List<Elem> children = new ArrayList<>();
    final List<Mcr> mcrs = new ArrayList<>();
    final List<Objr> objrs = new ArrayList<>();
    /** Attributes by owner (e.g. "Table", "Layout"), each a map of keys to values. */
    final Map<String, Map<String, COSBase>> attributes = new LinkedHashMap<>();
    /** Where the element sits in the reading order, when it is placed by position rather than by its content. */
    double order = Double.MAX_VALUE;
    /** Elements this one refers to (/Ref: a contents entry's heading). */
    final List<Elem> refs = new ArrayList<>();
    /** The page a top-level element was made for. */
    COSDictionary page;
    /** Kept even without content (table cells keep a row's grid regular). */
    boolean keepEmpty;
    /** Set when written. */
    COSDictionary dict;

    Elem(String type) {
        this.type = type;
    }

    Elem add(Elem child) {
        child.parent = this;
        children.add(child);
        return child;
    }

    Elem add(String childType) {
        return add(new Elem(childType));
    }

    void attribute(String owner, String key, COSBase value) {
        attributes.computeIfAbsent(owner, o -> new LinkedHashMap<>()).put(key, value);
    }

    /** True when the element or a descendant owns content or an annotation, or is kept as a cell. */
    boolean hasContent() {
        if (!mcrs.isEmpty() || !objrs.isEmpty() || keepEmpty) return true;
        for (Elem c : children) if (c.hasContent()) return true;
        return false;
    }

    /** The smallest reading-order position of the element's own content and descendants. */
    double firstOrder() {
        double o = order;
        for (Mcr m : mcrs) o = Math.min(o, m.order);
        for (Objr r : objrs) o = Math.min(o, r.order);
        for (Elem c : children) o = Math.min(o, c.firstOrder());
        return o;
    }
}
