package tarvik.engine.pdf;

import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.pdmodel.PDPage;
import org.apache.pdfbox.pdmodel.common.PDRectangle;

/**
 * The page as PDFium shows it: the effective CropBox (CropBox within the
 * MediaBox, else the MediaBox), turned clockwise by /Rotate, origin top left.
 * Maps user-space rectangles to normalised boxes [x, y, w, h] in fractions of
 * that displayed page.
 *
 * <p>A geometry {@link #within within} a Form XObject shows the form's box as
 * a page of its own: its box in the form's space, turned by a quarter-turn,
 * the points of the page's user space taken into the form's space first.
 */
public final class PageGeometry {
    public final double cx0, cy0, cx1, cy1;
    /** 0, 90, 180 or 270. */
    public final int rotate;
    /** For a geometry within a form: the form's space to the page's user space, and back; else null. */
    private final java.awt.geom.AffineTransform toUser, fromUser;

    public PageGeometry(double cx0, double cy0, double cx1, double cy1, int rotate) {
        this(cx0, cy0, cx1, cy1, rotate, null, null);
    }

    private PageGeometry(double cx0, double cy0, double cx1, double cy1, int rotate,
                         java.awt.geom.AffineTransform toUser, java.awt.geom.AffineTransform fromUser) {
        this.cx0 = cx0;
        this.cy0 = cy0;
        this.cx1 = cx1;
        this.cy1 = cy1;
        this.rotate = rotate;
        this.toUser = toUser;
        this.fromUser = fromUser;
    }

    /**
     * The box {x0, y0, x1, y1} of a form's space shown as a page turned by {@code rotate}, the
     * form's space taken to the page's user space by {@code toUser}; null when that cannot be
     * inverted or the box is empty.
     */
    public static PageGeometry within(double[] box, int rotate, java.awt.geom.AffineTransform toUser) {
        if (!(box[2] - box[0] > 0) || !(box[3] - box[1] > 0) || !Double.isFinite(box[2] - box[0]) || !Double.isFinite(box[3] - box[1])) return null;
        try {
            return new PageGeometry(box[0], box[1], box[2], box[3], rotate, new java.awt.geom.AffineTransform(toUser), toUser.createInverse());
        } catch (java.awt.geom.NoninvertibleTransformException e) {
            return null;
        }
    }

    public static PageGeometry of(PDPage page) {
        double[] box = usable(() -> page.getCropBox()); // PDFBox clips the CropBox to the MediaBox
        if (box == null) box = usable(() -> page.getMediaBox());
        if (box == null) box = new double[] {0, 0, 612, 792}; // PDFium's default page
        return new PageGeometry(box[0], box[1], box[2], box[3], rotation(page.getCOSObject()));
    }

    /** The box as {x0, y0, x1, y1}, or null when it cannot be read or is empty. */
    private static double[] usable(java.util.function.Supplier<PDRectangle> get) {
        PDRectangle r;
        try {
            r = get.get();
        } catch (RuntimeException | StackOverflowError e) {
            return null;
        }
        if (r == null) return null;
        double x0 = Math.min(r.getLowerLeftX(), r.getUpperRightX());
        double x1 = Math.max(r.getLowerLeftX(), r.getUpperRightX());
        double y0 = Math.min(r.getLowerLeftY(), r.getUpperRightY());
        double y1 = Math.max(r.getLowerLeftY(), r.getUpperRightY());
        if (!(x1 - x0 > 0) || !(y1 - y0 > 0) || !Double.isFinite(x1 - x0) || !Double.isFinite(y1 - y0)) return null;
        return new double[] {x0, y0, x1, y1};
    }

