package tarvik.engine.tag;

import static org.junit.jupiter.api.Assertions.assertEquals;

import java.util.ArrayList;
import java.util.IdentityHashMap;
import java.util.List;
import java.util.Map;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/**
 * Which lines and images of a document are running content, as a table of
 * small documents on Letter pages (612 × 792 points, the top band's edge at
 * 99). Every page holds 30 lines of body text (11 pt, from x 72 to 540, the
 * first at y 150 unless the case says otherwise, 14 points apart, different on
 * every page) besides the items of the case.
 */
class RunningRulesTest {
    /**
     * One case: the pages, separated by "||", each a list of items separated
     * by "|": "T text x0 y0 x1 [size [bold]]" a line of text (its height its
     * size, 8 points unless given), "I key x0 y0 w h" an image whose picture
     * is {@code key}, "B y [x1]" the body text beginning at y (its lines ending
     * at x1, 540 unless given; "B -": no body text),
     * "S" the page is a sheet that carries pages placed on it (the pages after
     * it, up to the next sheet), "-" nothing. {@code pattern}, when given, repeats the
     * first page on the pages where it has "x" and leaves the others with their
     * body text only. Expected: the kind of the document's first item, or
     * "content".
     */
    @ParameterizedTest(name = "{0}")
    @CsvSource(delimiter = ';', value = {
        // in the bands
        "a header on both pages of two;               T Tarvik~Review 72 40 160 || T Tarvik~Review 72 40 160;        ;           Header",
        "a page number in the footer, once;           T 7 300 750 306;                                                ;           Footer",
        "a section head beside its page number, once; T 1~INTRO 72 93 130 | T 1 535 93 540 || T 2~METHODS 72 93 140 | T 2 535 93 540; ; Header",
        "a head naming the section, no page number;   T ALPHA 72 93 110 || T BETA 72 93 104 || T GAMMA 72 93 120 || T DELTA 72 93 116; ; Header",
        "such a head on two pages of six;             T ALPHA 72 93 110 || T BETA 72 93 104 || - || - || - || -;   ;           content",
        "such a head set as a heading;                T ALPHA 72 85 140 16 b || T BETA 72 85 130 16 b || T GAMMA 72 85 150 16 b || T DELTA 72 85 150 16 b; ; content",
        "a line over the band's edge, then the body;  T Opening~words~of~the~page 72 93 300 11 | B 107 || T Other~opening~words 72 93 280 11 | B 107 || T More~words 72 93 200 11 | B 107; ; content",
        "a title in the header's words, under it;     T Annual~Report 72 60 300 24 b | T Annual~Report 72 34 150 || T Annual~Report 72 34 150 || T Annual~Report 72 34 150; ; content",
        "the header over that title;                  T Annual~Report 72 34 150 | T Annual~Report 72 60 300 24 b || T Annual~Report 72 34 150 || T Annual~Report 72 34 150; ; Header",
        "the header's words on another line;          T Annual~Report 72 50 150 || T Annual~Report 72 34 150 || T Annual~Report 72 34 150; ; content",
        "the header's words in bold;                  T Annual~Report 72 34 150 8 b || T Annual~Report 72 34 150 || T Annual~Report 72 34 150; ; content",
        "the header's words a point larger;           T Annual~Report 72 34 150 9 || T Annual~Report 72 34 150 || T Annual~Report 72 34 150; ; content",
        "a footer a point from its place;             T Annual~Report 72 751 150 || T Annual~Report 72 750 150; ; Footer",
        // numbers: a page's own number follows the pages; a record's, a date's, a chapter's, a row's do not
        "a footer with the page's number;             T Annual~Report~-~1 72 750 200 || T Annual~Report~-~2 72 750 200 || T Annual~Report~-~3 72 750 200; ; Footer",
        "an offprint's page numbers from 1040;        T 1040 535 40 545 || T 1041 535 40 545 || T 1042 535 40 545;  ;           Header",
        "its page's number alone, on one page of three; T 1 300 750 306 || - || -;                                  ;           Footer",
        "another number alone, on one page of three;  T 7 300 750 306 || - || -;                                      ;           content",
        "a page number right above the first lines;   T i 300 40 306 | T Contents~entry~one 72 52 400 11 | T Contents~entry~two 72 64 400 11 | B 76 || T ii 300 40 306 || T iii 300 40 306; ; Header",
        "record numbers near the top;                 T Invoice~No.~2026-1040 72 40 200 || T Invoice~No.~2026-1041 72 40 200 || T Invoice~No.~2026-1042 72 40 200 || T Invoice~No.~2026-1043 72 40 200; ; content",
        "dates near the top;                          T Date:~10~March~2026 72 60 200 || T Date:~11~March~2026 72 60 200 || T Date:~12~March~2026 72 60 200; ; content",
        "chapter numbers on every second page;        T Chapter~1 72 40 200 || - || T Chapter~2 72 40 200 || - || T Chapter~3 72 40 200 || -; ; content",
        "the numbers of a form's lines in the band;   T 36 500 712 510 | T 35 500 730 510 | T 37 500 748 510 || T 38 500 40 510 | T 39 500 58 510; ; content",
        "a table's rows going on into the band;       T Item~30~training~analysis~564.00 72 700 400 11 | B 280 || T Item~68~training~analysis~133.00 72 700 400 11 | B 280; ; content",
        "a title set larger on every page;            T Certificate~of~Completion 72 48 400 26 b;                     xxxxx;      content",
        "a letterhead larger than the body, under the title; T Northwind~Trading~Company 72 30 260 13 b | T Annual~Report 72 100 300 20 b || T Northwind~Trading~Company 72 30 260 13 b || T Northwind~Trading~Company 72 30 260 13 b; ; Header",
        // what repeats is no evidence of pagination: a form's copies, notices, blanks, section heads, notes
        "a form's title block, in two copies and an information page; T ASSURANCES~MALADIE~ET~MATERNITE 72 30 300 9 | T Formulaire~N~14411~01 72 41 300 9 | T Volet~a~conserver~par~l'assure 72 52 300 9 || T ASSURANCES~MALADIE~ET~MATERNITE 72 30 300 9 | T Formulaire~N~14411~01 72 41 300 9 | T Volet~a~transmettre 72 52 300 9 || -; ; content",
        "a section's number where each section opens a page; - || - || T 5.2 72 93 90 11 b | T Unavoidable~Adverse~Impacts 110 93 300 11 b || T 5.3 72 93 90 11 b | T Irreversible~Commitment 110 93 320 11 b || T 5.4 72 93 90 11 b | T Short-term~Uses 110 93 260 11 b || T 5.5 72 93 90 11 b | T Energy~Requirements 110 93 280 11 b; ; content",
        "the title beside that number;                - || - || T Unavoidable~Adverse~Impacts 110 93 300 11 b | T 5.2 72 93 90 11 b || T Irreversible~Commitment 110 93 320 11 b | T 5.3 72 93 90 11 b || T Short-term~Uses 110 93 260 11 b | T 5.4 72 93 90 11 b || T Energy~Requirements 110 93 280 11 b | T 5.5 72 93 90 11 b; ; content",
        "a line to sign above the footer;             T Signed:~________~Date:~________ 72 700 400 | T Page~1 300 750 330;  xxxxx; content",
        "labels in brackets under the lines to sign;  T (signature) 100 760 150 | T (date) 400 760 430;                xxxxx;      content",
        "a note under each page's heading;            T All~times~are~local~(UTC+1) 72 62 300 | T January 72 36 200 16 b || T All~times~are~local~(UTC+1) 72 62 300 | T February 72 36 200 16 b || T All~times~are~local~(UTC+1) 72 62 300 | T March 72 36 200 16 b; ; content",
        "a boxed warning of two lines above the footer; T WARNING:~Predictions~do~not~allow~for~surge 72 700 400 | T or~for~other~effects~of~the~weather. 72 710 400 | T Page~1 300 750 330; xxxx; content",
        "a code line under a printout's header, two pages of six; T return~result 72 60 150 | T sample.py 250 40 300 | B 80 || T sample.py 250 40 300 | B 72 || T return~result 72 60 150 | T sample.py 250 40 300 | B 80 || T sample.py 250 40 300 | B 72 || T sample.py 250 40 300 | B 72 || T sample.py 250 40 300 | B 72; ; content",
        // a printout's head and foot
        "a printout's file name, larger, beside Page N/M; T sample.py 250 38 310 14 | T Page~1/3 500 42 540 | B 52 || T sample.py 250 38 310 14 | T Page~2/3 500 42 540 | B 52 || T sample.py 250 38 310 14 | T Page~3/3 500 42 540 | B 52; ; Header",
        "a printout's bold head ending in its page's number, right over the body; T sample.py~Wed~Dec~16~2026~1 72 40 320 10 b | B 52 || T sample.py~Wed~Dec~16~2026~2 72 40 320 10 b | B 52 || T sample.py~Wed~Dec~16~2026~3 72 40 320 10 b | B 52; ; Header",
        "a page count inside a line, right over the body; T Dec~16,~2026~18:20~Page~1/4 72 42 300 | B 52 || T Dec~16,~2026~18:20~Page~2/4 72 42 300 | B 52 || T Dec~16,~2026~18:20~Page~3/4 72 42 300 | B 52; ; Header",
        "a sheet's name close above a narrow table;   T sales 285 59 310 10 | B 76 260;                               xxxx;       Header",
        "the only line of a page, numbers apart;      T Potato~1 72 62 150 | B - || T Potato~2 72 62 150 | B - || T Potato~3 72 62 150 | B -; ; content",
        "the only line of a page, named;              T This~is~page~i. 72 62 150 | B - || T This~is~page~ii 72 62 150 | B - || T This~is~page~1~starting 72 62 150 | B -; ; content",
        // beyond the bands: outermost and apart on most pages
        "a page number 1.5 inches above the foot;     T 1 303 660 309 || T 2 303 660 309 || T 3 303 660 309;  ;           Footer",
        "a footer line 1.5 inches above the foot;     T Draft~for~comment 72 660 160 || T Draft~for~comment 72 660 160 || T Draft~for~comment 72 660 160; ; Footer",
        "a label reading as its page's number above the body, page numbers at the foot; T 1 303 120 309 | T 1 303 660 309 || T 2 303 660 309 || T 3 303 660 309; ; content",
        "such a line on one page of three;            T Draft~for~comment 72 660 160 || - || -;                      ;           content",
        "a head in a wide margin, right by the text;  T Harbour~Authority 72 190 160 9 | T Annual~review 400 190 540 9 | B 201; xxxx; Header",
        "such a head on two pages of four;            T Harbour~Authority 72 190 160 9 | T Annual~review 400 190 540 9 | B 201; xx--; content",
        "a row of the body's size there;              T Item~Count 72 190 160 11 | T Share 400 190 540 11 | B 203;  xxxx;       content",
        "a heading numbered as the page it opens;     T Part~1 72 110 140 16 b | B 140 || T Part~2 72 110 140 16 b | B 140 || T Part~3 72 110 140 16 b | B 140; ; content",
        "a page count in a wide margin;               T Page~1~of~3 300 598 360 9 || T Page~2~of~3 300 598 360 9 || T Page~3~of~3 300 598 360 9; ; Footer",
        "a header right above a title on page 1;      T Annual~Report 72 34 150 | T Annual~Report 72 48 400 52 b || T Annual~Report 72 34 150 || T Annual~Report 72 34 150; ; Header",
        // elsewhere
        "a table's header row above the body;         T Item~Count~Share 72 136 300 11;                               xxxxx;      content",
        "a stamp in the left margin on most pages;    T DRAFT~2026 20 400 60;                                         xxxx-;      ''",
        "that stamp on two pages of ten;              T DRAFT~2026 20 400 60;                                         x----x----; content",
        "a line in the body on every page;            T Prices~include~tax. 72 590 200 11;                            xxxxx;      content",
        "pages that are all one form, numbers apart;  T Name: 20 400 60 | T Invoice~1 72 400 300 11 | T Total~due~1 72 420 300 11 | B -; xxxx; content",
        // images
        "a picture in the margin on every page;       I logo 552 300 47 161;                                          xxxxx;      ''",
        "that picture on two pages of ten;            I logo 552 300 47 161;                                          x----x----; content",
        "pictures of one size at one place;           I a 552 300 47 161 || I b 552 300 47 161 || I c 552 300 47 161 || I d 552 300 47 161; ; content",
        "a picture in the outer margin, facing pages; I logo 552 300 47 161 || I logo 13 300 47 161 || I logo 552 300 47 161 || I logo 13 300 47 161; ; ''",
        "a picture over the body on every page;       I mark 150 300 300 200;                                         xxxx;       Watermark",
        "a picture above the body on most pages;      I crest 280 110 40 30;                                          xxx-;       Header",
        "images of one size in the header band;       I a 500 20 60 30 || I b 500 20 60 30;                           ;           Header",
        "a picture on every page placed on a sheet;   I logo 18 378 36 36 || S | B - || I logo 18 378 36 36 || S | B - || I logo 18 378 36 36 || S | B -; ; ''",
        "that picture on two of five placed pages;    I logo 18 378 36 36 || S | B - || I logo 18 378 36 36 || S | B - || - || - || S | B - || -; ; content"})
    void runningContent(String name, String pagesSpec, String pattern, String expected) {
        List<String> specs = new ArrayList<>(List.of(pagesSpec.split("\\|\\|")));
        if (pattern != null) {
            String first = specs.get(0);
            specs.clear();
            for (char c : pattern.toCharArray()) specs.add(c == 'x' ? first : "-");
        }
        List<Running.PageView> pages = new ArrayList<>();
        List<Lines.Line> all = new ArrayList<>();
        Object target = null;
        for (int p = 0; p < specs.size(); p++) {
            List<Lines.Line> lines = new ArrayList<>();
            List<Lines.Box> images = new ArrayList<>();
            Map<Lines.Box, String> keys = new IdentityHashMap<>();
            double top = 150, right = 540;
            boolean sheet = false;
            for (String item : specs.get(p).split("\\|")) {
                String[] f = item.trim().split("\\s+");
                if (f[0].equals("S")) {
                    sheet = true;
                } else if (f[0].equals("B")) {
                    top = f[1].equals("-") ? Double.NaN : Double.parseDouble(f[1]);
                    right = f.length > 2 ? Double.parseDouble(f[2]) : 540;
                } else if (f[0].equals("T")) {
                    double size = f.length > 5 ? Double.parseDouble(f[5]) : 8;
                    lines.add(line(Double.parseDouble(f[2]), Double.parseDouble(f[3]), Double.parseDouble(f[4]), size, f.length > 6, f[1].replace('~', ' ')));
                    if (target == null) target = lines.get(lines.size() - 1);
                } else if (f[0].equals("I")) {
                    Figures.Graphic g = new Figures.Graphic(null, true);
                    double x = Double.parseDouble(f[2]), y = Double.parseDouble(f[3]);
                    g.grow(x, y, x + Double.parseDouble(f[4]), y + Double.parseDouble(f[5]));
                    images.add(g);
                    keys.put(g, f[1]);
                    if (target == null) target = g;
                }
            }
            for (int r = 0; r < 30 && !Double.isNaN(top); r++) lines.add(line(72, top + 14 * r, right, 11, false, "body text of page " + (char) ('a' + p) + ", line " + (char) ('a' + r)));
            all.addAll(lines);
            pages.add(new Running.PageView(lines, images, 612, 792, keys::get));
            pages.get(pages.size() - 1).sheet = sheet;
        }
        Blocks.Stats stats = Blocks.Stats.of(all);
        Running.mark(pages, stats::headingStyle, stats::larger, stats::smaller);
        String kind = target instanceof Lines.Line ? ((Lines.Line) target).running : pages.get(0).runningImages.get(target);
        assertEquals(expected, kind == null ? "content" : kind, name);
    }

    private static Lines.Line line(double x0, double y0, double x1, double size, boolean bold, String text) {
        Lines.Line l = new Lines.Line();
        l.frags.add(new Lines.Frag(null, x0, y0, x1, y0 + size, text, size, bold));
        l.finish();
        return l;
    }
}
