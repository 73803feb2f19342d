package tarvik.engine.edit;

import java.io.ByteArrayInputStream;
import java.io.ByteArrayOutputStream;
import java.nio.charset.StandardCharsets;
import java.util.ArrayList;
import java.util.List;
import javax.xml.XMLConstants;
import javax.xml.parsers.DocumentBuilder;
import javax.xml.transform.OutputKeys;
import javax.xml.transform.Transformer;
import javax.xml.transform.TransformerFactory;
import javax.xml.transform.dom.DOMSource;
import javax.xml.transform.stream.StreamResult;
import org.w3c.dom.Attr;
import org.w3c.dom.Document;
import org.w3c.dom.Element;
import org.w3c.dom.NamedNodeMap;
import org.w3c.dom.Node;
import org.w3c.dom.NodeList;
import org.xml.sax.InputSource;
import tarvik.engine.EngineException;

/**
 * A document's XMP packet as a DOM, read with external entities and DTDs off,
 * with the few changes the editing methods make: dc:title (x-default) and the
 * PDF/UA identification (pdfuaid:part, pdfuaid:rev, written with the pdfuaid
 * prefix).
 */
final class Xmp {
    static final String RDF = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
    static final String DC = "http://purl.org/dc/elements/1.1/";
    static final String PDFUAID = "http://www.aiim.org/pdfua/ns/id/";
    static final String XMLNS = "http://www.w3.org/2000/xmlns/";
    static final String XML = "http://www.w3.org/XML/1998/namespace";
    static final String X = "adobe:ns:meta/";

    final Document dom;

    private Xmp(Document dom) {
        this.dom = dom;
    }

