package tarvik.engine.edit;

import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.node.ObjectNode;
import java.io.File;
import java.io.IOException;
import java.nio.file.Files;
import java.util.ArrayDeque;
import java.util.ArrayList;
import java.util.Collections;
import java.util.Deque;
import java.util.HashSet;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import java.util.function.Supplier;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.pdmodel.PDDocument;
import tarvik.engine.EngineException;
import tarvik.engine.Json;
import tarvik.engine.model.DocumentCache;
import tarvik.engine.pdf.PdfFiles;
import tarvik.engine.pdf.PdfSave;

/**
 * One editing request's document: opened from "inputPath", changed in memory,
 * written to "outputPath" as an incremental update (or whole, when the file can take
 * no update: {@link PdfSave#canAppend}).
 *
 * <p>Every change goes through {@link #changed}: the object that was modified
 * (a dictionary, a stream or an array, direct or indirect). When saving, each
 * changed object is traced to the indirect object that holds it, and exactly
 * those indirect objects (plus every new object they reference) are appended
 * to the file. Existing objects keep their numbers, so ids stay valid. An
 * array that is itself an indirect object cannot be rewritten on its own; its
 * referrers get a direct copy instead.
 *
 * <p>The document may be the one the previous request left ({@link DocumentCache}): then
 * it already holds earlier edits, which each save writes again (its bytes start with the
 * file it was read from), and after the save it is left for the analysis of the output.
 */
public final class EditDocument implements AutoCloseable {
    private static final int MAX_GRAPH_OBJECTS = 5_000_000;

    public final String inputPath;
    public final String outputPath;
    public final PDDocument doc;
    private final Set<COSBase> changed = Collections.newSetFromMap(new IdentityHashMap<>());
    private final DocumentCache.Lease lease;
    /** The document went to the cache with the output: it must stay open. */
    private boolean kept;
    /** A save gave the referrers of an indirect array direct copies of it, which the document does not hold as such. */
    private boolean inlinedArrays;
    /** The objects the last incremental save wrote; null when it copied the input. */
    private Set<COSDictionary> written;
    /** The last save wrote the whole file, its objects numbered anew. */
    private boolean renumbered;

    /** A document its caller read, edited and saved without the cache. */
    private EditDocument(String inputPath, String outputPath, PDDocument doc) {
        this(inputPath, outputPath, doc, DocumentCache.Lease.none());
    }

    private EditDocument(String inputPath, String outputPath, PDDocument doc, DocumentCache.Lease lease) {
        this.inputPath = inputPath;
        this.outputPath = outputPath;
        this.doc = doc;
        this.lease = lease;
    }

    /**
     * Reads "inputPath"/"outputPath", refuses a shared path, opens the input. Encrypted input is
     * refused unless {@code allowEncrypted} (the automatic fix, which copies it unchanged); a file
     * whose owner forbids changes is refused in every case: nothing that would change it, not even
     * an "unchanged" fixed copy, is made of it.
     */
    public static EditDocument open(JsonNode params, String method, boolean allowEncrypted) throws EngineException {
        String in = Json.text(params, "inputPath");
        String out = Json.text(params, "outputPath");
        checkPaths(in, out);
        DocumentCache.Lease lease = DocumentCache.forEdit(in, method);
        PDDocument doc = lease.document(in);
        if (doc.isEncrypted() && !(allowEncrypted && doc.getCurrentAccessPermission().canModify())) {
            String why = whyUnchangeable(doc);
            closeQuietly(doc);
            throw new EngineException(why + ", so it cannot be edited: " + in);
        }
        return new EditDocument(in, out, doc, lease);
    }

    /**
     * Why an encrypted document is never changed here, in words for the person who opened it:
     * its owner has forbidden changes (the permissions its empty user password opens it with), or,
     * where changes are allowed, a change would still mean writing the file without its encryption.
     */
    public static String whyUnchangeable(PDDocument doc) {
        return doc.getCurrentAccessPermission().canModify()
                ? "The PDF is encrypted, and Tarvik does not remove its encryption"
                : "The PDF's owner has protected it against changes, and Tarvik does not remove that protection";
    }

    static void checkPaths(String in, String out) throws EngineException {
        if (out.isEmpty()) throw new EngineException("No output path was given");
        if (PdfFiles.sameFile(in, out)) throw new EngineException("The output path must differ from the input path: " + out);
        PdfFiles.checkOutput(out);
    }

    /** The document's structure tree as it is before any change of this request (an empty tree when it has none). */
    public tarvik.engine.pdf.StructTree structTree() {
        tarvik.engine.pdf.StructTree t = hasChanges() ? null : lease.structTree();
        return t != null ? t : tarvik.engine.pdf.StructTree.read(doc);
    }

