"""The scroll canvas and the page rail on long documents in the real window:
pages render as they come into view, far pages are not rendered, the page at
the reference line becomes current, and few images are held; a click on a
page or card counts while its picture changes under the pointer; on thousands
of pages only the pages and cards near the view are built, and a jump to a far
page (page entry, rail) paints it."""

import os
import tempfile
import unittest

from selenium.webdriver.common.keys import Keys

from make_pages_pdf import write_pages_pdf
from studio import Studio
from tarvik_driver import ANSWER, TarvikApp, click_at, click_still, still_point, wait_until

HELD_LIMIT = 22 + 2


class OpenedPages(unittest.TestCase):
    """A generated document of PAGES pages, opened once for the class's tests."""
    PAGES = 0
    NAME = ""

    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tarvik-scroll-")
        cls.pdf = write_pages_pdf(os.path.join(cls.tmp, cls.NAME), cls.PAGES)
        cls.app = TarvikApp().__enter__()
        cls.s = Studio(cls.app)
        cls.s.open(cls.pdf, timeout=300)

    @classmethod
    def tearDownClass(cls):
        cls.app.__exit__(None, None, None)
        for name in os.listdir(cls.tmp):
            os.remove(os.path.join(cls.tmp, name))
        os.rmdir(cls.tmp)

    def current_page(self):
        return int(self.s.one('input[aria-label="Jump to page number"]').get_attribute("value"))


class ScrollCanvas(OpenedPages):
    PAGES = 200
    NAME = "long-200.pdf"

    def rendered(self):
        return sorted(self.s.d.execute_script(
            "return [...document.querySelectorAll('.scroll-page')]"
            "  .filter((p) => p.querySelector('img')).map((p) => Number(p.dataset.page))"))

    def thumbnails(self):
        return sorted(self.s.d.execute_script(
            "return [...document.querySelectorAll('.thumb-card')]"
            "  .filter((c) => c.querySelector('img')).map((c) => Number(c.dataset.page))"))

    def scroll_to(self, page):
        self.s.scroll_page_to(page)

    def test_pages_render_as_they_come_into_view_and_jumps_scroll_to_them(self):
        s = self.s
        self.assertEqual(s.button("Scroll").get_attribute("aria-pressed"), "true")
        s.one('img[alt="Page 1 of long-200.pdf"]', 60)
        wait_until(lambda: self.thumbnails(), 60, "the first thumbnails")
        first = self.rendered()
        self.assertIn(1, first)
        self.assertLessEqual(max(first), 4, "only the pages near the top render")
        self.assertLessEqual(max(self.thumbnails()), 16, "only the thumbnails near the top load")

        self.scroll_to(100)
        s.one('img[alt="Page 100 of long-200.pdf"]', 60)
        wait_until(lambda: self.current_page() == 100, ANSWER, "page 100 to become current")
        self.assertNotIn(150, self.rendered())
        # the rail follows the current page and loads the thumbnails around it
        wait_until(lambda: 100 in self.thumbnails(), 60, "the thumbnail of page 100")
        self.assertNotIn(200, self.thumbnails())

        # walking down page by page keeps at most 22 images (+ current and just rendered)
        for page in range(101, 141):
            self.scroll_to(page)
            s.one(f'img[alt="Page {page} of long-200.pdf"]', 60)
            self.assertLessEqual(len(self.rendered()), HELD_LIMIT)
        held = self.rendered()
        self.assertNotIn(1, held, "far pages lose their images")
        self.assertIn(140, held)

        # a jump (here from the rail) scrolls its page to the top and renders it
        s.scroll_rail_to(175)
        click_still(s.d, lambda: s.one('.thumb-card[data-page="175"]'), "the card of page 175")
        s.one('img[alt="Page 175 of long-200.pdf"]', 60)
        wait_until(lambda: at_top(s, 175), ANSWER, "page 175 at the top of the viewport")
        self.assertEqual(self.current_page(), 175)

    def test_the_click_counts_while_the_picture_under_it_changes(self):
        s = self.s
        jump = s.one('input[aria-label="Jump to page number"]')
        jump.send_keys(Keys.CONTROL, "a")  # typed over, as a user does (clear() is lost on a render)
        jump.send_keys("100" + Keys.ENTER)
        s.one('img[alt="Page 101 of long-200.pdf"]', 60)
        wait_until(lambda: at_top(s, 100), ANSWER, "page 100 at the top of the view")
        # page 101 begins below the middle of the view: page 100 holds the reference line
        s.d.execute_script(
            "const vp = document.querySelector('.scroll-viewport');"
            "vp.scrollTop += arguments[0] - 0.6 * vp.clientHeight;", page_top(s, 101))
        wait_until(lambda: self.current_page() == 100, ANSWER, "page 100 current")

        # the image or thumbnail under the pointer is replaced between the press and the
        # release (it arrives then): the click is the page's all the same
        click_at(s.d, replaced_on_press(s, '.scroll-page[data-page="101"]', ".scroll-sheet"))
        wait_until(lambda: self.current_page() == 101, ANSWER, "page 101 current by a click on it")
        s.scroll_rail_to(104)
        click_at(s.d, replaced_on_press(s, '.thumb-card[data-page="104"]', ".thumb-box"))
        wait_until(lambda: self.current_page() == 104, ANSWER, "page 104 current by a click on its card")
        wait_until(lambda: at_top(s, 104), ANSWER, "page 104 at the top of the view")


