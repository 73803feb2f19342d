package tarvik.engine.model;

import com.fasterxml.jackson.core.JsonGenerator;
import com.fasterxml.jackson.core.SerializableString;
import com.fasterxml.jackson.databind.JsonNode;
import com.fasterxml.jackson.databind.util.RawValue;
import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.OutputStream;
import java.io.UncheckedIOException;
import java.nio.ByteBuffer;
import java.nio.charset.StandardCharsets;
import java.util.ArrayDeque;
import java.util.Collections;
import java.util.Deque;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import java.util.Set;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSStream;
import tarvik.engine.Json;
import tarvik.engine.pdf.StructTree;
import tarvik.engine.pdf.StructTree.Node;

/**
 * The reading-order blocks and screen-reader items of one analysis, per element, as written
 * into its reply: kept with the document ({@link DocumentCache}) so that the analysis after an
 * edit writes again, byte for byte, the entries of the elements the edit could not have changed
 * instead of working them out and serialising them again.
 *
 * <p>An entry is worked out from the element's subtree alone: its dictionaries, the marked
 * content it owns and the paintings of that content, and what it names through the RoleMap
 * and the ClassMap. It is taken again only when none of that can differ ({@link #clean}):
 * no object of the subtree changed since it was made, every page its content lies on was not
 * read again, it holds no object references (annotations and fields, which other requests
 * change) and no content of forms, and the RoleMap and ClassMap are the same, unchanged. What
 * an entry takes from outside its subtree (its id, its parent's id and tag, its own tags, its
 * nesting depth) is compared; what depends on the entries before it (a heading's level against
 * the previous one) is worked out again.
 */
final class ElementMemo {
    /** Objects an element's own dictionary reaches at most before it is taken as changed. */
    private static final int MAX_OWN_OBJECTS = 512;

    /** A reading-order block as written, and what it was worked out from. */
    static final class Block {
        final String id, parentId, parentTag, tag, mappedTag;
        final int page;
        final String preview;
        final boolean blank;
        final double[] box;
        final List<String> warnings;
        final byte[] json;

        Block(Node n, int page, String preview, boolean blank, double[] box, List<String> warnings, byte[] json) {
            this.id = n.id;
            this.parentId = n.parentId();
            this.parentTag = n.parentTag();
            this.tag = n.tag;
            this.mappedTag = n.mappedTag;
            this.page = page;
            this.preview = preview;
            this.blank = blank;
            this.box = box;
            this.warnings = warnings;
            this.json = json;
        }

        boolean sameKeys(Node n) {
            return id.equals(n.id) && parentId.equals(n.parentId()) && parentTag.equals(n.parentTag()) && tag.equals(n.tag)
                    && mappedTag.equals(n.mappedTag);
        }
    }

    /** A screen-reader item as written (null for an element that is not read out), and whether it replaces its subtree. */
    static final class Item {
        final String id, tag, mappedTag;
        final int depth;
        final byte[] json;
        final boolean replaces;

        Item(Node n, int depth, byte[] json, boolean replaces) {
            this.id = n.id;
            this.tag = n.tag;
            this.mappedTag = n.mappedTag;
            this.depth = depth;
            this.json = json;
            this.replaces = replaces;
        }

        boolean sameKeys(Node n, int depth) {
            return this.depth == depth && id.equals(n.id) && tag.equals(n.tag) && mappedTag.equals(n.mappedTag);
        }
    }

    private static final COSName CLASS_MAP = COSName.getPDFName("ClassMap"), OBJ = COSName.getPDFName("Obj"),
            STM = COSName.getPDFName("Stm");

    /** The entries by the element's serial in the tree they were made of, while they are made. */
    private final Block[] blockBySerial;
    private final Item[] itemBySerial;
    /** The tree the entries are made of, until they are all made. */
    private StructTree made;
    /** The entries by element, for the next analysis: filled once this one is done ({@link #done}). */
    private Map<COSDictionary, Integer> serialOf;
    private final COSDictionary root;
    private final COSBase roleMap, classMap;

    ElementMemo(StructTree tree) {
        this.made = tree;
        this.blockBySerial = new Block[tree.all.size()];
        this.itemBySerial = new Item[tree.all.size()];
        this.root = tree.root;
        this.roleMap = tree.root == null ? null : tree.root.getDictionaryObject(COSName.ROLE_MAP);
        this.classMap = tree.root == null ? null : tree.root.getDictionaryObject(CLASS_MAP);
    }

