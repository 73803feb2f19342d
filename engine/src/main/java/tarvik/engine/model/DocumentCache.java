package tarvik.engine.model;

import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.File;
import java.io.IOException;
import java.lang.ref.SoftReference;
import java.nio.ByteBuffer;
import java.nio.channels.FileChannel;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.StandardOpenOption;
import java.nio.file.attribute.BasicFileAttributes;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Deque;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Set;
import java.util.concurrent.TimeUnit;
import java.util.zip.CRC32;
import java.util.zip.CRC32C;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSStream;
import org.apache.pdfbox.pdmodel.PDDocument;
import tarvik.engine.EngineException;
import tarvik.engine.pdf.ContentBudget;
import tarvik.engine.pdf.PdfFiles;
import tarvik.engine.pdf.StructTree;

/**
 * The document one request leaves for the next, so that an edit and the analysis that
 * follows it need not read the file again: one document at most, held softly (the garbage
 * collector drops it before memory runs out), and given to one request at a time.
 *
 * <ul>
 * <li>An analysis keeps the document it read, with what it read of each page ({@link
 *     PageMemo}).</li>
 * <li>An edit whose input is that file, unchanged on disk, changes that document instead of
 *     reading the file again. Only edits whose changes an analysis can follow are given it
 *     ({@link #REUSABLE_EDITS}): they change existing objects and make no new structure
 *     elements or fields (whose ids would come from the numbers the save gives them). Every
 *     later save of the document is an incremental update of the file it was read from, so it
 *     writes again what earlier edits changed; that file must still be as it was.</li>
 * <li>The analysis of the output that edit just wrote, unchanged on disk, reuses the document
 *     and reads again only the pages whose content the edit may have changed (its page
 *     dictionary, content streams, or the forms it draws; a change to anything else a page's
 *     content can use, or to the page tree, and every page is read again). Any other analysis
 *     (another file, or the same one a second time, as a revalidation asks) reads the file.</li>
 * <li>The automatic fix of the file the last analysis read, unchanged, changes that document
 *     and starts from the validation that analysis reported ({@link #READING_EDITS}); it reads
 *     what it wrote to check it, and leaves nothing.</li>
 * <li>Any other request, and any failure, drops the document. Encrypted documents and those
 *     read from a rebuilt cross-reference table are never kept.</li>
 * </ul>
 *
 * A file is recognised by its path, size, modification time, file identity and checksums of
 * all its bytes ({@link FileKey}): a file rewritten in place, keeping its size, time and
 * identity, is told apart however little of it changed, wherever. Every reuse, by an
 * analysis or by an edit, asks the same of the held document ({@link Held#standsFor}), and a
 * document read afresh is kept only when its file was the same after the read as before it.
 */
public final class DocumentCache {
    /** The edits whose output the next analysis may read from the edited document. */
    static final Set<String> REUSABLE_EDITS = Set.of("markArtifact", "changeNodeTag", "reorder", "unwrapTable",
            "updateTables", "updateFigures", "markUntaggedArtifact");
    /**
     * The edits that may change the document an analysis of their input kept (and start from the
     * validation it reported) but never leave it for the next request: they check what they wrote
     * by reading it.
     */
    static final Set<String> READING_EDITS = Set.of("autofix");
    /** Objects the walk of what page content may use visits at most; beyond, every page is read again. */
    private static final int MAX_REACH = 2_000_000;
    /** Bytes read at a time to checksum a file. */
    private static final int CHECKSUM_BUFFER_BYTES = 1 << 20;
    /** A kept document's file is at most this fraction of the heap ({@link #small}). */
    private static final long MAX_HEAP_PER_FILE_BYTE = 48;

    private DocumentCache() {}

    /**
     * A file as it was seen: its path, size, modification time, identity (device and inode) and
     * two checksums of all its bytes (CRC-32C and CRC-32, 64 bits together; both run on the
     * processor's own instructions, so a checksum costs about what reading the file from the
     * page cache costs, a few milliseconds for the 10 MB of a 5,000-page report). Only a file
     * small enough to be kept ({@link #small}) gets a key.
     */
    static final class FileKey {
        final String path;
        final long size;
        final long modified;
        final Object identity;
        final long checksum;

        private FileKey(String path, long size, long modified, Object identity, long checksum) {
            this.path = path;
            this.size = size;
            this.modified = modified;
            this.identity = identity;
            this.checksum = checksum;
        }

