package tarvik.engine.tag;

import static org.junit.jupiter.api.Assertions.assertEquals;

import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The small decisions of the layout, as tables: page-number patterns, list markers, layout modes. */
class LayoutRulesTest {
    @ParameterizedTest
    @CsvSource({"Page 3, true", "page 12 of 40, true", "- 7 -, true", "xiv, true", "Seite 2 von 9, true", "42, true",
                "3 / 10, true", "Chapter 3, false", "Page three, false", "Annual Report 2026, false", "civil, false"})
    void pageNumbers(String text, boolean expected) {
        assertEquals(expected, Running.pageNumber(text), text);
    }

    @ParameterizedTest
    @CsvSource(delimiter = ';', value = {"• Grow sales;•;false", "1. Read the instructions;1.;true", "(a) first;(a);true",
                "iv) fourth;iv);true", "- dash item;-;true", "2026. A year;;false", "1.2. Nested number;1.2.;true",
                "Plain sentence.;;false", "\u2013 en dash;\u2013;true", "*;*;true"})
    void listMarkers(String line, String marker, boolean weak) {
        java.util.regex.Matcher m = Lists.MARKER.matcher(line);
        String got = m.lookingAt() ? m.group(1) : null;
        assertEquals(marker, got, line);
        if (got != null) assertEquals(weak, Lists.weak(got), line);
    }

    @ParameterizedTest
    @CsvSource(delimiter = ';', value = {"single_column;ONE", "' ROWS ';ONE", "multi_column;TWO", "Columns;TWO", "auto;AUTO",
                "'';AUTO", "two;AUTO", "sıngle_column;AUTO"})
    void layoutModes(String mode, Order.Mode expected) {
        assertEquals(expected, Order.mode(mode));
    }
}