    /** /Rotate (inherited) reduced the way PDFium reduces it: quarter turns, truncated, modulo 4. */
    static int rotation(COSDictionary page) {
        COSBase r = null;
        COSDictionary cur = page;
        for (int i = 0; i < 64 && cur != null; i++) {
            r = cur.getDictionaryObject(COSName.ROTATE);
            if (r != null) break;
            COSBase parent = cur.getDictionaryObject(COSName.PARENT);
            cur = parent instanceof COSDictionary ? (COSDictionary) parent : null;
        }
        if (!(r instanceof COSNumber)) return 0;
        long q = ((COSNumber) r).longValue() / 90;
        int quarter = (int) (((q % 4) + 4) % 4);
        return quarter * 90;
    }

    public double cropWidth() {
        return cx1 - cx0;
    }

    public double cropHeight() {
        return cy1 - cy0;
    }

    /** Displayed width in points (PDFium's page width). */
    public double displayWidth() {
        return rotate == 90 || rotate == 270 ? cropHeight() : cropWidth();
    }

    public double displayHeight() {
        return rotate == 90 || rotate == 270 ? cropWidth() : cropHeight();
    }

    /** A user-space point as fractions of the displayed page, origin top left. */
    public double[] point(double px, double py) {
        if (fromUser != null) {
            double[] q = {px, py};
            fromUser.transform(q, 0, q, 0, 1);
            px = q[0];
            py = q[1];
        }
        double cw = cropWidth(), ch = cropHeight();
        switch (rotate) {
            case 90: return new double[] {(py - cy0) / ch, (px - cx0) / cw};
            case 180: return new double[] {(cx1 - px) / cw, (py - cy0) / ch};
            case 270: return new double[] {(cy1 - py) / ch, (cx1 - px) / cw};
            default: return new double[] {(px - cx0) / cw, (cy1 - py) / ch};
        }
    }

    /** The user-space point shown at fractions (fx, fy) of the displayed page, origin top left: the inverse of {@link #point}. */
    public double[] userPoint(double fx, double fy) {
        double cw = cropWidth(), ch = cropHeight();
        double[] q;
        switch (rotate) {
            case 90: q = new double[] {cx0 + fy * cw, cy0 + fx * ch}; break;
            case 180: q = new double[] {cx1 - fx * cw, cy0 + fy * ch}; break;
            case 270: q = new double[] {cx1 - fy * cw, cy1 - fx * ch}; break;
            default: q = new double[] {cx0 + fx * cw, cy1 - fy * ch}; break;
        }
        if (toUser != null) toUser.transform(q, 0, q, 0, 1);
        return q;
    }

    /**
     * The normalised box [x, y, w, h] of a user-space rectangle, clipped to the
     * page; null when it lies wholly outside the page, is empty or not finite.
     */
    public double[] normBox(double x0, double y0, double x1, double y1) {
        if (!Double.isFinite(x0) || !Double.isFinite(y0) || !Double.isFinite(x1) || !Double.isFinite(y1)) return null;
        double[][] corners = {point(x0, y0), point(x1, y0), point(x0, y1), point(x1, y1)};
        double minX = 1e300, minY = 1e300, maxX = -1e300, maxY = -1e300;
        for (double[] c : corners) {
            minX = Math.min(minX, c[0]);
            maxX = Math.max(maxX, c[0]);
            minY = Math.min(minY, c[1]);
            maxY = Math.max(maxY, c[1]);
        }
        minX = clamp(minX);
        minY = clamp(minY);
        maxX = clamp(maxX);
        maxY = clamp(maxY);
        if (maxX - minX <= 0 && maxY - minY <= 0) return null;
        if (maxX < minX || maxY < minY) return null;
        return new double[] {round(minX), round(minY), round(Math.min(maxX - minX, 1 - round(minX))), round(Math.min(maxY - minY, 1 - round(minY)))};
    }

    private static double clamp(double v) {
        return v < 0 ? 0 : v > 1 ? 1 : v;
    }

    /** Six decimals: enough for any display, and stable across runs. */
    private static double round(double v) {
        double r = Math.round(v * 1e6) / 1e6;
        return r < 0 ? 0 : r > 1 ? 1 : r;
    }
}
