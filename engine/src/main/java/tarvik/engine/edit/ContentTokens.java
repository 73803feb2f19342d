package tarvik.engine.edit;

import java.io.IOException;
import java.lang.reflect.Field;
import java.lang.reflect.Method;
import java.util.ArrayList;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;
import org.apache.pdfbox.contentstream.operator.Operator;
import org.apache.pdfbox.cos.COSArray;
import org.apache.pdfbox.cos.COSBase;
import org.apache.pdfbox.cos.COSBoolean;
import org.apache.pdfbox.cos.COSDictionary;
import org.apache.pdfbox.cos.COSName;
import org.apache.pdfbox.cos.COSNumber;
import org.apache.pdfbox.cos.COSObject;
import org.apache.pdfbox.cos.COSString;
import org.apache.pdfbox.pdfparser.BaseParser;
import org.apache.pdfbox.pdfparser.PDFStreamParser;
import tarvik.engine.EngineException;

/**
 * The operations of a content stream as PDFBox's {@code PDFStreamParser}
 * reads them (so operation i here is operation i of PDFBox's content stream
 * engines), each with the byte range it occupies. A rewrite copies every byte
 * it does not mean to change and splices only at operation boundaries; inline
 * image data is never touched.
 */
public final class ContentTokens {
    /** A PDF name operand. */
    public static final class Name {
        public final String value;

        Name(String value) {
            this.value = value;
        }
    }

    /** One operation: the operands and the operator, with byte offsets. */
    public static final class Op {
        public final String op;
        public final List<Object> operands;
        /** Offset of the first operand (or of the operator when it has none). */
        public final int start;
        /** Offset just after the operator (for BI: after EI). */
        public final int end;

        Op(String op, List<Object> operands, int start, int end) {
            this.op = op;
            this.operands = operands;
            this.start = start;
            this.end = end;
        }

        public Object operand(int i) {
            return i >= 0 && i < operands.size() ? operands.get(i) : null;
        }

        /** The tag of BMC/BDC/MP/DP, or null. */
        public String tag() {
            Object o = operand(0);
            return o instanceof Name ? ((Name) o).value : null;
        }
    }

    private static final int MAX_OPS = 5_000_000;
    private static Field sourceField;
    private static Method positionMethod;

    private ContentTokens() {}

    private static synchronized void init() throws EngineException {
        if (positionMethod != null) return;
        try {
            Field f = BaseParser.class.getDeclaredField("seqSource");
            f.setAccessible(true);
            Method m = Class.forName("org.apache.pdfbox.pdfparser.SequentialSource").getDeclaredMethod("getPosition");
            m.setAccessible(true);
            sourceField = f;
            positionMethod = m;
        } catch (ReflectiveOperationException | RuntimeException e) {
            throw new EngineException("Content streams cannot be edited with this PDFBox build: " + e);
        }
    }

    /** All operations of a content stream, in order. */
    public static List<Op> parse(byte[] data) throws EngineException {
        init();
        List<Op> ops = new ArrayList<>();
        PDFStreamParser p = new PDFStreamParser(data);
        try {
            Object src = sourceField.get(p);
            List<Object> operands = new ArrayList<>();
            int opStart = -1;
            while (true) {
                int before = (int) (long) (Long) positionMethod.invoke(src);
                Object tok = p.parseNextToken();
                if (tok == null) break;
                int after = (int) (long) (Long) positionMethod.invoke(src);
                int tokStart = skipSpace(data, before, after);
                if (tok instanceof Operator) {
                    int start = opStart < 0 ? tokStart : opStart;
                    ops.add(new Op(((Operator) tok).getName(), operands, start, after));
                    if (ops.size() > MAX_OPS) throw new EngineException("A content stream has too many operators to be edited");
                    operands = new ArrayList<>();
                    opStart = -1;
                } else {
                    if (opStart < 0) opStart = tokStart;
                    operands.add(convert(tok, 0));
                }
            }
        } catch (IOException e) {
            throw new EngineException("A content stream cannot be read: " + e.getMessage());
        } catch (ReflectiveOperationException e) {
            throw new EngineException("A content stream cannot be read: " + e);
        }
        return ops;
    }

    private static int skipSpace(byte[] b, int from, int limit) {
        int i = from;
        while (i < limit) {
            int c = b[i] & 0xff;
            if (c == 0 || c == 9 || c == 10 || c == 12 || c == 13 || c == 32) {
                i++;
            } else if (c == '%') {
                while (i < limit && b[i] != '\n' && b[i] != '\r') i++;
            } else {
                break;
            }
        }
        return i;
    }

    private static Object convert(Object tok, int depth) {
        if (tok instanceof COSObject) tok = ((COSObject) tok).getObject();
        if (depth > 64) return null;
        if (tok instanceof COSName) return new Name(((COSName) tok).getName());
        if (tok instanceof COSNumber) {
            COSNumber n = (COSNumber) tok;
            return tok instanceof org.apache.pdfbox.cos.COSInteger ? (Object) n.longValue() : (Object) n.doubleValue();
        }
        if (tok instanceof COSString) return ((COSString) tok).getBytes();
        if (tok instanceof COSBoolean) return ((COSBoolean) tok).getValue();
        if (tok instanceof COSDictionary) {
            Map<String, Object> m = new LinkedHashMap<>();
            for (Map.Entry<COSName, COSBase> e : ((COSDictionary) tok).entrySet()) m.put(e.getKey().getName(), convert(e.getValue(), depth + 1));
            return m;
        }
        if (tok instanceof COSArray) {
            List<Object> l = new ArrayList<>();
            for (COSBase b : (COSArray) tok) l.add(convert(b, depth + 1));
            return l;
        }
        return null;
    }

    /** Answers what a content stream's named property lists are. */
    public interface Resources {
        /** The MCID of the named property list, or -1. */
        int propertyMcid(String name);
    }

    public static final Resources NO_RESOURCES = name -> -1;

    /** The MCID a BDC operation carries (inline or through a named property list), or -1. */
    public static int mcidOf(Op op, Resources res) {
        if (!op.op.equals("BDC")) return -1;
        Object p = op.operand(1);
        if (p instanceof Map) {
            Object v = ((Map<?, ?>) p).get("MCID");
            if (v instanceof Long && (Long) v >= 0 && (Long) v <= Integer.MAX_VALUE) return (int) (long) (Long) v;
            return -1;
        }
        if (p instanceof Name) return res.propertyMcid(((Name) p).value);
        return -1;
    }
}
