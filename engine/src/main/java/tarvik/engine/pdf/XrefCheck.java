package tarvik.engine.pdf;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.RandomAccessFile;
import java.nio.charset.StandardCharsets;
import java.util.HashSet;
import java.util.Set;
import java.util.regex.Matcher;
import java.util.regex.Pattern;
import java.util.zip.DataFormatException;
import java.util.zip.Inflater;

/**
 * A strict check of a file's cross-reference data, of our own: PDFBox reads a
 * damaged file leniently (it rebuilds a broken cross-reference table by
 * scanning), so whether the file is sound must be checked separately.
 *
 * <p>Checked: a {@code startxref} near the end of the file whose offset lies in
 * the file and points exactly at a cross-reference table ({@code xref}) or at a
 * cross-reference stream object ({@code N G obj} with {@code /Type /XRef});
 * every section of a table is well-formed and every in-use entry points at
 * {@code N G obj} of its own object number; a table has a trailer; the same
 * holds for every section reached through {@code /Prev} and {@code /XRefStm}
 * (at most {@link #MAX_SECTIONS}); for a Flate-compressed cross-reference
 * stream, its in-use entries are checked the same way.
 *
 * <p>The syntax is that of ISO 32000, not of one writer: the trailer dictionary
 * may follow the {@code trailer} keyword on the same line, and byte offsets may
 * count from the {@code %PDF-} header when bytes precede it (readers find the
 * header within the first 1024 bytes and count from there).
 */
public final class XrefCheck {
    public static final int MAX_SECTIONS = 256;
    public static final int MAX_ENTRIES = 2_000_000;
    private static final int MAX_STREAM_BYTES = 64 * 1024 * 1024;
    private static final Pattern STARTXREF = Pattern.compile("startxref\\s+(\\d{1,19})");
    private static final Pattern OBJ_HEADER = Pattern.compile("^\\d{1,10}\\s+\\d{1,5}\\s+obj");
    private static final Pattern SUBSECTION = Pattern.compile("^(\\d{1,10})\\s+(\\d{1,10})$");
    private static final Pattern PREV = Pattern.compile("/Prev\\s+(\\d{1,19})");
    private static final Pattern XREFSTM = Pattern.compile("/XRefStm\\s+(\\d{1,19})");
    private static final Pattern TYPE_XREF = Pattern.compile("/Type\\s*/XRef\\b");
    private static final Pattern DIRECT_LENGTH = Pattern.compile("/Length\\s+(\\d{1,10})(?!\\s+\\d+\\s+R)");
    private static final Pattern W_ARRAY = Pattern.compile("/W\\s*\\[\\s*(\\d+)\\s+(\\d+)\\s+(\\d+)\\s*\\]");
    private static final Pattern FILTER = Pattern.compile("/Filter\\s*\\[?\\s*/(\\w+)\\s*\\]?");
    private static final Pattern PREDICTOR = Pattern.compile("/Predictor\\s+(\\d+)");
    private static final Pattern COLUMNS = Pattern.compile("/Columns\\s+(\\d+)");
    private static final Pattern INDEX = Pattern.compile("/Index\\s*\\[([\\d\\s]*)\\]");
    private static final Pattern SIZE = Pattern.compile("/Size\\s+(\\d{1,10})");

    /** Null when the cross-reference data is sound, else the first problem found. */
    public static String check(File file) {
        try (RandomAccessFile f = new RandomAccessFile(file, "r")) {
            XrefCheck c = reading(f);
            String problem = c.run();
            long header = c.headerOffset();
            if (problem != null && header > 0) {
                // offsets may count from the header instead of the first byte of the file
                c.base = header;
                c.entriesChecked = 0;
                if (c.run() == null) return null;
            }
            return problem;
        } catch (IOException e) {
            return "the file cannot be read: " + e.getMessage();
        } catch (RuntimeException e) {
            return "cross-reference data cannot be read: " + e;
        }
    }

    /**
     * Where the offsets of a file with {@code header} bytes before its header count from: the
     * base from which its cross-reference data is sound, UNKNOWN when it is from neither (or,
     * which a real file cannot be, from both).
     */
    static Preamble.Base base(File file, long header) {
        try (RandomAccessFile f = new RandomAccessFile(file, "r")) {
            XrefCheck c = reading(f);
            boolean fromStart = c.run() == null;
            c.base = header;
            c.entriesChecked = 0;
            boolean fromHeader = c.run() == null;
            if (fromStart == fromHeader) return Preamble.Base.UNKNOWN;
            return fromHeader ? Preamble.Base.HEADER : Preamble.Base.FILE_START;
        } catch (IOException | RuntimeException e) {
            return Preamble.Base.UNKNOWN;
        }
    }