    /**
     * The validation under {@code flavour} an analysis reported of the input, when this request's
     * document is the one that analysis read and nothing changed it since; else null.
     */
    ObjectNode analysedValidation(String flavour) {
        return hasChanges() ? null : lease.validation(flavour);
    }

    /** Records that {@code obj} was modified (or is new and hangs from a modified object). */
    public void changed(COSBase obj) {
        if (obj instanceof COSObject) obj = ((COSObject) obj).getObject();
        if (obj != null) changed.add(obj);
    }

    /**
     * The entry {@code key} of {@code holder} when it is a {@code type}; else
     * a fresh one put in its place, with the holder recorded as changed.
     */
    public <T extends COSBase> T entry(COSDictionary holder, COSName key, Class<T> type, Supplier<T> fresh) {
        COSBase v = holder.getDictionaryObject(key);
        if (type.isInstance(v)) return type.cast(v);
        T made = fresh.get();
        holder.setItem(key, made);
        changed(holder);
        return made;
    }

    private List<org.apache.pdfbox.pdmodel.PDPage> pages;
    private Map<COSBase, Integer> contentUses;

    /** The pages in order, read once per request. */
    List<org.apache.pdfbox.pdmodel.PDPage> pages() {
        if (pages == null) pages = tarvik.engine.pdf.Pages.list(doc);
        return pages;
    }

    /** How many pages use {@code stream} as (part of) their content, counted once per request. */
    int pagesUsing(COSBase stream) {
        if (contentUses == null) {
            contentUses = new IdentityHashMap<>();
            for (org.apache.pdfbox.pdmodel.PDPage p : pages()) {
                COSBase c = p.getCOSObject().getDictionaryObject(COSName.CONTENTS);
                if (c instanceof COSArray) {
                    COSArray a = (COSArray) c;
                    for (int i = 0; i < a.size(); i++) contentUses.merge(a.getObject(i), 1, Integer::sum);
                } else if (c != null) {
                    contentUses.merge(c, 1, Integer::sum);
                }
            }
        }
        return contentUses.getOrDefault(stream, 0);
    }

    /** The operators of a content stream, taken from the document's content budget; refused when it runs out. */
    List<ContentTokens.Op> parseContent(byte[] data) throws EngineException {
        List<ContentTokens.Op> ops = ContentTokens.parse(data);
        tarvik.engine.pdf.ContentBudget budget = tarvik.engine.pdf.ContentBudget.of(doc);
        if (!budget.take(ops.size())) throw new EngineException("The document's content is too large to be changed safely: " + budget.reason());
        return ops;
    }

    boolean hasChanges() {
        return !changed.isEmpty();
    }

    /**
     * Writes the output: an incremental update with the changes, or a byte copy of the input when
     * nothing changed; then leaves the document for the analysis of the output when it can be.
     */
    void save() throws EngineException {
        saveTo(outputPath);
        kept = lease.keep(outputPath, changed, !inlinedArrays && !renumbered && (written == null || DocumentCache.numbersNothingNew(written)));
    }

    /**
     * As {@link #save}, at another path. A file that cannot take an update (bytes before its
     * header and offsets whose base cannot be told) is written whole instead.
     */
    public void saveTo(String path) throws EngineException {
        if (changed.isEmpty()) {
            copyInput(inputPath, path);
            return;
        }
        if (!PdfSave.canAppend(doc)) {
            renumbered = true;
            saveWhole(path);
            return;
        }
        Set<COSDictionary> toWrite = objectsToWrite();
        written = toWrite;
        PdfFiles.writeAtomically(path, os -> PdfSave.incremental(doc, toWrite, os));
    }

    /** Writes the whole document as a new file at {@code path} (objects renumbered). */
    void saveWhole(String path) throws EngineException {
        PdfFiles.writeAtomically(path, os -> PdfSave.whole(doc, os));
    }

    /** Writes an exact copy of the input's bytes at the output. */
    static void copyInput(String inputPath, String outputPath) throws EngineException {
        File f = PdfFiles.file(inputPath);
        PdfFiles.writeAtomically(outputPath, os -> Files.copy(f.toPath(), os));
    }

    @Override
    public void close() {
        if (!kept) closeQuietly(doc);
    }

    static void closeQuietly(PDDocument d) {
        try {
            d.close();
        } catch (IOException | RuntimeException ignored) {
            // the file was only read
        }
    }

    // ---- locating the indirect holders of changed objects ----