        /** The file at {@code f} now; null when it cannot be read, is too large to be kept, or changes while read. */
        static FileKey of(File f) {
            try {
                Path p = f.toPath();
                BasicFileAttributes a = Files.readAttributes(p, BasicFileAttributes.class);
                if (!a.isRegularFile() || !small(a.size())) return null;
                long sum = checksum(p, a.size());
                BasicFileAttributes b = Files.readAttributes(p, BasicFileAttributes.class);
                if (sum == -1 || b.size() != a.size() || !b.lastModifiedTime().equals(a.lastModifiedTime())
                        || !java.util.Objects.equals(a.fileKey(), b.fileKey())) {
                    return null; // changing while looked at
                }
                return new FileKey(f.getAbsolutePath(), a.size(), a.lastModifiedTime().to(TimeUnit.NANOSECONDS),
                        a.fileKey(), sum);
            } catch (IOException | RuntimeException e) {
                return null;
            }
        }

        private static final ThreadLocal<ByteBuffer> BUFFER = ThreadLocal.withInitial(() -> ByteBuffer.allocateDirect(CHECKSUM_BUFFER_BYTES));

        /** CRC-32C and CRC-32 of every byte of {@code p}, one in each half; -1 when it does not hold {@code size} bytes. */
        static long checksum(Path p, long size) throws IOException {
            CRC32C c = new CRC32C();
            CRC32 d = new CRC32();
            ByteBuffer buf = BUFFER.get();
            long read = 0;
            try (FileChannel ch = FileChannel.open(p, StandardOpenOption.READ)) {
                while (read <= size) {
                    buf.clear();
                    int n = ch.read(buf);
                    if (n < 0) break;
                    read += n;
                    buf.flip();
                    c.update(buf);
                    buf.rewind();
                    d.update(buf);
                }
            }
            if (read != size) return -1;
            long sum = c.getValue() << 32 | d.getValue();
            return sum == -1 ? -2 : sum;
        }

        boolean sameAs(FileKey o) {
            return o != null && path.equals(o.path) && size == o.size && modified == o.modified
                    && java.util.Objects.equals(identity, o.identity) && checksum == o.checksum;
        }

        /** The file is still as it was seen. */
        boolean unchanged() {
            return sameAs(of(new File(path)));
        }
    }

    /** The held document and what the next request needs to reuse it. */
    private static final class Held {
        final PDDocument doc;
        /** The file the document was read from: every incremental save of it starts with those bytes. */
        final FileKey base;
        /** The file the document stands for now. */
        final FileKey current;
        /** What the last analysis read of each page; null when none read this document. */
        final List<PageMemo> memos;
        /** The entries the last analysis wrote of each element; null with {@link #memos}. */
        final ElementMemo elements;
        /** The structure tree the last analysis read; null when none did, or the document changed since. */
        final StructTree tree;
        /** Objects changed since the document was read: every save writes them again. */
        final Set<COSBase> sinceRead;
        /** Objects changed since the memos were made. */
        final Set<COSBase> sinceMemos;
        /** {@link #current} is an output an edit of this document wrote, not analysed since. */
        final boolean written;
        /** The profile of {@link #validation}; null with it. */
        final String flavour;
        /** The validation the last analysis of {@link #current} reported; null when it was not analysed as it is. */
        final ObjectNode validation;

        Held(PDDocument doc, FileKey base, FileKey current, List<PageMemo> memos, ElementMemo elements, StructTree tree,
             Set<COSBase> sinceRead, Set<COSBase> sinceMemos, boolean written) {
            this(doc, base, current, memos, elements, tree, sinceRead, sinceMemos, written, null, null);
        }

        Held(PDDocument doc, FileKey base, FileKey current, List<PageMemo> memos, ElementMemo elements, StructTree tree,
             Set<COSBase> sinceRead, Set<COSBase> sinceMemos, boolean written, String flavour, ObjectNode validation) {
            this.doc = doc;
            this.base = base;
            this.current = current;
            this.memos = memos;
            this.elements = memos == null ? null : elements;
            this.tree = tree;
            this.sinceRead = sinceRead;
            this.sinceMemos = sinceMemos;
            this.written = written;
            this.flavour = flavour;
            this.validation = validation;
        }

        /**
         * Whether the document stands for the file seen as {@code key}: that is the file it stands
         * for, unchanged, and the file it was read from (whose bytes every incremental save of it
         * copies) is unchanged too. The one check of every reuse, by an analysis or an edit.
         */
        boolean standsFor(FileKey key) {
            return key != null && key.sameAs(current) && (base.sameAs(key) || base.unchanged());
        }
    }

