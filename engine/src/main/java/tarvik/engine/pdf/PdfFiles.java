package tarvik.engine.pdf;

import java.io.File;
import java.io.IOException;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.AtomicMoveNotSupportedException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardCopyOption;
import java.util.Collections;
import java.util.Map;
import java.util.UUID;
import java.util.WeakHashMap;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.io.IOUtils;
import org.apache.pdfbox.io.MemoryUsageSetting;
import org.apache.pdfbox.io.RandomAccessBufferedFileInputStream;
import org.apache.pdfbox.io.RandomAccessRead;
import org.apache.pdfbox.io.ScratchFile;
import org.apache.pdfbox.pdfparser.PDFParser;
import org.apache.pdfbox.pdmodel.PDDocument;
import org.apache.pdfbox.pdmodel.encryption.InvalidPasswordException;
import tarvik.engine.EngineException;

/**
 * Opening PDF files for reading and writing new files safely.
 *
 * <p>Rules of {@link #open}:
 * <ul>
 * <li>a relative path resolves against the engine's working folder;</li>
 * <li>a missing file, a folder, an unreadable file and an empty file each get
 *     their own error naming the path;</li>
 * <li>a file whose "%PDF-" does not start within its first 1024 bytes is "not a PDF" (a header
 *     that starts near the end of them is taken whole, as readers take it: {@link Preamble#headerAt});</li>
 * <li>a file with bytes before its header whose offsets count from the header is read
 *     from the header on ({@link Preamble}, {@link #preamble});</li>
 * <li>an encrypted file whose user password is empty opens (PDFBox decrypts
 *     it while loading; {@code doc.isEncrypted()} stays true and a plain
 *     {@code save()} of it fails: writers must check);</li>
 * <li>a file that needs a password gets an error saying so, and so does one
 *     encrypted for particular recipients (certificate security);</li>
 * <li>what PDFBox cannot load even leniently is read once more from a rebuilt
 *     cross-reference table (every "N G obj" of the file, the last catalog as the
 *     root, offsets from the header); a document read that way carries a {@link #recoveryNote};</li>
 * <li>anything else is "damaged", with PDFBox's reason.</li>
 * </ul>
 * Loops in the page tree's /Parent chains are cut in memory ({@link Pages#breakParentLoops}).
 * Everything is held in memory: reading never writes scratch files, and fonts
 * a PDF does not embed are stood in for by {@link OfflineFonts} (no font cache
 * file is written).
 *
 * <p>{@link #writeAtomically} writes a new file under a temporary name in the
 * output's folder and renames it over the output only when complete; it never
 * creates missing folders and leaves nothing behind on failure.
 */
public final class PdfFiles {
    static {
        OfflineFonts.install();
    }

    private PdfFiles() {}

    /**
     * Resolves a path param (relative against the working folder). Paths arrive in the back
     * end's text form: UTF-8, with "\\xHH" for each byte of a name that is not UTF-8 (and
     * "\\x5C" for a backslash before an "x"); see {@link NativePaths}.
     */
    public static File file(String path) throws EngineException {
        if (path == null || path.isEmpty()) throw new EngineException("No file path was given");
        if (path.indexOf('\0') >= 0) throw new EngineException("Invalid file path: " + path.replace('\0', '?'));
        return NativePaths.file(path);
    }

    /** How far into a file that is refused for want of a header a header is looked for, to say why. */
    private static final int LATE_HEADER_SEARCH = 64 * 1024;

    /** Checks that {@code path} names a readable, non-empty PDF file, and returns it. */
    public static File checkReadable(String path) throws EngineException {
        File f = file(path);
        if (!f.exists()) throw new EngineException("File not found: " + path);
        if (f.isDirectory()) throw new EngineException("Not a file but a folder: " + path);
        if (!f.isFile()) throw new EngineException("Not a regular file: " + path);
        if (!f.canRead()) throw new EngineException("Cannot read the file (permission denied): " + path);
        if (f.length() == 0) throw new EngineException("Not a PDF file (the file is empty): " + path);
        try {
            if (Preamble.headerAt(Preamble.text(Preamble.head(f))) < 0) {
                if (Preamble.headerPastWindow(f, LATE_HEADER_SEARCH)) {
                    throw new EngineException("Not a PDF file (its \"%PDF-\" header comes after the first " + Preamble.HEADER_WINDOW
                            + " bytes, where PDF readers look for it): " + path);
                }
                throw new EngineException("Not a PDF file: " + path);
            }
        } catch (IOException e) {
            throw new EngineException("Cannot read the file: " + path + " (" + e.getMessage() + ")");
        }
        return f;
    }

