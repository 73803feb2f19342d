package tarvik.engine.model;

import tarvik.engine.pdf.ContentScanner;

/** Whether two pieces of text need a space between them when read one after the other. */
final class TextJoin {
    private TextJoin() {}

    static boolean gap(ContentScanner.Paint prev, ContentScanner.Paint next) {
        return ContentScanner.gapBetween(prev, next);
    }
}