    private static SoftReference<Held> held;
    /** What the last analysis reused: -1 when it read its file, else how many pages it did not read again. */
    private static volatile int lastReuse = -1;

    /** What the last analysis reused: -1 when it read its file, else how many pages it did not read again (for tests and diagnostics). */
    public static int lastReuse() {
        return lastReuse;
    }

    /** Reading-order blocks and screen-reader items the last analysis took again from the one before; -1 when it had none to take. */
    private static volatile int lastEntriesTaken = -1;

    /** Reading-order blocks and screen-reader items the last analysis took again from the one before; -1 when it had none to take (for tests and diagnostics). */
    public static int lastEntriesTaken() {
        return lastEntriesTaken;
    }

    private static synchronized Held take() {
        Held h = held == null ? null : held.get();
        held = null;
        return h;
    }

    private static synchronized void put(Held h) {
        Held old = held == null ? null : held.get();
        if (old != null && old.doc != h.doc) close(old.doc);
        held = new SoftReference<>(h);
    }

    /** Drops the held document, if any. */
    public static void clear() {
        Held h = take();
        if (h != null) close(h.doc);
    }

    private static void close(PDDocument doc) {
        try {
            doc.close();
        } catch (IOException | RuntimeException ignored) {
            // it was only read
        }
    }

    private static boolean keepable(PDDocument doc) {
        return !doc.isEncrypted() && PdfFiles.recoveryNote(doc) == null;
    }

    /**
     * Whether a document read from a file of {@code bytes} bytes is small enough to be kept: a
     * read document holds about fifteen times its file's size (a 9.6 MB report of 5,000 pages,
     * 150 MB), and what is kept must leave the next request most of the heap even where the
     * collector cannot give back softly held memory as one piece.
     */
    static boolean small(long bytes) {
        return bytes <= Runtime.getRuntime().maxMemory() / MAX_HEAP_PER_FILE_BYTE;
    }

    private static Set<COSBase> identitySet(Set<COSBase> a, Set<COSBase> b) {
        Set<COSBase> s = Collections.newSetFromMap(new IdentityHashMap<>());
        s.addAll(a);
        s.addAll(b);
        return s;
    }

    // ---- analysis

    /** The document of one analysis: reused from the cache, or read. */
    static final class Analysis implements AutoCloseable {
        final PDDocument doc;
        /** Memos of the pages that need not be read again (null entries for those that do); null for none. */
        final List<PageMemo> memos;
        /** The entries the last analysis wrote of each element, when {@link #memos} are given; else null. */
        final ElementMemo elements;
        /** What changed in the document since {@link #memos} and {@link #elements} were made. */
        final Set<COSBase> changed;
        private final Held from;
        private final FileKey key;
        private boolean kept;

        private Analysis(PDDocument doc, List<PageMemo> memos, Held from, FileKey key) {
            this.doc = doc;
            this.memos = memos;
            this.elements = memos == null || from == null ? null : from.elements;
            this.changed = from == null ? Collections.emptySet() : Collections.unmodifiableSet(from.sinceMemos);
            this.from = from;
            this.key = key;
        }

        /** Whether this analysis should make memos of its pages (the document can be kept). */
        boolean keepsMemos() {
            return key != null && small(key.size) && keepable(doc);
        }

        /**
         * Notes how many pages the analysis did not read again ({@link #lastReuse}) and how many
         * entries of the last analysis it took again ({@code entries}, -1 for none to take).
         */
        void replayed(int pages, int entries) {
            lastReuse = from == null ? -1 : pages;
            lastEntriesTaken = entries;
        }

        /**
         * Keeps the document, the memos of this analysis, the entries it wrote of each element
         * ({@code entries}, may be null), the structure tree it read and the
         * validation it reported under {@code flavour} (which is not changed after) for the next request.
         */
        void keep(List<PageMemo> pageMemos, ElementMemo entries, StructTree tree, String flavour, ObjectNode validation) {
            if (!keepsMemos() || pageMemos == null || from == null && !key.unchanged()) return;
            Set<COSBase> none = Collections.newSetFromMap(new IdentityHashMap<>());
            put(new Held(doc, from == null ? key : from.base, key, pageMemos, entries, tree, from == null ? none : from.sinceRead, none,
                    false, flavour, validation));
            kept = true;
        }

        @Override
        public void close() {
            if (!kept) DocumentCache.close(doc);
        }
    }