    /** Documents that could be read only from a rebuilt cross-reference table, with PDFBox's reason. */
    private static final Map<PDDocument, String> RECOVERED = Collections.synchronizedMap(new WeakHashMap<>());

    /** Why the document needed a rebuilt cross-reference table to be read, or null when it did not. */
    public static String recoveryNote(PDDocument doc) {
        return RECOVERED.get(doc);
    }

    /** What precedes the header of documents read from a file that does not start with it. */
    private static final Map<PDDocument, Preamble> PREAMBLES = Collections.synchronizedMap(new WeakHashMap<>());

    /**
     * The bytes before the header of the file the document was read from, and where that file's
     * offsets count from; null when the file starts with its header. When they count from the
     * header, the document was read from the header on: the bytes it keeps for an incremental
     * update start there.
     */
    public static Preamble preamble(PDDocument doc) {
        return PREAMBLES.get(doc);
    }

    /** Opens a PDF for reading; see the class comment for the rules. */
    public static PDDocument open(String path) throws EngineException {
        File f = checkReadable(path);
        Preamble pre;
        try {
            pre = Preamble.of(f);
        } catch (IOException e) {
            throw new EngineException("Cannot read the file: " + path + " (" + e.getMessage() + ")");
        }
        PDDocument doc;
        try {
            doc = pre != null && pre.base == Preamble.Base.HEADER ? loadFrom(f, pre.length()) : PDDocument.load(f, "", MemoryUsageSetting.setupMainMemoryOnly());
        } catch (InvalidPasswordException e) {
            throw new EngineException("The PDF is protected by a password and cannot be opened: " + path);
        } catch (LinkageError e) {
            // certificate (public-key) security: the recipient's key is needed, which the engine never has
            throw new EngineException("The PDF is encrypted for particular recipients (certificate security) and cannot be opened without their key: " + path);
        } catch (IOException | RuntimeException e) {
            doc = recover(f, path, e, pre);
            if (pre != null) pre = pre.countingFromHeader();
        }
        if (pre != null) PREAMBLES.put(doc, pre);
        try {
            Pages.breakParentLoops(doc);
        } catch (RuntimeException | StackOverflowError e) {
            // the page tree is read as far as it goes
        }
        return doc;
    }

    /** Files up to this size are tried again with a rebuilt cross-reference table. */
    private static final long MAX_RECOVERY_BYTES = 128L * 1024 * 1024;
    private static final java.util.regex.Pattern OBJ = java.util.regex.Pattern.compile("(?<![0-9])(\\d{1,10})[ \\t\\r\\n\\f\\x00]+(\\d{1,5})[ \\t\\r\\n\\f\\x00]+obj\\b");
    private static final java.util.regex.Pattern CATALOG = java.util.regex.Pattern.compile("/Type\\s*/Catalog\\b");

    /**
     * Reads the document from byte {@code header} of the file on, as PDFBox would read a file
     * starting there: its offsets count from that byte.
     */
    private static PDDocument loadFrom(File f, long header) throws IOException {
        RandomAccessRead source = new FromHeader(new RandomAccessBufferedFileInputStream(f), header);
        ScratchFile scratch = null;
        try {
            scratch = new ScratchFile(MemoryUsageSetting.setupMainMemoryOnly());
            PDFParser parser = new PDFParser(source, "", null, null, scratch);
            parser.parse();
            return parser.getPDDocument();
        } catch (IOException | RuntimeException | Error e) {
            IOUtils.closeQuietly(scratch);
            IOUtils.closeQuietly(source);
            throw e;
        }
    }

    /** The bytes of another source from one position on, as a source of their own. */
    private static final class FromHeader implements RandomAccessRead {
        private final RandomAccessRead in;
        private final long start;

        FromHeader(RandomAccessRead in, long start) throws IOException {
            this.in = in;
            this.start = start;
            in.seek(start);
        }

        @Override
        public int read() throws IOException {
            return in.read();
        }

        @Override
        public int read(byte[] b) throws IOException {
            return in.read(b);
        }

        @Override
        public int read(byte[] b, int off, int len) throws IOException {
            return in.read(b, off, len);
        }

        @Override
        public long getPosition() throws IOException {
            return in.getPosition() - start;
        }

        @Override
        public void seek(long position) throws IOException {
            if (position < 0) throw new IOException("Invalid position " + position);
            in.seek(start + position);
        }

        @Override
        public long length() throws IOException {
            return in.length() - start;
        }

        @Override
        public boolean isClosed() {
            return in.isClosed();
        }

        @Override
        public int peek() throws IOException {
            return in.peek();
        }

