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
 * <p>Readers look for the header within the first 1024 bytes. The common practice counts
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

    private static final int HEADER_WINDOW = 1024;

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

    /** What precedes the header of {@code f}; null when the file starts with it (or has none in its first 1024 bytes). */
    public static Preamble of(File f) throws IOException {
        try (RandomAccessFile r = new RandomAccessFile(f, "r")) {
            byte[] head = new byte[(int) Math.min(HEADER_WINDOW, r.length())];
            r.readFully(head);
            int header = new String(head, StandardCharsets.ISO_8859_1).indexOf("%PDF-");
            if (header <= 0) return null;
            return new Preamble(Arrays.copyOf(head, header), XrefCheck.base(f, header));
        }
    }
}