    private static XrefCheck reading(RandomAccessFile f) throws IOException {
        XrefCheck c = new XrefCheck(f);
        if (c.length <= MAX_IN_MEMORY) {
            c.whole = new byte[(int) c.length];
            f.readFully(c.whole);
        }
        return c;
    }

    private static final long MAX_IN_MEMORY = 64L * 1024 * 1024;
    private final RandomAccessFile f;
    private final long length;
    /** The whole file when it is small enough; else reads go to the file. */
    private byte[] whole;
    private int entriesChecked;
    /** Where offset 0 lies in the file: 0, or the position of the header when the offsets count from it. */
    private long base;

    private XrefCheck(RandomAccessFile f) throws IOException {
        this.f = f;
        this.length = f.length();
    }

    /** Where the header starts, as readers find it ({@link Preamble#headerAt}); -1 when it has none. */
    private long headerOffset() throws IOException {
        return Preamble.headerAt(read(0, (int) Math.min(Preamble.HEAD_BYTES, length)));
    }

    private String run() throws IOException {
        int tailLen = (int) Math.min(length, 2048);
        String tail = read(length - tailLen, tailLen);
        int sx = tail.lastIndexOf("startxref");
        if (sx < 0) return "no startxref keyword at the end of the file";
        Matcher m = STARTXREF.matcher(tail.substring(sx));
        if (!m.lookingAt()) return "startxref is not followed by a byte offset";
        long offset;
        try {
            offset = Long.parseLong(m.group(1));
        } catch (NumberFormatException e) {
            return "startxref offset is out of range";
        }
        Set<Long> seen = new HashSet<>();
        java.util.ArrayDeque<Long> todo = new java.util.ArrayDeque<>();
        todo.add(offset);
        boolean first = true;
        while (!todo.isEmpty()) {
            long off = todo.poll();
            if (!seen.add(off)) {
                if (first) continue;
                continue; // a /Prev loop ends here; what was reached has been checked
            }
            if (seen.size() > MAX_SECTIONS) return "more than " + MAX_SECTIONS + " cross-reference sections";
            String where = first ? "startxref" : "/Prev";
            first = false;
            long at = base + off;
            if (off < 0 || at >= length) return where + " offset " + off + " lies outside the file (" + length + " bytes)";
            String head = read(at, (int) Math.min(64, length - at));
            if (head.startsWith("xref")) {
                String err = table(at, todo);
                if (err != null) return err;
            } else if (OBJ_HEADER.matcher(head).find()) {
                String err = stream(at, todo);
                if (err != null) return err;
            } else {
                return where + " offset " + off + " does not point at a cross-reference table or stream";
            }
        }
        return null;
    }

    private String table(long off, java.util.ArrayDeque<Long> todo) throws IOException {
        long pos = off + 4;
        while (true) {
            String line = line(pos);
            if (line == null) return "cross-reference table at byte " + off + " has no trailer";
            String t = line.trim();
            if (t.startsWith("trailer")) {
                // the trailer dictionary starts right after the keyword, on this line or a later one
                pos += line.indexOf("trailer") + "trailer".length();
                break;
            }
            pos += line.length();
            if (t.isEmpty()) continue;
            Matcher h = SUBSECTION.matcher(t);
            if (!h.matches()) return "cross-reference table at byte " + off + " has a malformed subsection header \"" + shorten(t) + "\"";
            long start = Long.parseLong(h.group(1));
            long count = Long.parseLong(h.group(2));
            if (count > MAX_ENTRIES) return "cross-reference subsection at byte " + off + " claims " + count + " entries";
            for (long i = 0; i < count; i++) {
                String e = line(pos);
                if (e == null) return "cross-reference table at byte " + off + " ends inside a subsection";
                pos += e.length();
                char type = entryType(e);
                if (type == 0) return "cross-reference entry for object " + (start + i) + " is malformed: \"" + shorten(e.trim()) + "\"";
                if (type == 'n') {
                    String err = object(start + i, Long.parseLong(e.substring(0, 10)));
                    if (err != null) return err;
                }
            }
        }
        String trailer = read(pos, (int) Math.min(8192, length - pos));
        int end = trailer.indexOf("startxref");
        if (end >= 0) trailer = trailer.substring(0, end);
        Matcher prev = PREV.matcher(trailer);
        if (prev.find()) todo.add(Long.parseLong(prev.group(1)));
        Matcher stm = XREFSTM.matcher(trailer);
        if (stm.find()) todo.add(Long.parseLong(stm.group(1)));
        if (!trailer.contains("/Size")) return "trailer of the cross-reference table at byte " + off + " has no /Size";
        return null;
    }

