package tarvik.engine.pdf;

import java.io.IOException;
import java.io.OutputStream;
import java.lang.reflect.Field;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSDocument;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSObjectKey;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.io.RandomAccessRead;
import org.apache.pdfbox.pdfparser.PDFXRefStream;
import org.apache.pdfbox.pdfwriter.COSWriter;
import org.apache.pdfbox.pdfwriter.COSWriterXRefEntry;
import org.apache.pdfbox.pdmodel.PDDocument;

/**
 * Every PDF the engine writes from a document it has read goes through here,
 * so that the cross-reference data it writes is sound: the last trailer's /Size
 * is one plus the highest object number of the whole file, and every object
 * the new section defines is listed in it.
 *
 * <p>PDFBox 2.0.27's writer gets both wrong in an incremental update: a
 * cross-reference table's trailer takes /Size from the highest object number
 * written in the update (an edit that rewrites object 6 of a 53-object file
 * declares /Size 7), and a cross-reference stream counts itself in /Size but
 * does not list itself. Here:
 * <ul>
 * <li>the update's /Size covers every object number the file already declares
 *     (the highest number in its cross-reference data and the /Size of its last
 *     trailer, which also counts numbers listed as free) and every number the
 *     update adds;</li>
 * <li>new objects are numbered above all of those;</li>
 * <li>a cross-reference stream lists itself, and its /Size is its own number
 *     plus one;</li>
 * <li>the update is one section of the kind of the file's last section; a file
 *     with a table and an /XRefStm stream (a hybrid file) gets a plain table
 *     update, which reaches the older stream through /Prev.</li>
 * </ul>
 * A whole new file is written with a cross-reference table (PDFBox writes no
 * object streams, so a table serves every version) and its own /Size.
 *
 * <p>Bytes the input holds before its header ({@link Preamble}) stay before it, and
 * offsets keep the input's base. An update of a file whose offsets count from the header
 * appends to the bytes from the header on (the document was read from there), after the
 * preamble: its offsets and /Prev count from the header too. An update of a file whose
 * offsets count from its first byte appends to the whole file, counting from there. A file
 * whose base is unknown gets no update ({@link #canAppend}): it is written whole. A whole
 * file is written after the preamble, its offsets counting from its header.
 */
public final class PdfSave {
    private PdfSave() {}

    /**
     * A /Size of the input above this is not believed: new objects are not numbered
     * above it (the implementation limit of indirect objects in ISO 32000).
     */
    static final long MAX_OBJECT_NUMBER = 8_388_607L;

    /**
     * Appends to the bytes {@code doc} was read from an update holding {@code changed}
     * and every new object they reference, and writes the whole result to {@code out}.
     */
    public static void incremental(PDDocument doc, Set<COSDictionary> changed, OutputStream out) throws IOException {
        if (!canAppend(doc)) throw new IOException("the file's byte offsets count from no known base, so no update can be appended to it");
        RandomAccessRead source = source(doc);
        Preamble pre = PdfFiles.preamble(doc);
        // the document was read from the header on: the preamble goes before the bytes it read
        if (pre != null && pre.base == Preamble.Base.HEADER) out.write(pre.bytes());
        COSDocument cos = doc.getDocument();
        COSDictionary trailer = cos.getTrailer();
        long readHighest = cos.getHighestXRefObjectNumber();
        COSBase declaredSize = trailer.getItem(COSName.SIZE);
        COSBase xrefStm = trailer.getItem(COSName.XREF_STM);
        long highest = highestDeclared(cos);
        try {
            // PDFBox numbers new objects above this
            cos.setHighestXRefObjectNumber(highest);
            // the update is one section of the kind of the file's last one; an /XRefStm of an
            // older section (a hybrid file) would make PDFBox write a second, stream section
            trailer.removeItem(COSName.XREF_STM);
            try (UpdateWriter w = new UpdateWriter(out, source, changed, highest)) {
                w.write(doc);
            }
        } finally {
            // the document may be saved again (a repair that takes several rounds)
            cos.setHighestXRefObjectNumber(readHighest);
            trailer.setItem(COSName.SIZE, declaredSize);
            trailer.setItem(COSName.XREF_STM, xrefStm);
        }
    }

    /**
     * Whether an update can be appended to the bytes {@code doc} was read from: always, but for
     * a file with bytes before its header whose offsets count from no base that can be told.
     */
    public static boolean canAppend(PDDocument doc) {
        Preamble pre = PdfFiles.preamble(doc);
        return pre == null || pre.base != Preamble.Base.UNKNOWN;
    }