        @Override
        public void rewind(int bytes) throws IOException {
            if (bytes > getPosition()) throw new IOException("Cannot rewind " + bytes + " bytes before the start");
            in.rewind(bytes);
        }

        @Override
        public byte[] readFully(int length) throws IOException {
            return in.readFully(length);
        }

        @Override
        public boolean isEOF() throws IOException {
            return in.isEOF();
        }

        @Override
        public int available() throws IOException {
            return in.available();
        }

        @Override
        public void close() throws IOException {
            in.close();
        }
    }

    /**
     * The document read again from a rebuilt cross-reference table. A file with bytes before its
     * header is rebuilt from the header on, so that the rebuilt table counts from the header as
     * readers expect, whatever base the damaged file used.
     */
    private static PDDocument recover(File f, String path, Exception cause, Preamble pre) throws EngineException {
        String reason = describe(cause);
        if (f.length() <= MAX_RECOVERY_BYTES) {
            try {
                byte[] data = Files.readAllBytes(f.toPath());
                if (pre != null) data = java.util.Arrays.copyOfRange(data, Math.min(pre.length(), data.length), data.length);
                byte[] rebuilt = rebuildXref(data);
                if (rebuilt != null) {
                    PDDocument doc = PDDocument.load(rebuilt, "", null, null, MemoryUsageSetting.setupMainMemoryOnly());
                    if (doc.getDocumentCatalog().getCOSObject().getDictionaryObject(COSName.PAGES) != null) {
                        RECOVERED.put(doc, "the cross-reference data could not be used (" + reason + "); the file was read from its objects");
                        return doc;
                    }
                    doc.close();
                }
            } catch (IOException | RuntimeException | StackOverflowError | LinkageError e) {
                // damaged beyond recovery: answer the first reason
            }
        }
        throw new EngineException("The PDF is damaged and cannot be read: " + path + (reason.isEmpty() ? "" : " (" + reason + ")"));
    }

    /**
     * The file with a new cross-reference table and trailer appended: every "N G obj" the file
     * holds (the last one of each number), the last object that declares /Type /Catalog as the
     * root. Null when no catalog is found.
     */
    static byte[] rebuildXref(byte[] data) {
        String s = new String(data, StandardCharsets.ISO_8859_1);
        java.util.TreeMap<Long, long[]> objects = new java.util.TreeMap<>();
        java.util.regex.Matcher m = OBJ.matcher(s);
        long catalog = -1;
        int catalogGen = 0;
        while (m.find()) {
            long num = Long.parseLong(m.group(1));
            int gen = Integer.parseInt(m.group(2));
            if (num <= 0 || num > 10_000_000) continue;
            objects.put(num, new long[] {m.start(1), gen});
            int end = s.indexOf("endobj", m.end());
            String body = s.substring(m.end(), end < 0 ? Math.min(s.length(), m.end() + 4096) : Math.min(end, m.end() + 65536));
            if (CATALOG.matcher(body).find()) {
                catalog = num;
                catalogGen = gen;
            }
        }
        if (catalog < 0 || objects.isEmpty()) return null;
        long size = objects.lastKey() + 1;
        StringBuilder x = new StringBuilder("\nxref\n0 ").append(size).append("\n0000000000 65535 f\r\n");
        for (long n = 1; n < size; n++) {
            long[] o = objects.get(n);
            if (o == null) x.append("0000000000 65535 f\r\n");
            else x.append(String.format(java.util.Locale.ROOT, "%010d %05d n\r\n", o[0], o[1]));
        }
        long xrefAt = data.length + 1;
        x.append("trailer\n<< /Size ").append(size).append(" /Root ").append(catalog).append(' ').append(catalogGen)
                .append(" R >>\nstartxref\n").append(xrefAt).append("\n%%EOF\n");
        byte[] tail = x.toString().getBytes(StandardCharsets.ISO_8859_1);
        byte[] out = java.util.Arrays.copyOf(data, data.length + tail.length);
        System.arraycopy(tail, 0, out, data.length, tail.length);
        return out;
    }

    private static String describe(Throwable e) {
        String msg = e.getMessage();
        if (e instanceof IOException) return msg == null ? "" : clean(firstLine(msg));
        return e.getClass().getSimpleName() + (msg == null ? "" : ": " + clean(firstLine(msg)));
    }

    /** A text for an error message: control characters (a CR or NUL from a file) become spaces. */
    public static String clean(String s) {
        if (s == null) return "";
        StringBuilder b = new StringBuilder(s.length());
        for (int i = 0; i < s.length(); i++) {
            char c = s.charAt(i);
            b.append(Character.isISOControl(c) ? ' ' : c);
        }
        return b.toString();
    }

