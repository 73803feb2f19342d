"""The scroll canvas and the page rail on a 200-page document in the real
window: pages render as they come into view, far pages are not rendered,
the page at the reference line becomes current, and few images are held."""

import os
import tempfile
import unittest

from make_pages_pdf import write_pages_pdf
from studio import Studio
from tarvik_driver import TarvikApp, wait_until

HELD_LIMIT = 22 + 2


class ScrollCanvas(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.tmp = tempfile.mkdtemp(prefix="tarvik-scroll-")
        cls.pdf = write_pages_pdf(os.path.join(cls.tmp, "long-200.pdf"), 200)
        cls.app = TarvikApp().__enter__()
        cls.s = Studio(cls.app)
        cls.s.open(cls.pdf)

    @classmethod
    def tearDownClass(cls):
        cls.app.__exit__(None, None, None)
        for name in os.listdir(cls.tmp):
            os.remove(os.path.join(cls.tmp, name))
        os.rmdir(cls.tmp)

    def rendered(self):
        return sorted(self.s.d.execute_script(
            "return [...document.querySelectorAll('.scroll-page')]"
            "  .filter((p) => p.querySelector('img')).map((p) => Number(p.dataset.page))"))

    def thumbnails(self):
        return sorted(self.s.d.execute_script(
            "return [...document.querySelectorAll('.thumb-card')]"
            "  .filter((c) => c.querySelector('img')).map((c) => Number(c.dataset.page))"))

    def current_page(self):
        return int(self.s.one('input[aria-label="Jump to page number"]').get_attribute("value"))

    def scroll_to(self, page):
        self.s.d.execute_script(
            "const vp = document.querySelector('.scroll-viewport');"
            "vp.scrollTop = vp.querySelector(`[data-page=\"${arguments[0]}\"]`).offsetTop;", page)

    def test_pages_render_as_they_come_into_view_and_jumps_scroll_to_them(self):
        s = self.s
        self.assertEqual(s.button("Scroll").get_attribute("aria-pressed"), "true")
        s.one('img[alt="Page 1 of long-200.pdf"]', 60)
        wait_until(lambda: self.thumbnails(), 30, "the first thumbnails")
        first = self.rendered()
        self.assertIn(1, first)
        self.assertLessEqual(max(first), 4, "only the pages near the top render")
        self.assertLessEqual(max(self.thumbnails()), 16, "only the thumbnails near the top load")

        self.scroll_to(100)
        s.one('img[alt="Page 100 of long-200.pdf"]', 60)
        wait_until(lambda: self.current_page() == 100, 10, "page 100 to become current")
        self.assertNotIn(150, self.rendered())
        # the rail follows the current page and loads the thumbnails around it
        wait_until(lambda: 100 in self.thumbnails(), 30, "the thumbnail of page 100")
        self.assertNotIn(200, self.thumbnails())

        # walking down page by page keeps at most 22 images (+ current and just rendered)
        for page in range(101, 141):
            self.scroll_to(page)
            s.one(f'img[alt="Page {page} of long-200.pdf"]', 30)
            self.assertLessEqual(len(self.rendered()), HELD_LIMIT)
        held = self.rendered()
        self.assertNotIn(1, held, "far pages lose their images")
        self.assertIn(140, held)

        # a jump (here from the rail) scrolls its page to the top and renders it
        card = s.one('.thumb-card[data-page="175"]')
        s.d.execute_script("arguments[0].scrollIntoView({block: 'center'})", card)
        card.click()
        s.one('img[alt="Page 175 of long-200.pdf"]', 60)
        top = lambda: s.d.execute_script(
            "const vp = document.querySelector('.scroll-viewport');"
            "return vp.querySelector('[data-page=\"175\"]').getBoundingClientRect().top - vp.getBoundingClientRect().top;")
        wait_until(lambda: abs(top()) < 40, 10, "page 175 at the top of the viewport")
        self.assertEqual(self.current_page(), 175)


if __name__ == "__main__":
    unittest.main()