    /** Where an object was reached from: the container and the slot (a key or an index). */
    private static final class Ref {
        final COSBase container;
        final COSName key;
        final int index;

        Ref(COSBase container, COSName key, int index) {
            this.container = container;
            this.key = key;
            this.index = index;
        }
    }

    private Set<COSDictionary> objectsToWrite() throws EngineException {
        // Walk the whole object graph from the trailer once, noting for every direct object its
        // container and for every indirect array its referrers (the only indirect objects whose
        // referrers are needed). The maps are sized for the document's objects from the start.
        int expected = (int) Math.min(MAX_GRAPH_OBJECTS, Math.max(1024L, doc.getDocument().getXrefTable().size() * 2L));
        Map<COSBase, COSBase> directParent = new IdentityHashMap<>(expected);
        Map<COSBase, List<Ref>> arrayRefs = new IdentityHashMap<>();
        Set<COSBase> indirect = Collections.newSetFromMap(new IdentityHashMap<>(expected / 2));
        Set<COSBase> seen = Collections.newSetFromMap(new IdentityHashMap<>(expected));
        COSDictionary trailer = doc.getDocument().getTrailer();
        Deque<COSBase> work = new ArrayDeque<>();
        // Objects the trailer names (catalog, Info) are written as objects of their own.
        for (Map.Entry<COSName, COSBase> e : trailer.entrySet()) {
            COSBase v = deref(e.getValue());
            if (v instanceof COSDictionary) {
                indirect.add(v);
                if (seen.add(v)) work.add(v);
            }
        }
        int count = 0;
        while (!work.isEmpty()) {
            if (++count > MAX_GRAPH_OBJECTS) throw new EngineException("The document has too many objects to be edited safely");
            COSBase c = work.pop();
            if (c instanceof COSDictionary) {
                for (Map.Entry<COSName, COSBase> e : ((COSDictionary) c).entrySet()) {
                    visitChild(c, e.getKey(), -1, e.getValue(), directParent, arrayRefs, indirect, seen, work);
                }
            } else if (c instanceof COSArray) {
                COSArray a = (COSArray) c;
                for (int i = 0; i < a.size(); i++) {
                    visitChild(c, null, i, a.get(i), directParent, arrayRefs, indirect, seen, work);
                }
            }
        }
        Set<COSDictionary> out = Collections.newSetFromMap(new IdentityHashMap<>());
        Deque<COSBase> pending = new ArrayDeque<>(changed);
        pending.addAll(lease.earlierChanges());
        Set<COSBase> done = Collections.newSetFromMap(new IdentityHashMap<>());
        while (!pending.isEmpty()) {
            COSBase obj = pending.pop();
            if (!done.add(obj)) continue;
            // climb to the nearest indirect object
            COSBase holder = obj;
            int guard = 0;
            while (!indirect.contains(holder) && directParent.containsKey(holder) && guard++ < 100_000) {
                holder = directParent.get(holder);
            }
            if (!indirect.contains(holder)) continue; // not reachable: nothing refers to it any more
            if (holder instanceof COSDictionary) {
                out.add((COSDictionary) holder);
            } else if (holder instanceof COSArray) {
                // An indirect array: give each referrer a direct copy of it.
                inlinedArrays = true;
                for (Ref r : arrayRefs.getOrDefault(holder, Collections.emptyList())) {
                    if (r.key != null) ((COSDictionary) r.container).setItem(r.key, holder);
                    else ((COSArray) r.container).set(r.index, holder);
                    pending.add(r.container);
                }
            }
        }
        return new HashSet<>(out);
    }

    private static void visitChild(COSBase container, COSName key, int index, COSBase value,
                                   Map<COSBase, COSBase> directParent, Map<COSBase, List<Ref>> arrayRefs,
                                   Set<COSBase> indirect, Set<COSBase> seen, Deque<COSBase> work) {
        if (value == null) return;
        if (value instanceof COSObject) {
            COSBase target = ((COSObject) value).getObject();
            if (target instanceof COSArray) {
                arrayRefs.computeIfAbsent(target, x -> new ArrayList<>()).add(new Ref(container, key, index));
            } else if (!(target instanceof COSDictionary)) {
                return;
            }
            indirect.add(target);
            if (seen.add(target)) work.add(target);
        } else if (value instanceof COSDictionary || value instanceof COSArray) {
            // A direct object: belongs to its container (first one found).
            if (!indirect.contains(value)) directParent.putIfAbsent(value, container);
            if (seen.add(value)) work.add(value);
        }
    }

    static COSBase deref(COSBase b) {
        return b instanceof COSObject ? ((COSObject) b).getObject() : b;
    }
}