def replaced_on_press(s, item, part):
    """Puts a part over the top 60 px of `part` of `item` (selectors), once
    the item stands still, that a mouse press removes, as a picture arriving
    then would; returns its centre."""
    still_point(s.d, lambda: s.one(item), item, reach=False)
    return s.d.execute_script(
        "const part = document.createElement('span');"
        "Object.assign(part.style, {position: 'absolute', left: '0', top: '0', right: '0', height: '60px'});"
        "part.addEventListener('mousedown', () => part.remove());"
        "const host = document.querySelector(arguments[0]);"
        "if (getComputedStyle(host).position === 'static') host.style.position = 'relative';"
        "host.append(part);"
        "const r = part.getBoundingClientRect(); return [r.left + r.width / 2, r.top + r.height / 2];",
        f"{item} {part}")


def page_top(s, page):
    """Where page N's top lies below the scroll view's top."""
    return s.d.execute_script(
        "const vp = document.querySelector('.scroll-viewport');"
        "const p = vp.querySelector(`.scroll-page[data-page=\"${arguments[0]}\"]`);"
        "return p ? p.getBoundingClientRect().top - vp.getBoundingClientRect().top : null;", page)


def at_top(s, page):
    top = page_top(s, page)
    return top is not None and abs(top) < 40


def built(s, selector):
    return sorted(s.d.execute_script(
        "return [...document.querySelectorAll(arguments[0])].map((e) => Number(e.dataset.page))", selector))


class ThousandsOfPages(OpenedPages):
    PAGES = 3000
    NAME = "long.pdf"

    def test_only_pages_near_the_view_are_built_and_far_jumps_paint_their_page(self):
        s, n = self.s, self.PAGES
        self.assertEqual(s.button("Scroll").get_attribute("aria-pressed"), "true")
        s.one('img[alt="Page 1 of long.pdf"]', 120)
        s.one('.thumb-card[data-page="1"]', 60)
        pages, cards = built(s, ".scroll-page"), built(s, ".thumb-card")
        self.assertIn(1, pages)
        self.assertLess(len(pages), 8, pages)
        self.assertLess(len(cards), 16, cards)
        # the list keeps the full height and says where each page stands
        self.assertEqual(s.one('.scroll-page[data-page="1"]').get_attribute("aria-setsize"), str(n))
        self.assertGreater(s.d.execute_script("return document.querySelector('.scroll-viewport').scrollHeight"),
                           n * 900)

        # the page number entry jumps to a far page: its top in view, painted
        jump = s.one('input[aria-label="Jump to page number"]')
        jump.send_keys(Keys.CONTROL, "a")  # typed over, as a user does (clear() is lost on a render)
        jump.send_keys(f"{n - 200}" + Keys.ENTER)
        s.one(f'img[alt="Page {n - 200} of long.pdf"]', 60)
        wait_until(lambda: at_top(s, n - 200), ANSWER, "the page at the top of the view")
        self.assertNotIn(1, built(s, ".scroll-page"))
        self.assertIn(n - 200, built(s, ".thumb-card"), "the rail follows to the current page")
        self.assertLess(len(built(s, ".scroll-page")), 8)

        # from the rail, by keys: Home moves to the first card, Enter jumps there
        click_still(s.d, lambda: s.one(f'.thumb-card[data-page="{n - 200}"]'), f"the card of page {n - 200}")
        s.one(f'.thumb-card[data-page="{n - 200}"]').send_keys(Keys.HOME)
        wait_until(lambda: s.d.execute_script("return document.activeElement.dataset.page") == "1", ANSWER,
                   "the focus on the first card")
        s.d.switch_to.active_element.send_keys(Keys.ENTER)
        wait_until(lambda: self.current_page() == 1, ANSWER, "page 1 current")
        wait_until(lambda: at_top(s, 1), ANSWER, "page 1 at the top of the view")

        # scrolled by hand to the middle: the pages there are painted and become current
        s.scroll_page_to(n // 2)
        s.one(f'img[alt="Page {n // 2} of long.pdf"]', 60)
        wait_until(lambda: self.current_page() == n // 2, ANSWER, "the middle page current")


if __name__ == "__main__":
    unittest.main()
