package tarvik.engine.edit;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.Comparator;
import java.util.List;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSStream;
import tarvik.engine.EngineException;

/** Reading and rewriting content streams (pages and Form XObjects) as bytes. */
public final class Contents {
    private Contents() {}

    static final int MAX_STREAM_BYTES = 256 * 1024 * 1024;

    /** One replacement: bytes [start, end) become {@code text} (start == end inserts). */
    public static final class Splice {
        final int start;
        final int end;
        final byte[] text;

        public Splice(int start, int end, String text) {
            this.start = start;
            this.end = end;
            this.text = text.getBytes(StandardCharsets.ISO_8859_1);
        }
    }

    public static byte[] read(COSStream s) throws EngineException {
        try (InputStream in = s.createInputStream()) {
            return readCapped(in);
        } catch (IOException e) {
            throw new EngineException("A content stream cannot be decoded: " + e.getMessage());
        }
    }

    /** The decoded bytes, refused past MAX_STREAM_BYTES. */
    private static byte[] readCapped(InputStream in) throws IOException, EngineException {
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        byte[] buf = new byte[65536];
        int n;
        while ((n = in.read(buf)) > 0) {
            out.write(buf, 0, n);
            if (out.size() > MAX_STREAM_BYTES) throw new EngineException("A content stream is too large to be edited");
        }
        return out.toByteArray();
    }

    /** The page's content as one byte sequence, exactly as PDFBox's content stream engines read it. */
    public static byte[] pageBytes(COSDictionary page) throws EngineException {
        COSBase c = page.getDictionaryObject(COSName.CONTENTS);
        if (c instanceof COSStream) return read((COSStream) c);
        if (!(c instanceof COSArray)) return new byte[0];
        try (InputStream in = new org.apache.pdfbox.pdmodel.PDPage(page).getContents()) {
            return readCapped(in);
        } catch (IOException e) {
            throw new EngineException("A content stream cannot be decoded: " + e.getMessage());
        }
    }

    /**
     * Replaces the page's content: in place for a single stream of its own,
     * else (an array, or a stream another page shares) by one new stream.
     */
    public static void writePage(EditDocument ed, COSDictionary page, byte[] data) throws EngineException {
        COSBase c = page.getDictionaryObject(COSName.CONTENTS);
        if (c instanceof COSStream && ed.pagesUsing(c) <= 1) {
            writeStream(ed, (COSStream) c, data);
            return;
        }
        COSStream s = new COSStream();
        fill(s, data);
        page.setItem(COSName.CONTENTS, s);
        ed.changed(page);
    }

    public static void writeStream(EditDocument ed, COSStream s, byte[] data) throws EngineException {
        s.removeItem(COSName.DECODE_PARMS);
        s.removeItem(COSName.DP);
        fill(s, data);
        ed.changed(s);
    }

    private static void fill(COSStream s, byte[] data) throws EngineException {
        try (OutputStream out = s.createOutputStream(COSName.FLATE_DECODE)) {
            out.write(data);
        } catch (IOException e) {
            throw new EngineException("A content stream cannot be written: " + e.getMessage());
        }
    }

    public static byte[] splice(byte[] src, List<Splice> edits) {
        List<Splice> sorted = new ArrayList<>(edits);
        sorted.sort(Comparator.comparingInt((Splice e) -> e.start).thenComparingInt(e -> e.end));
        ByteArrayOutputStream out = new ByteArrayOutputStream(src.length + edits.size() * 16);
        int pos = 0;
        for (Splice e : sorted) {
            if (e.start < pos) continue; // overlapping: never produced by our callers
            out.write(src, pos, e.start - pos);
            out.write(e.text, 0, e.text.length);
            pos = e.end;
        }
        out.write(src, pos, src.length - pos);
        return out.toByteArray();
    }

    /** The page's resources, inherited through /Parent when the page has none. */
    static COSDictionary pageResources(COSDictionary page) {
        COSDictionary cur = page;
        for (int i = 0; i < 64 && cur != null; i++) {
            COSBase r = cur.getDictionaryObject(COSName.RESOURCES);
            if (r instanceof COSDictionary) return (COSDictionary) r;
            COSBase p = cur.getDictionaryObject(COSName.PARENT);
            cur = p instanceof COSDictionary ? (COSDictionary) p : null;
        }
        return null;
    }

    /** Name look-ups of one content stream's resources. */
    public static ContentTokens.Resources resources(COSDictionary res) {
        if (res == null) return ContentTokens.NO_RESOURCES;
        return name -> {
            COSBase props = res.getDictionaryObject(COSName.PROPERTIES);
            if (!(props instanceof COSDictionary)) return -1;
            COSBase p = ((COSDictionary) props).getDictionaryObject(COSName.getPDFName(name));
            if (!(p instanceof COSDictionary)) return -1;
            COSBase m = ((COSDictionary) p).getDictionaryObject(COSName.MCID);
            return m instanceof COSNumber ? ((COSNumber) m).intValue() : -1;
        };
    }
}