    void put(Node n, Block b) {
        blockBySerial[n.serial] = b;
    }

    void put(Node n, Item i) {
        itemBySerial[n.serial] = i;
    }

    /** The entries are all made: they are found by element from now on. */
    void done() {
        Map<COSDictionary, Integer> m = new IdentityHashMap<>(made.all.size());
        for (Node n : made.all) m.put(n.dict, n.serial);
        serialOf = m;
        made = null;
    }

    /** The entries of an earlier analysis that {@code tree} may take again, with the elements they may be taken for. */
    static final class Reuse {
        private final ElementMemo memo;
        /** By the serial of an element of the new tree: the serial its dictionary had where the memo was made, -1 when none or not clean. */
        private final int[] earlier;
        /** Entries taken so far. */
        int taken;

        private Reuse(ElementMemo memo, int[] earlier) {
            this.memo = memo;
            this.earlier = earlier;
        }

        Block block(Node n) {
            int e = earlier[n.serial];
            Block b = e < 0 ? null : memo.blockBySerial[e];
            return b != null && b.sameKeys(n) ? b : null;
        }

        /** Notes that an entry was taken again. */
        void took() {
            taken++;
        }

        Item item(Node n, int depth) {
            int e = earlier[n.serial];
            Item i = e < 0 ? null : memo.itemBySerial[e];
            return i != null && i.sameKeys(n, depth) ? i : null;
        }
    }

    /**
     * What {@code tree} (read from the document this memo was made of, after {@code changed}
     * changed in it) may take again of this memo; null when nothing. {@code read} holds the pages
     * (0-based) whose content was read again rather than replayed, of {@code pages}.
     */
    Reuse reuse(StructTree tree, Set<COSBase> changed, java.util.BitSet read, int pages) {
        if (serialOf == null || tree.root == null || tree.root != root || tree.truncated) return null;
        COSBase rm = tree.root.getDictionaryObject(COSName.ROLE_MAP), cm = tree.root.getDictionaryObject(CLASS_MAP);
        if (rm != roleMap || cm != classMap || reaches(rm, changed) || reaches(cm, changed)) return null;
        boolean[] clean = new boolean[tree.all.size()];
        int[] earlier = new int[tree.all.size()];
        Deque<COSBase> work = new ArrayDeque<>();
        // children come after their parent in document order: the subtrees are settled from the last element back
        for (int i = tree.all.size() - 1; i >= 0; i--) {
            Node n = tree.all.get(i);
            Integer was = serialOf.get(n.dict);
            earlier[n.serial] = -1;
            boolean ok = was != null && !touched(n.dict, changed, work);
            for (StructTree.Kid k : n.kids) {
                if (!ok) break;
                if (k instanceof StructTree.McKid) {
                    StructTree.McKid m = (StructTree.McKid) k;
                    ok = m.stream == null && m.page >= 1 && m.page <= pages && !read.get(m.page - 1);
                } else if (k instanceof StructTree.ObjKid) {
                    ok = false;
                } else if (k instanceof Node) {
                    ok = ((Node) k).serial < clean.length && clean[((Node) k).serial];
                }
            }
            clean[n.serial] = ok;
            if (ok) earlier[n.serial] = was;
        }
        return new Reuse(this, earlier);
    }

    private static boolean reaches(COSBase start, Set<COSBase> changed) {
        if (start == null) return false;
        Set<COSBase> seen = Collections.newSetFromMap(new IdentityHashMap<>());
        Deque<COSBase> work = new ArrayDeque<>();
        work.push(start);
        while (!work.isEmpty()) {
            COSBase b = work.pop();
            if (b instanceof COSObject) b = ((COSObject) b).getObject();
            if (b == null || !seen.add(b)) continue;
            if (changed.contains(b) || seen.size() > StructTree.MAX_KIDS) return true;
            if (b instanceof COSDictionary) work.addAll(((COSDictionary) b).getValues());
            else if (b instanceof COSArray) for (COSBase v : (COSArray) b) work.push(v);
        }
        return false;
    }