    /** Something that writes the whole content of a file. */
    @FunctionalInterface
    public interface Writer {
        void write(OutputStream out) throws IOException;
    }

    /**
     * Writes {@code outputPath} through a temporary file in the same folder,
     * renamed over the target when complete (a link at the target is replaced,
     * not written through). The folder must exist. On any failure nothing is
     * left behind and the target is as it was.
     */
    public static void writeAtomically(String outputPath, Writer writer) throws EngineException {
        File out = checkOutput(outputPath);
        Path tmp = temporaryBeside(out, ".tmp");
        boolean done = false;
        track(tmp);
        try {
            try (OutputStream os = Files.newOutputStream(tmp, java.nio.file.StandardOpenOption.CREATE_NEW, java.nio.file.StandardOpenOption.WRITE)) {
                writer.write(os);
            }
            try {
                Files.move(tmp, out.toPath(), StandardCopyOption.ATOMIC_MOVE, StandardCopyOption.REPLACE_EXISTING);
            } catch (AtomicMoveNotSupportedException e) {
                Files.move(tmp, out.toPath(), StandardCopyOption.REPLACE_EXISTING);
            }
            done = true;
        } catch (IOException e) {
            throw new EngineException("Cannot write " + outputPath + ": " + firstLine(String.valueOf(e.getMessage())));
        } finally {
            if (!done) {
                try {
                    Files.deleteIfExists(tmp);
                } catch (IOException ignored) {
                    // nothing more we can do
                }
            }
            untrack(tmp);
        }
    }

    /**
     * The output file of a request, checked before anything is written: its folder exists, and
     * nothing but a regular file (or a link, which the rename replaces) is in its place. A FIFO
     * or a device at that name is refused, so that a rename never replaces one.
     */
    public static File checkOutput(String outputPath) throws EngineException {
        File out = file(outputPath);
        File dir = out.getParentFile();
        if (dir == null || !dir.isDirectory()) throw new EngineException("Output folder does not exist: " + (dir == null ? outputPath : dir.getPath()));
        Path p = out.toPath();
        if (Files.isDirectory(p, java.nio.file.LinkOption.NOFOLLOW_LINKS)) throw new EngineException("Output path is a folder: " + outputPath);
        if (Files.exists(p, java.nio.file.LinkOption.NOFOLLOW_LINKS) && !Files.isRegularFile(p, java.nio.file.LinkOption.NOFOLLOW_LINKS)
                && !Files.isSymbolicLink(p)) {
            throw new EngineException("Output path exists and is not a regular file: " + outputPath);
        }
        return out;
    }

    /**
     * A fresh temporary name in the output's folder, short whatever the output's name (a name
     * longer than the final one could exceed the file system's limit): ".tarvik-", this engine's
     * process id, "-", 12 hex digits and {@code suffix}. The process id tells the back end's
     * sweep of stale temporary files whether the engine that made one still runs (a killed
     * engine cannot remove its own).
     */
    public static Path temporaryBeside(File out, String suffix) {
        return out.getParentFile().toPath().resolve(".tarvik-" + PROCESS_ID + "-"
                + UUID.randomUUID().toString().replace("-", "").substring(0, 12) + suffix);
    }

    private static final long PROCESS_ID = ProcessHandle.current().pid();

    /** Temporary files being written now, removed by {@link #removeTemporaryFiles} when the engine must stop at once. */
    private static final java.util.Set<Path> TEMPORARY = java.util.concurrent.ConcurrentHashMap.newKeySet();

    public static void track(Path p) {
        TEMPORARY.add(p);
    }

    public static void untrack(Path p) {
        TEMPORARY.remove(p);
    }

    /** Deletes every temporary file still being written (the engine is about to stop). */
    public static void removeTemporaryFiles() {
        for (Path p : TEMPORARY) {
            try {
                Files.deleteIfExists(p);
            } catch (IOException | RuntimeException ignored) {
                // the engine is stopping; nothing more can be done
            }
        }
    }

    /** True when both paths name the same file (also through links), or the same text. */
    public static boolean sameFile(String a, String b) {
        try {
            File fa = file(a), fb = file(b);
            if (fa.getPath().equals(fb.getPath())) return true;
            if (fa.exists() && fb.exists()) return Files.isSameFile(fa.toPath(), fb.toPath());
            return fa.getCanonicalPath().equals(fb.getCanonicalPath());
        } catch (EngineException | IOException e) {
            return false;
        }
    }

    private static String firstLine(String s) {
        int nl = s.indexOf('\n');
        return nl < 0 ? s : s.substring(0, nl);
    }
}