    private String stream(long off, java.util.ArrayDeque<Long> todo) throws IOException {
        String head = read(off, (int) Math.min(16384, length - off));
        int s = head.indexOf("stream");
        if (s < 0) return "cross-reference stream at byte " + off + " has no stream data";
        String dict = head.substring(0, s);
        if (!TYPE_XREF.matcher(dict).find()) {
            return "startxref offset " + off + " points at an object that is not a cross-reference stream";
        }
        Matcher prev = PREV.matcher(dict);
        if (prev.find()) todo.add(Long.parseLong(prev.group(1)));
        // Entries are checked for the common form only: direct /Length, Flate or no filter, PNG predictors.
        Matcher len = DIRECT_LENGTH.matcher(dict);
        Matcher w = W_ARRAY.matcher(dict);
        if (!len.find() || !w.find()) return null;
        String filter = "";
        Matcher fm = FILTER.matcher(dict);
        if (fm.find()) filter = fm.group(1);
        if (!filter.isEmpty() && !filter.equals("FlateDecode")) return null;
        int columns = 1;
        int predictor = 1;
        Matcher pm = PREDICTOR.matcher(dict);
        if (pm.find()) predictor = Integer.parseInt(pm.group(1));
        Matcher cm = COLUMNS.matcher(dict);
        if (cm.find()) columns = Integer.parseInt(cm.group(1));
        int w0 = Integer.parseInt(w.group(1)), w1 = Integer.parseInt(w.group(2)), w2 = Integer.parseInt(w.group(3));
        int rowLen = w0 + w1 + w2;
        if (rowLen <= 0 || rowLen > 64 || w1 > 8) return "cross-reference stream at byte " + off + " has invalid /W widths";
        long dataStart = off + s + 6;
        // skip the end of line after "stream"
        String eol = read(dataStart, (int) Math.min(2, length - dataStart));
        if (eol.startsWith("\r\n")) dataStart += 2; else if (eol.startsWith("\n") || eol.startsWith("\r")) dataStart += 1;
        long dataLen = Long.parseLong(len.group(1));
        if (dataStart + dataLen > length) return "cross-reference stream at byte " + off + " runs past the end of the file";
        byte[] raw = bytes(dataStart, (int) dataLen);
        byte[] data;
        if (filter.equals("FlateDecode")) {
            data = inflate(raw);
            if (data == null) return "cross-reference stream at byte " + off + " cannot be decompressed";
        } else {
            data = raw;
        }
        if (predictor >= 10) {
            if (columns != rowLen) return null;
            data = unpredict(data, columns);
            if (data == null) return "cross-reference stream at byte " + off + " has malformed predictor rows";
        } else if (predictor != 1) {
            return null;
        }
        long[] index;
        Matcher im = INDEX.matcher(dict);
        if (im.find()) {
            String[] nums = im.group(1).trim().split("\\s+");
            if (nums.length % 2 != 0 || nums[0].isEmpty()) return "cross-reference stream at byte " + off + " has a malformed /Index";
            index = new long[nums.length];
            for (int i = 0; i < nums.length; i++) index[i] = Long.parseLong(nums[i]);
        } else {
            Matcher size = SIZE.matcher(dict);
            if (!size.find()) return "cross-reference stream at byte " + off + " has no /Size";
            index = new long[] {0, Long.parseLong(size.group(1))};
        }
        int row = 0;
        for (int i = 0; i < index.length; i += 2) {
            for (long j = 0; j < index[i + 1]; j++, row++) {
                if ((long) (row + 1) * rowLen > data.length) return "cross-reference stream at byte " + off + " has fewer entries than its /Index or /Size declares";
                int p = row * rowLen;
                long type = w0 == 0 ? 1 : field(data, p, w0);
                long f2 = field(data, p + w0, w1);
                if (type == 1) {
                    String err = object(index[i] + j, f2);
                    if (err != null) return err;
                }
            }
        }
        return null;
    }

    private String object(long num, long offset) throws IOException {
        if (++entriesChecked > MAX_ENTRIES) return null;
        long pos = base + offset;
        if (offset <= 0 || pos >= length) return "cross-reference entry for object " + num + " points at byte " + offset + ", outside the file";
        String at = read(pos, (int) Math.min(40, length - pos));
        if (objectAt(at) != num) {
            return "cross-reference entry for object " + num + " points at byte " + offset + ", which does not hold object " + num;
        }
        return null;
    }

    /** The number N of an object header "N G obj" at the start of {@code s} (after any white space), or -1. */
    static long objectAt(String s) {
        int i = 0, n = s.length();
        while (i < n && white(s.charAt(i))) i++;
        int number = i;
        while (i < n && digit(s.charAt(i))) i++;
        int numberEnd = i;
        if (numberEnd == number || numberEnd - number > 10 || i == n || !white(s.charAt(i))) return -1;
        while (i < n && white(s.charAt(i))) i++;
        int generation = i;
        while (i < n && digit(s.charAt(i))) i++;
        if (i == generation || i - generation > 5 || i == n || !white(s.charAt(i))) return -1;
        while (i < n && white(s.charAt(i))) i++;
        if (!s.startsWith("obj", i)) return -1;
        return Long.parseLong(s.substring(number, numberEnd));
    }