    /**
     * Whether an object an element's entry is worked out from changed: its dictionary and what
     * it holds, directly or through references (its kid arrays, marked-content references,
     * attributes, classes), up to the next element, the page, the annotation or the stream
     * it names (which are judged on their own).
     */
    private static boolean touched(COSDictionary elem, Set<COSBase> changed, Deque<COSBase> work) {
        work.clear();
        work.push(elem);
        int visits = 0;
        while (!work.isEmpty()) {
            COSBase b = work.pop();
            if (changed.contains(b) || ++visits > MAX_OWN_OBJECTS) return true;
            if (b instanceof COSDictionary) {
                for (Map.Entry<COSName, COSBase> e : ((COSDictionary) b).entrySet()) {
                    COSName key = e.getKey();
                    if (key.equals(COSName.P) || key.equals(COSName.PG) || key.equals(OBJ) || key.equals(STM)) {
                        continue;
                    }
                    push(e.getValue(), work);
                }
            } else if (b instanceof COSArray) {
                for (COSBase v : (COSArray) b) push(v, work);
            }
        }
        return false;
    }

    private static void push(COSBase v, Deque<COSBase> work) {
        if (v instanceof COSObject) v = ((COSObject) v).getObject();
        if (v instanceof COSStream) return;
        if (v instanceof COSDictionary && ((COSDictionary) v).getDictionaryObject(COSName.S) instanceof COSName) return; // an element
        if (v instanceof COSDictionary || v instanceof COSArray) work.push(v);
    }

    // ---- entries as bytes

    /**
     * Writes entries one at a time as the reply's writer would write them inside it, each to
     * bytes of its own, which the reply then holds as they are ({@link #raw}).
     */
    static final class Writer {
        private final ByteArrayOutputStream buf = new ByteArrayOutputStream(1024);
        private final JsonGenerator gen;

        Writer() {
            try {
                gen = Json.MAPPER.getFactory().createGenerator((OutputStream) buf);
            } catch (IOException e) {
                throw new UncheckedIOException(e);
            }
            gen.setRootValueSeparator(null);
        }

        byte[] bytes(JsonNode entry) {
            try {
                Json.MAPPER.writeTree(gen, entry);
                gen.flush();
            } catch (IOException e) {
                throw new UncheckedIOException(e); // cannot happen: the buffer is in memory
            }
            byte[] out = buf.toByteArray();
            buf.reset();
            return out;
        }
    }

    /** A value of the reply written as these bytes, which hold one JSON value. */
    static RawValue raw(byte[] json) {
        return new RawValue(new RawJson(json));
    }

    /** UTF-8 bytes of JSON, written unchanged. */
    private static final class RawJson implements SerializableString {
        private final byte[] b;

        RawJson(byte[] b) {
            this.b = b;
        }

        @Override
        public String getValue() {
            return new String(b, StandardCharsets.UTF_8);
        }

        @Override
        public int charLength() {
            return getValue().length();
        }

        @Override
        public char[] asQuotedChars() {
            throw new UnsupportedOperationException("raw JSON is never quoted");
        }

        @Override
        public byte[] asUnquotedUTF8() {
            return b;
        }

        @Override
        public byte[] asQuotedUTF8() {
            throw new UnsupportedOperationException("raw JSON is never quoted");
        }

        @Override
        public int appendQuotedUTF8(byte[] buffer, int offset) {
            throw new UnsupportedOperationException("raw JSON is never quoted");
        }

        @Override
        public int appendQuoted(char[] buffer, int offset) {
            throw new UnsupportedOperationException("raw JSON is never quoted");
        }

        @Override
        public int appendUnquotedUTF8(byte[] buffer, int offset) {
            if (offset + b.length > buffer.length) return -1;
            System.arraycopy(b, 0, buffer, offset, b.length);
            return b.length;
        }

        @Override
        public int appendUnquoted(char[] buffer, int offset) {
            char[] c = getValue().toCharArray();
            if (offset + c.length > buffer.length) return -1;
            System.arraycopy(c, 0, buffer, offset, c.length);
            return c.length;
        }

        @Override
        public int writeQuotedUTF8(OutputStream out) {
            throw new UnsupportedOperationException("raw JSON is never quoted");
        }

        @Override
        public int writeUnquotedUTF8(OutputStream out) throws IOException {
            out.write(b);
            return b.length;
        }

        @Override
        public int putQuotedUTF8(ByteBuffer buffer) {
            throw new UnsupportedOperationException("raw JSON is never quoted");
        }

        @Override
        public int putUnquotedUTF8(ByteBuffer buffer) {
            if (buffer.remaining() < b.length) return -1;
            buffer.put(b);
            return b.length;
        }
    }
}