    /**
     * The document for an analysis of {@code file} ({@code path} as the request gave it): the
     * held one when it stands for the output this engine's last edit wrote there, unchanged;
     * else the file read afresh. The cache is empty afterwards until the analysis keeps its
     * document.
     */
    static Analysis analysis(File file, String path) throws EngineException {
        Held h = take();
        FileKey key = FileKey.of(file);
        if (h != null) {
            if (h.written && h.standsFor(key)) {
                ContentBudget.renew(h.doc);
                return new Analysis(h.doc, usableMemos(h), h, key);
            }
            close(h.doc);
        }
        return new Analysis(PdfFiles.open(path), null, null, key);
    }

    // ---- edits

    /** The document of one edit: reused from the cache, or read. */
    public static final class Lease {
        private final String method;
        private final Held from;
        private final FileKey key;
        private PDDocument doc;
        private boolean treeGiven;

        private Lease(String method, Held from, FileKey key) {
            this.method = method;
            this.from = from;
            this.key = key;
        }

        /** A lease of nothing: for a document its caller read itself, which is never kept. */
        public static Lease none() {
            return new Lease("", null, null);
        }

        /** The document to edit: the held one, else {@code inputPath} read afresh. */
        public PDDocument document(String inputPath) throws EngineException {
            if (doc == null) doc = from != null ? from.doc : PdfFiles.open(inputPath);
            return doc;
        }

        /**
         * The structure tree of the document as the last analysis read it, when nothing changed
         * since (the document is read here for the first time since); else null. Given once: the
         * edit changes the document after.
         */
        public StructTree structTree() {
            StructTree t = treeGiven || from == null ? null : from.tree;
            treeGiven = true;
            return t;
        }

        /**
         * The validation the last analysis reported of the input under {@code flavour}, when the
         * document is the one it read and analysed as it is (unchanged since); else null.
         */
        public ObjectNode validation(String flavour) {
            return from == null || from.written || from.validation == null || !flavour.equals(from.flavour) ? null : from.validation;
        }

        /** What earlier edits of this document changed: an incremental save must write it again. */
        public Set<COSBase> earlierChanges() {
            return from == null ? Collections.emptySet() : Collections.unmodifiableSet(from.sinceRead);
        }

        /**
         * After the edit wrote {@code outputPath}, having changed {@code changed}: keeps the document
         * for the analysis of that output when the edit is one an analysis can follow;
         * {@code exact} false (the save wrote something the document does not hold as it is)
         * refuses. True when the document was kept (the edit must not close it).
         */
        public boolean keep(String outputPath, Set<COSBase> changed, boolean exact) {
            if (doc == null || key == null || !exact || !REUSABLE_EDITS.contains(method) || !keepable(doc)) return false;
            if (from == null && !key.unchanged()) return false; // the input changed while it was read
            FileKey out = FileKey.of(new File(outputPath).getAbsoluteFile());
            if (out == null || !small(out.size)) return false;
            Set<COSBase> none = Collections.emptySet();
            put(new Held(doc, from == null ? key : from.base, out, from == null ? null : from.memos,
                    from == null ? null : from.elements, null,
                    identitySet(from == null ? none : from.sinceRead, changed),
                    identitySet(from == null ? none : from.sinceMemos, changed), true));
            return true;
        }
    }

    /**
     * The document for an edit by {@code method} of {@code inputPath}: the held one when that
     * method is one an analysis can follow and the document stands for that file, unchanged on
     * disk (and the file it was read from is unchanged too); else a lease that reads the file.
     * The cache is empty afterwards until the edit keeps its document.
     */
    public static Lease forEdit(String inputPath, String method) {
        Held h = take();
        File in = new File(inputPath).getAbsoluteFile();
        FileKey key = FileKey.of(in);
        if (h != null) {
            boolean usable = REUSABLE_EDITS.contains(method) || READING_EDITS.contains(method) && !h.written && h.validation != null;
            if (usable && h.standsFor(key)) {
                ContentBudget.renew(h.doc);
                return new Lease(method, h, key);
            }
            close(h.doc);
        }
        return new Lease(method, null, key);
    }