    private static boolean digit(char c) {
        return c >= '0' && c <= '9';
    }

    private static boolean white(char c) {
        return c == ' ' || c == '\t' || c == '\n' || c == 0x0B || c == '\f' || c == '\r';
    }

    /**
     * The type ('n' or 'f') of a table entry line "nnnnnnnnnn ggggg n" followed by nothing but
     * white space, or 0 when the line is not one.
     */
    static char entryType(String e) {
        if (e.length() < 18 || e.charAt(10) != ' ' || e.charAt(16) != ' ') return 0;
        for (int i = 0; i < 16; i++) {
            if (i != 10 && !digit(e.charAt(i))) return 0;
        }
        char type = e.charAt(17);
        if (type != 'n' && type != 'f') return 0;
        for (int i = 18; i < e.length(); i++) {
            char c = e.charAt(i);
            if (!white(c)) return 0;
        }
        return type;
    }

    private static long field(byte[] d, int p, int w) {
        long v = 0;
        for (int i = 0; i < w; i++) v = (v << 8) | (d[p + i] & 0xff);
        return v;
    }

    private static byte[] inflate(byte[] raw) {
        Inflater inf = new Inflater();
        try {
            inf.setInput(raw);
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            byte[] buf = new byte[16384];
            while (!inf.finished()) {
                int n = inf.inflate(buf);
                if (n == 0) {
                    if (inf.needsInput() || inf.needsDictionary()) break;
                }
                out.write(buf, 0, n);
                if (out.size() > MAX_STREAM_BYTES) return null;
            }
            return out.toByteArray();
        } catch (DataFormatException e) {
            return null;
        } finally {
            inf.end();
        }
    }

    private static byte[] unpredict(byte[] data, int columns) {
        int stride = columns + 1;
        int rows = data.length / stride;
        byte[] out = new byte[rows * columns];
        byte[] prev = new byte[columns];
        for (int r = 0; r < rows; r++) {
            int type = data[r * stride] & 0xff;
            for (int c = 0; c < columns; c++) {
                int x = data[r * stride + 1 + c] & 0xff;
                int left = c > 0 ? out[r * columns + c - 1] & 0xff : 0;
                int up = prev[c] & 0xff;
                int upLeft = c > 0 ? prev[c - 1] & 0xff : 0;
                int v;
                switch (type) {
                    case 0: v = x; break;
                    case 1: v = x + left; break;
                    case 2: v = x + up; break;
                    case 3: v = x + ((left + up) >> 1); break;
                    case 4: {
                        int pp = left + up - upLeft;
                        int pa = Math.abs(pp - left), pb = Math.abs(pp - up), pc = Math.abs(pp - upLeft);
                        v = x + (pa <= pb && pa <= pc ? left : pb <= pc ? up : upLeft);
                        break;
                    }
                    default: return null;
                }
                out[r * columns + c] = (byte) v;
            }
            System.arraycopy(out, r * columns, prev, 0, columns);
        }
        return out;
    }

    private String read(long pos, int n) throws IOException {
        return new String(bytes(pos, n), StandardCharsets.ISO_8859_1);
    }

    private byte[] bytes(long pos, int n) throws IOException {
        if (n <= 0) return new byte[0];
        if (whole != null) return java.util.Arrays.copyOfRange(whole, (int) pos, (int) Math.min(whole.length, pos + n));
        byte[] b = new byte[n];
        f.seek(pos);
        f.readFully(b);
        return b;
    }

    /** The line starting at pos, with its end-of-line bytes; null at the end of the file. */
    private String line(long pos) throws IOException {
        if (pos >= length) return null;
        int n = (int) Math.min(256, length - pos);
        if (whole != null) return line(whole, (int) pos, (int) Math.min(whole.length, pos + n));
        byte[] chunk = bytes(pos, n);
        return line(chunk, 0, chunk.length);
    }

    /** The line starting at {@code from} within {@code b[from, to)}, with its end-of-line bytes. */
    private static String line(byte[] b, int from, int to) {
        int i = from;
        while (i < to && b[i] != '\n' && b[i] != '\r') i++;
        while (i < to && (b[i] == '\n' || b[i] == '\r')) {
            i++;
            // one line ends at "\r", "\n", "\r\n" or " \r\n" style pairs; stop after a full EOL
            if (i - from >= 2 && b[i - 1] == '\n') break;
            if (i < to && b[i] != '\n') break;
        }
        return new String(b, from, Math.min(Math.max(i - from, 1), Math.max(to - from, 0)), StandardCharsets.ISO_8859_1);
    }

    private static String shorten(String s) {
        return s.length() > 40 ? s.substring(0, 40) + "…" : s;
    }
}
