package tarvik.engine.model;

import static org.junit.jupiter.api.Assertions.assertArrayEquals;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNull;
import static org.junit.jupiter.api.Assertions.assertThrows;

import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.ValueSource;
import tarvik.engine.EngineException;
import tarvik.engine.pdf.Ids;

/** Every kind of id is written and parsed back alike; malformed ids are refused by name. */
class IdsTest {
    @Test
    void everyKindRoundTrips() throws Exception {
        Ids.Parsed s = Ids.parse(Ids.struct(42));
        assertEquals(Ids.Kind.STRUCT, s.kind);
        assertEquals(42, s.objectNumber);
        assertEquals(0, s.path.length);

        Ids.Parsed d = Ids.parse(Ids.direct(Ids.direct("s7", 3), 0));
        assertEquals("s7.k3.k0", Ids.direct(Ids.direct("s7", 3), 0));
        assertEquals(7, d.objectNumber);
        assertArrayEquals(new int[] {3, 0}, d.path);

        Ids.Parsed r = Ids.parse(Ids.direct(Ids.ROOT, 2));
        assertEquals(Ids.Kind.STRUCT, r.kind);
        assertEquals(-1, r.objectNumber);
        assertArrayEquals(new int[] {2}, r.path);
        assertEquals(Ids.Kind.ROOT, Ids.parse("root").kind);

        Ids.Parsed w = Ids.parse(Ids.widget(3, 12));
        assertEquals(Ids.Kind.WIDGET, w.kind);
        assertEquals(3, w.page);
        assertEquals(12, w.annotIndex);

        Ids.Parsed g = Ids.parse(Ids.fieldGroup(99));
        assertEquals(Ids.Kind.FIELD_GROUP, g.kind);
        assertEquals(99, g.objectNumber);

        Ids.Parsed u = Ids.parse(Ids.untagged(5, 2));
        assertEquals("u-p5-2", Ids.untagged(5, 2));
        assertEquals(Ids.Kind.UNTAGGED, u.kind);
        assertEquals(5, u.page);
        assertEquals(2, u.run);
    }

    @ParameterizedTest
    @ValueSource(strings = {"", "s", "s0", "s-1", "s007", "S5", "s5.", "s5.k", "s5.x1", "s99999999999", "f-p0-a1", "f-p1-a",
        "f-p1", "u-p0-1", "u-p1-0", "u-p1", "u-p1-x", "fld", "fld0", "node", "root.", "s1 ", " s1"})
    void malformedIdsAreRefusedByName(String id) {
        assertNull(Ids.tryParse(id));
        EngineException e = assertThrows(EngineException.class, () -> Ids.parse(id));
        assertEquals("Unknown id \"" + id + "\"", e.getMessage());
    }
}