    /** Writes {@code doc} as a whole new file with a cross-reference table, after the bytes its file held before the header. */
    public static void whole(PDDocument doc, OutputStream out) throws IOException {
        COSDocument cos = doc.getDocument();
        boolean stream = cos.isXRefStream();
        Preamble pre = PdfFiles.preamble(doc);
        // the writer counts offsets from its first byte, the header
        if (pre != null) out.write(pre.bytes());
        try {
            cos.setIsXRefStream(false);
            doc.save(out);
        } finally {
            cos.setIsXRefStream(stream);
        }
    }

    /**
     * The highest object number the file declares: the highest in its cross-reference
     * data as PDFBox read it, or below the /Size of its last trailer when that is higher
     * (and believable).
     */
    static long highestDeclared(COSDocument cos) {
        long highest = cos.getHighestXRefObjectNumber();
        for (COSObjectKey k : cos.getXrefTable().keySet()) highest = Math.max(highest, k.getNumber());
        COSBase size = cos.getTrailer().getDictionaryObject(COSName.SIZE);
        if (size instanceof COSNumber) {
            long declared = ((COSNumber) size).longValue() - 1;
            if (declared <= MAX_OBJECT_NUMBER) highest = Math.max(highest, declared);
        }
        return highest;
    }

    private static final Field SOURCE;

    static {
        Field f;
        try {
            f = PDDocument.class.getDeclaredField("pdfSource");
            f.setAccessible(true);
        } catch (ReflectiveOperationException | RuntimeException e) {
            f = null;
        }
        SOURCE = f;
    }

    /**
     * The bytes the document was read from, which an update must be appended to (for a
     * document read from a rebuilt cross-reference table, the rebuilt copy): PDFBox keeps
     * them for its own incremental save and offers no accessor.
     */
    private static RandomAccessRead source(PDDocument doc) throws IOException {
        Object s = null;
        try {
            if (SOURCE != null) s = SOURCE.get(doc);
        } catch (IllegalAccessException e) {
            s = null;
        }
        if (!(s instanceof RandomAccessRead)) throw new IOException("the document's original bytes are not available for an incremental update");
        return (RandomAccessRead) s;
    }

    /** PDFBox's incremental writer with a sound /Size and a cross-reference stream that lists itself. */
    private static final class UpdateWriter extends COSWriter {
        private final long declared;
        private COSDocument document;

        UpdateWriter(OutputStream out, RandomAccessRead source, Set<COSDictionary> changed, long declared) throws IOException {
            super(out, source, changed);
            this.declared = declared;
        }

        @Override
        public Object visitFromDocument(COSDocument doc) throws IOException {
            document = doc;
            return super.visitFromDocument(doc);
        }

        /** As PDFBox writes an incremental table trailer, with /Size covering the whole file. */
        @Override
        protected void doWriteTrailer(COSDocument doc) throws IOException {
            getStandardOutput().write(TRAILER);
            getStandardOutput().writeEOL();
            COSDictionary trailer = doc.getTrailer();
            long highest = declared;
            for (COSWriterXRefEntry e : getXRefEntries()) highest = Math.max(highest, e.getKey().getNumber());
            trailer.setLong(COSName.SIZE, highest + 1);
            trailer.removeItem(COSName.DOC_CHECKSUM);
            COSArray id = trailer.getCOSArray(COSName.ID);
            if (id != null) id.setDirect(true);
            trailer.accept(this);
        }

        /**
         * The cross-reference stream PDFBox is about to write lists the update's objects but
         * not itself; it is replaced by one that does. The stream takes the next object number,
         * above every other, so its /Size is that number plus one.
         */
        @Override
        public void doWriteObject(COSBase obj) throws IOException {
            if (!isNewXrefStream(obj)) {
                super.doWriteObject(obj);
                return;
            }
            long self = getNumber() + 1;
            PDFXRefStream x = new PDFXRefStream(document);
            for (COSWriterXRefEntry e : getXRefEntries()) x.addEntry(e);
            COSStream listed = ((COSStream) obj);
            x.addEntry(new COSWriterXRefEntry(getStandardOutput().getPos(), listed, new COSObjectKey(self, 0)));
            x.addTrailerInfo(document.getTrailer());
            x.setSize(self + 1);
            COSStream stream = x.getStream();
            super.doWriteObject(stream);
            if (getObjectKeys().get(stream).getNumber() != self) {
                throw new IOException("the cross-reference stream did not get the object number it lists for itself");
            }
        }

        private boolean isNewXrefStream(COSBase obj) {
            return document != null && obj instanceof COSStream
                    && COSName.XREF.equals(((COSStream) obj).getCOSName(COSName.TYPE))
                    && !getObjectKeys().containsKey(obj);
        }
    }
}
