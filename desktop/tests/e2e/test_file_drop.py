"""Files dragged from another program reach the page with their real paths;
drags inside the page stay the page's own."""

import os
import subprocess
import sys
import time
import unittest

from tarvik_driver import TarvikApp, read_line, wait_until

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "fixtures", "render", "blank.pdf")


class FileDrop(unittest.TestCase):
    def test_external_drop_and_in_page_drag(self):
        with TarvikApp() as app:
            d = app.driver
            pdf = os.path.join(app.env["TMPDIR"], "dropped file.pdf")
            with open(FIXTURE, "rb") as src, open(pdf, "wb") as dst:
                dst.write(src.read())
            app.listen("tarvik://drag-drop")
            app.window_id()
            source = subprocess.Popen([sys.executable, os.path.join(HERE, "drag_source.py"), "1600", "900", pdf],
                                      env=app.env, stdout=subprocess.PIPE, text=True)
            try:
                self.assertEqual(read_line(source.stdout.fileno(), 30, "the drag source to be ready", source), "ready")
                # Over the window and back out: enter, over..., leave.
                over = lambda: "over" in [e["type"] for e in app.events("tarvik://drag-drop")]
                self._drag(app, (1650, 950), (600, 400), back=True, arrived=over)
                app.wait_event("tarvik://drag-drop", lambda p: p["type"] == "leave", timeout=15)
                passing = [e["type"] for e in app.events("tarvik://drag-drop")]
                self.assertEqual(passing[0], "enter")
                self.assertEqual(set(passing[1:-1]), {"over"})
                self.assertNotIn("drop", passing)
                # And dropped.
                app.driver.execute_script("window.__e2eEvents['tarvik://drag-drop'].length = 0")
                time.sleep(1)  # GTK shows the failed drag going back to its source
                self._drag(app, (1650, 950), (600, 400), arrived=over)
                drop = app.wait_event("tarvik://drag-drop", lambda p: p["type"] == "drop", timeout=15)
            finally:
                source.terminate()
                source.wait(10)
                source.stdout.close()
            self.assertEqual(drop["paths"], [pdf])
            types = [e["type"] for e in app.events("tarvik://drag-drop")]
            self.assertEqual(types[0], "enter")
            self.assertEqual(app.events("tarvik://drag-drop")[0]["paths"], [pdf])
            self.assertEqual(types[-1], "drop")
            self.assertNotIn("leave", types)
            time.sleep(0.5)
            self.assertEqual(d.current_url, "tarvik://localhost/index.html")  # no navigation to the file

            # An HTML5 drag inside the page still works and tells the shell nothing.
            count = len(app.events("tarvik://drag-drop"))
            d.execute_script(
                "const s = document.createElement('div'); s.id = 'src'; s.draggable = true; s.textContent = 'item';"
                "Object.assign(s.style, {position: 'fixed', left: '50px', top: '300px', width: '100px', height: '40px',"
                "  background: '#ccc'});"
                "s.addEventListener('dragstart', (e) => e.dataTransfer.setData('text/plain', 'node-7'));"
                "const t = document.createElement('div'); t.id = 'dst';"
                "Object.assign(t.style, {position: 'fixed', left: '400px', top: '300px', width: '200px',"
                "  height: '100px', background: '#eee'});"
                "t.addEventListener('dragover', (e) => e.preventDefault());"
                "t.addEventListener('drop', (e) => { e.preventDefault();"
                "  window.__dropped = e.dataTransfer.getData('text/plain'); });"
                "document.body.append(s, t);")
            # The page is the drag's source here and is not asked anything while
            # the drag runs; a drag the busy machine began too late to drop is
            # made again.
            ox, oy = self._page_origin(app)
            for attempt in range(3):
                self._drag(app, (ox + 100, oy + 320), (ox + 500, oy + 350))
                try:
                    wait_until(lambda: d.execute_script("return window.__dropped") == "node-7", 10, "the in-page drop")
                    break
                except TimeoutError:
                    if attempt == 2:
                        raise
                    time.sleep(1)
            self.assertEqual(len(app.events("tarvik://drag-drop")), count)

    @staticmethod
    def _page_origin(app):
        """Screen position of the page's top-left corner (below the menu bar)."""
        r = subprocess.run(["xdotool", "getwindowgeometry", "--shell", app.window_id()], env=app.env,
                           capture_output=True, text=True, check=True)
        geo = dict(line.split("=", 1) for line in r.stdout.split())
        window_h = int(geo["HEIGHT"])
        page_h = app.driver.execute_script("return window.innerHeight")
        return int(geo["X"]), int(geo["Y"]) + (window_h - page_h)

    @staticmethod
    def _drag(app, start, end, back=False, arrived=None):
        """Presses at `start`, moves to `end` (and back to `start`), releases.
        `arrived`, when given, tells when the drag's target has seen it over
        itself: the pointer waits at `end` for it, moving a pixel to and fro,
        rather than trusting a fixed pace (on a busy machine a drag can begin
        well after the press)."""
        def xdo(*args):
            subprocess.run(["xdotool", *map(str, args)], env=app.env, check=True, timeout=10)

        def move(a, b):
            for i in range(1, 21):
                xdo("mousemove", a[0] + (b[0] - a[0]) * i // 20, a[1] + (b[1] - a[1]) * i // 20)
                time.sleep(0.05)
            time.sleep(0.3)

        def hold(at, ready, what):
            nudge = [0]

            def moved_and_ready():
                nudge[0] ^= 1
                xdo("mousemove", at[0] + nudge[0], at[1])
                return ready()
            wait_until(moved_and_ready, 20, what)

        xdo("mousemove", *start)
        time.sleep(0.2)
        xdo("mousedown", 1)
        move(start, end)
        if arrived is not None:
            hold(end, arrived, "the drag over its target")
        if back:
            move(end, start)
        xdo("mouseup", 1)


if __name__ == "__main__":
    unittest.main()