    /**
     * Whether a save of {@code written} gives the document's own objects no new numbers that an
     * analysis would see. The save writes a dictionary held directly (not by reference) inside a
     * written object as a new object with a number of its own; a structure element, annotation
     * or form field written so gets its id from that number in the file (s{n}, fld{n}) but not in
     * the document kept in memory, which still holds it directly. New objects of other kinds (a
     * ParentTree leaf, an attribute dictionary) are numbered without anything an analysis reports.
     */
    public static boolean numbersNothingNew(Set<COSDictionary> written) {
        Deque<COSBase> work = new ArrayDeque<>();
        Set<COSBase> seen = identity();
        for (COSDictionary d : written) {
            seen.add(d);
            work.addAll(d.getValues());
        }
        while (!work.isEmpty()) {
            COSBase b = work.pop();
            if (b instanceof COSObject || !seen.add(b)) continue;
            if (b instanceof COSDictionary) {
                COSDictionary d = (COSDictionary) b;
                if (d.getDictionaryObject(COSName.S) instanceof COSName || d.containsKey(COSName.SUBTYPE)
                        || d.containsKey(COSName.FT) || d.containsKey(COSName.T)) {
                    return false;
                }
                work.addAll(d.getValues());
            } else if (b instanceof COSArray) {
                for (COSBase v : (COSArray) b) work.push(v);
            }
        }
        return true;
    }

    // ---- which pages an edit left as they were

    /**
     * The memos of {@code h} that still stand for their pages after the changes since they
     * were made: null entries for the pages whose own dictionary (or what it holds directly),
     * content streams or drawn forms changed; null altogether when a change touches the page
     * tree or anything else the content of a page can use (resources, fonts, images, …).
     */
    private static List<PageMemo> usableMemos(Held h) {
        if (h.memos == null) return null;
        Set<COSBase> changed = h.sinceMemos;
        if (changed.isEmpty()) return h.memos;
        Set<COSBase> forms = identity();
        List<COSBase> roots = new ArrayList<>();
        for (PageMemo m : h.memos) {
            if (m == null) continue;
            forms.addAll(m.tape.forms());
            if (m.resources != null) roots.add(m.resources);
        }
        Set<COSBase> used = reach(roots);
        if (used == null) return null;
        Set<COSBase> tree = identity();
        for (PageMemo m : h.memos) {
            if (m == null) continue;
            for (COSDictionary p = parentOf(m.page); p != null && !tree.contains(p); p = parentOf(p)) directly(p, tree);
        }
        for (COSBase c : changed) {
            if (tree.contains(c) || used.contains(c) && !forms.contains(c)) return null;
        }
        List<PageMemo> out = new ArrayList<>(h.memos);
        for (int i = 0; i < out.size(); i++) {
            PageMemo m = out.get(i);
            if (m == null) continue;
            Set<COSBase> own = identity();
            directly(m.page, own);
            own.addAll(m.contents);
            own.addAll(m.tape.forms());
            for (COSBase c : changed) {
                if (own.contains(c)) {
                    out.set(i, null);
                    break;
                }
            }
        }
        return out;
    }

    private static Set<COSBase> identity() {
        return Collections.newSetFromMap(new IdentityHashMap<>());
    }

    private static COSDictionary parentOf(COSDictionary node) {
        COSBase p = node.getDictionaryObject(COSName.PARENT);
        return p instanceof COSDictionary ? (COSDictionary) p : null;
    }

    /**
     * A dictionary, what it holds directly (not through references), and the boxes it names
     * through a reference (which a scan reads for the page's clip).
     */
    private static void directly(COSDictionary d, Set<COSBase> out) {
        Deque<COSBase> work = new ArrayDeque<>();
        work.push(d);
        while (!work.isEmpty() && out.size() < MAX_REACH) {
            COSBase b = work.pop();
            if (!out.add(b)) continue;
            if (b instanceof COSDictionary) {
                for (COSBase v : ((COSDictionary) b).getValues()) if (!(v instanceof COSObject)) work.push(v);
            } else if (b instanceof COSArray) {
                for (COSBase v : (COSArray) b) if (!(v instanceof COSObject)) work.push(v);
            }
        }
        for (COSName box : new COSName[] {COSName.MEDIA_BOX, COSName.CROP_BOX}) {
            COSBase v = d.getItem(box);
            if (v instanceof COSObject && ((COSObject) v).getObject() != null) out.add(((COSObject) v).getObject());
        }
    }

    /** Every object reachable from {@code roots}; null when there are more than {@link #MAX_REACH}. */
    private static Set<COSBase> reach(List<COSBase> roots) {
        Set<COSBase> seen = identity();
        Deque<COSBase> work = new ArrayDeque<>(roots);
        while (!work.isEmpty()) {
            COSBase b = work.pop();
            if (b instanceof COSObject) b = ((COSObject) b).getObject();
            if (b == null || !seen.add(b)) continue;
            if (seen.size() > MAX_REACH) return null;
            if (b instanceof COSDictionary) {
                work.addAll(((COSDictionary) b).getValues());
            } else if (b instanceof COSArray) {
                for (COSBase v : (COSArray) b) work.push(v);
            }
        }
        return seen;
    }
}
