package tarvik.engine.pdf;

import java.io.File;
import java.io.IOException;
import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;

/**
 * The bytes a file holds before its "%PDF-" header (a print job ticket, a mail header),
 * and where the file's byte offsets count from.
 *
 * <p>Readers take a header that starts within the first 1024 bytes, and read its version
 * whole even when the line runs past them (qpdf and PDFium do; PDFium takes one starting at
 * byte 1024 too, qpdf does not, and neither does this engine). The common practice counts
 * every offset of such a file (startxref, /Prev, /XRefStm and the cross-reference entries)
 * from the header; some writers count from the first byte of the file instead. A file uses
 * the base from which its cross-reference data is sound ({@link XrefCheck}); when it is
 * sound from neither (a damaged file, or one whose sections count from different bases),
 * the base is unknown.
 *
 * <p>PDFBox finds such a file's sections by a search that picks the section nearest to
 * where an offset points, which for a file of several sections and a preamble longer than
 * the distance between them is an older section: {@link PdfFiles#open} therefore reads a
 * file whose offsets count from the header from the header on, and every writer keeps
 * the base ({@link PdfSave}).
 */
public final class Preamble {
    /** Where a file's byte offsets count from. */
    public enum Base {
        /** From the "%PDF-" header: offset 0 is the header's first byte. */
        HEADER,
        /** From the first byte of the file, the preamble included. */
        FILE_START,
        /** The cross-reference data is sound from neither base. */
        UNKNOWN
    }

    /** Readers take a file's header where "%PDF-" starts within its first 1024 bytes. */
    public static final int HEADER_WINDOW = 1024;
    /**
     * How many bytes of a file's start are read to find its header: the window, and room to
     * see the whole header line of one that starts at the window's last byte.
     */
    static final int HEAD_BYTES = HEADER_WINDOW + 256;
    private static final String MARK = "%PDF-";

    private final byte[] bytes;
    public final Base base;

    private Preamble(byte[] bytes, Base base) {
        this.bytes = bytes;
        this.base = base;
    }

    /** The bytes before the header. */
    public byte[] bytes() {
        return bytes.clone();
    }

    /** How many bytes precede the header. */
    public int length() {
        return bytes.length;
    }

    /** The same bytes before a copy of the file whose offsets count from the header (a rebuilt cross-reference table). */
    Preamble countingFromHeader() {
        return new Preamble(bytes, Base.HEADER);
    }

    /** What precedes the header of {@code f}; null when the file starts with it (or has none that readers find). */
    public static Preamble of(File f) throws IOException {
        byte[] head = head(f);
        int header = headerAt(text(head));
        if (header <= 0) return null;
        return new Preamble(Arrays.copyOf(head, header), XrefCheck.base(f, header));
    }

    /** The first {@link #HEAD_BYTES} bytes of {@code f} (all of a shorter file). */
    public static byte[] head(File f) throws IOException {
        try (RandomAccessFile r = new RandomAccessFile(f, "r")) {
            byte[] head = new byte[(int) Math.min(HEAD_BYTES, r.length())];
            r.readFully(head);
            return head;
        }
    }

    /** Bytes as text, one character each. */
    public static String text(byte[] b) {
        return new String(b, StandardCharsets.ISO_8859_1);
    }

    /**
     * Where the header starts in the first bytes of a file ({@code head}, one character a byte):
     * the first "%PDF-" that starts within the first {@link #HEADER_WINDOW} bytes, even when it
     * runs past them; -1 when there is none.
     */
    public static int headerAt(String head) {
        int at = head.indexOf(MARK);
        return at < HEADER_WINDOW ? at : -1;
    }

    /** The header line: from {@code at} to the first end-of-line byte (or the end of {@code head}). */
    public static String headerLine(String head, int at) {
        int end = at;
        while (end < head.length() && head.charAt(end) != '\r' && head.charAt(end) != '\n') end++;
        return head.substring(at, end);
    }

    /**
     * Whether "%PDF-" starts after the window but within the first {@code limit} bytes of
     * {@code f}: a file readers do not take as a PDF, though it holds one.
     */
    public static boolean headerPastWindow(File f, int limit) throws IOException {
        try (RandomAccessFile r = new RandomAccessFile(f, "r")) {
            byte[] b = new byte[(int) Math.min(limit, r.length())];
            r.readFully(b);
            return text(b).indexOf(MARK) >= HEADER_WINDOW;
        }
    }
}