    /**
     * Whether XML 1.0, and so an XMP packet, can hold the character: tab, line feed, carriage
     * return and everything from U+0020 on, except the surrogates and U+FFFE and U+FFFF.
     */
    private static boolean storable(int cp) {
        return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD)
                || cp >= 0x10000;
    }

    /**
     * The characters of a text that no XMP packet can hold, each as "U+000C" (a lone surrogate
     * included), in the order they come, each once; empty when the packet can hold all of it.
     */
    static List<String> unstorable(String text) {
        List<String> out = new ArrayList<>();
        text.codePoints().filter(cp -> !storable(cp)).mapToObj(cp -> String.format("U+%04X", cp)).distinct().forEach(out::add);
        return out;
    }

    /** The text with a space in place of each character no XMP packet can hold. */
    static String storableText(String text) {
        return replacingUnstorable(text, cp -> " ");
    }

    private static String replacingUnstorable(String text, java.util.function.IntFunction<String> replacement) {
        StringBuilder b = new StringBuilder(text.length());
        text.codePoints().forEach(cp -> {
            if (storable(cp)) b.appendCodePoint(cp);
            else b.append(replacement.apply(cp));
        });
        return b.toString();
    }

    /** The shared parser: DTDs and external entities off. */
    private static DocumentBuilder builder() {
        return tarvik.engine.pdf.Xmp.safeBuilder();
    }

    /** Parses a packet; null when it is not well-formed XMP. */
    static Xmp parse(byte[] data) {
        if (data == null) return null;
        try {
            Document d = builder().parse(new InputSource(new ByteArrayInputStream(data)));
            if (firstRdf(d) == null) return null;
            return new Xmp(d);
        } catch (Exception | StackOverflowError e) {
            return null;
        }
    }

    /** A new, empty packet. */
    static Xmp empty() {
        try {
            Document d = builder().newDocument();
            Element meta = d.createElementNS(X, "x:xmpmeta");
            meta.setAttributeNS(XMLNS, "xmlns:x", X);
            d.appendChild(meta);
            Element rdf = d.createElementNS(RDF, "rdf:RDF");
            rdf.setAttributeNS(XMLNS, "xmlns:rdf", RDF);
            meta.appendChild(rdf);
            return new Xmp(d);
        } catch (Exception e) {
            throw new IllegalStateException(e);
        }
    }

    private static Element firstRdf(Document d) {
        NodeList l = d.getElementsByTagNameNS(RDF, "RDF");
        return l.getLength() == 0 ? null : (Element) l.item(0);
    }

    private List<Element> descriptions() {
        List<Element> out = new ArrayList<>();
        Element rdf = firstRdf(dom);
        for (Node c = rdf.getFirstChild(); c != null; c = c.getNextSibling()) {
            if (c instanceof Element && RDF.equals(c.getNamespaceURI()) && "Description".equals(c.getLocalName())) {
                out.add((Element) c);
            }
        }
        return out;
    }

    /** A Description to add properties to (created when the packet has none). */
    private Element description() {
        List<Element> ds = descriptions();
        if (!ds.isEmpty()) return ds.get(0);
        Element d = dom.createElementNS(RDF, "rdf:Description");
        d.setAttributeNS(RDF, "rdf:about", "");
        firstRdf(dom).appendChild(d);
        return d;
    }

    /** Removes every property (element or attribute form) of one namespace and local name. */
    private List<String> remove(String ns, String local) {
        List<String> values = new ArrayList<>();
        for (Element d : descriptions()) {
            Attr a = d.getAttributeNodeNS(ns, local);
            if (a != null) {
                values.add(a.getValue());
                d.removeAttributeNode(a);
            }
            List<Node> drop = new ArrayList<>();
            for (Node c = d.getFirstChild(); c != null; c = c.getNextSibling()) {
                if (c instanceof Element && ns.equals(c.getNamespaceURI()) && local.equals(c.getLocalName())) {
                    drop.add(c);
                    values.add(c.getTextContent() == null ? "" : c.getTextContent().trim());
                }
            }
            for (Node c : drop) d.removeChild(c);
        }
        return values;
    }

    /** The x-default (else first) dc:title, or null. */
    String title() {
        for (Element d : descriptions()) {
            for (Node c = d.getFirstChild(); c != null; c = c.getNextSibling()) {
                if (!(c instanceof Element) || !DC.equals(c.getNamespaceURI()) || !"title".equals(c.getLocalName())) continue;
                NodeList lis = ((Element) c).getElementsByTagNameNS(RDF, "li");
                String first = null;
                for (int i = 0; i < lis.getLength(); i++) {
                    Element li = (Element) lis.item(i);
                    String t = li.getTextContent();
                    if ("x-default".equals(li.getAttributeNS(XML, "lang"))) return t;
                    if (first == null) first = t;
                }
                if (first != null) return first;
                return c.getTextContent();
            }
            Attr a = d.getAttributeNodeNS(DC, "title");
            if (a != null) return a.getValue();
        }
        return null;
    }

    /** Sets dc:title (x-default); null removes it. */
    void setTitle(String title) {
        remove(DC, "title");
        if (title == null) return;
        Element d = description();
        d.setAttributeNS(XMLNS, "xmlns:dc", DC);
        Element t = dom.createElementNS(DC, "dc:title");
        Element alt = dom.createElementNS(RDF, "rdf:Alt");
        Element li = dom.createElementNS(RDF, "rdf:li");
        li.setAttributeNS(XML, "xml:lang", "x-default");
        li.setTextContent(title);
        alt.appendChild(li);
        t.appendChild(alt);
        d.appendChild(t);
    }

    /** The declared pdfuaid:part, or null. */
    String part() {
        for (Element d : descriptions()) {
            Attr a = d.getAttributeNodeNS(PDFUAID, "part");
            if (a != null) return a.getValue().trim();
            for (Node c = d.getFirstChild(); c != null; c = c.getNextSibling()) {
                if (c instanceof Element && PDFUAID.equals(c.getNamespaceURI()) && "part".equals(c.getLocalName())) {
                    return c.getTextContent() == null ? "" : c.getTextContent().trim();
                }
            }
        }
        return null;
    }

    /**
     * Writes the PDF/UA identification for {@code part} ("1" or "2"; "2" also
     * gets rev 2024), with the pdfuaid prefix; amd and corr keep their values.
     */
    void setPart(String part) {
        remove(PDFUAID, "part");
        List<String> rev = remove(PDFUAID, "rev");
        List<String> amd = remove(PDFUAID, "amd");
        List<String> corr = remove(PDFUAID, "corr");
        Element d = description();
        d.setAttributeNS(XMLNS, "xmlns:pdfuaid", PDFUAID);
        add(d, "part", part);
        if (part.equals("2")) {
            String r = rev.isEmpty() || !rev.get(0).matches("\\d{4}") ? "2024" : rev.get(0);
            add(d, "rev", r);
        }
        if (!amd.isEmpty()) add(d, "amd", amd.get(0));
        if (!corr.isEmpty()) add(d, "corr", corr.get(0));
    }

    private void add(Element d, String local, String value) {
        Element e = dom.createElementNS(PDFUAID, "pdfuaid:" + local);
        e.setTextContent(value);
        d.appendChild(e);
    }

    /** True when a pdfuaid property is written with another prefix than "pdfuaid". */
    boolean hasForeignPdfuaPrefix() {
        for (Element d : descriptions()) {
            NamedNodeMap attrs = d.getAttributes();
            for (int i = 0; i < attrs.getLength(); i++) {
                Node a = attrs.item(i);
                if (PDFUAID.equals(a.getNamespaceURI()) && !"pdfuaid".equals(a.getPrefix())) return true;
            }
            for (Node c = d.getFirstChild(); c != null; c = c.getNextSibling()) {
                if (c instanceof Element && PDFUAID.equals(c.getNamespaceURI()) && !"pdfuaid".equals(c.getPrefix())) return true;
            }
        }
        return false;
    }

    /**
     * The packet as bytes, wrapped in xpacket processing instructions; refused when they would
     * not read back as the XMP they stand for (a text holding a character XML cannot hold).
     */
    byte[] serialize() throws EngineException {
        byte[] packet;
        try {
            // drop old packet wrappers; new ones are written around the element
            List<Node> pis = new ArrayList<>();
            for (Node c = dom.getFirstChild(); c != null; c = c.getNextSibling()) {
                if (c.getNodeType() == Node.PROCESSING_INSTRUCTION_NODE) pis.add(c);
            }
            for (Node c : pis) dom.removeChild(c);
            TransformerFactory tf = TransformerFactory.newInstance();
            tf.setAttribute(XMLConstants.ACCESS_EXTERNAL_DTD, "");
            tf.setAttribute(XMLConstants.ACCESS_EXTERNAL_STYLESHEET, "");
            Transformer t = tf.newTransformer();
            t.setOutputProperty(OutputKeys.OMIT_XML_DECLARATION, "yes");
            t.setOutputProperty(OutputKeys.ENCODING, "UTF-8");
            ByteArrayOutputStream body = new ByteArrayOutputStream();
            t.transform(new DOMSource(dom.getDocumentElement()), new StreamResult(body));
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            out.write("<?xpacket begin=\"\uFEFF\" id=\"W5M0MpCehiHzreSzNTczkc9d\"?>\n".getBytes(StandardCharsets.UTF_8));
            out.write(body.toByteArray());
            out.write('\n');
            byte[] pad = new byte[100];
            java.util.Arrays.fill(pad, (byte) ' ');
            for (int i = 0; i < 20; i++) {
                out.write(pad);
                out.write('\n');
            }
            out.write("<?xpacket end=\"w\"?>".getBytes(StandardCharsets.UTF_8));
            packet = out.toByteArray();
        } catch (Exception e) {
            throw new EngineException("Cannot write the XMP metadata: " + e.getMessage());
        }
        if (parse(packet) == null) throw new EngineException("Cannot write the XMP metadata: it would not be well-formed XML");
        return packet;
    }
}
