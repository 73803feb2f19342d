"""What the page is rendered with. WebKitGTK paints it with Skia on the GPU
and composites its layers with GL; on a software GL (Mesa's llvmpipe: a
machine without a GPU, a virtual machine, a remote desktop) both crashed the
web process inside the rasterizer on a busy machine. Where the GL is
software the program has the page rendered on the CPU: painted there (the
web process reads WEBKIT_SKIA_ENABLE_CPU_RENDERING from the environment it
inherits) and not composited, so that the web process runs no GL at all. The
test display is such a place: Xvfb has no GPU. A setting of the user's own
stays as it is."""

import os
import time
import unittest

from selenium.common.exceptions import WebDriverException

from tarvik_driver import ANSWER, TarvikApp, wait_until

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "render", "blank.pdf")
VARIABLE = "WEBKIT_SKIA_ENABLE_CPU_RENDERING"


def environment(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        pairs = (entry.split(b"=", 1) for entry in f.read().split(b"\0") if b"=" in entry)
        return {name.decode(): value.decode(errors="replace") for name, value in pairs}


def gl_threads(pid):
    """The threads of process `pid` that draw with GL: Skia's GPU painters,
    the compositor (WebKit keeps the end of a long thread name), Mesa's
    llvmpipe rasterizers."""
    names = []
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                name = f.read().strip()
        except OSError:
            continue  # the thread ended meanwhile
        if name == "SkiaGPUWorker" or name.endswith("Compositor") or name.startswith("llvmpipe"):
            names.append(name)
    return sorted(names)


class WebRendering(unittest.TestCase):
    def test_the_page_is_rendered_on_the_cpu_under_software_gl(self):
        # (what, the user's setting (None: none), what the web process
        # reads, whether it draws with GL)
        cases = (
            ("no setting of the user's", None, "1", False),
            ("the user's own setting", "0", "0", True),
        )
        for what, setting, read, gl in cases:
            with self.subTest(what), TarvikApp(args=[FIXTURE], env={VARIABLE: setting}) as app:
                wait_until(lambda: app.title() == "blank.pdf \u2014 Tarvik", 120, "the document",
                           explain=app.title)
                web = wait_until(app.web_process_pid, ANSWER, "the web process")
                self.assertEqual(environment(web).get(VARIABLE), read)
                if gl:
                    wait_until(lambda: {"SkiaGPUWorker", "ThreadedCompositor"[-15:]} <= set(gl_threads(web)),
                               ANSWER, "Skia's GPU painters and the compositor", explain=lambda: gl_threads(web))
                else:
                    time.sleep(2)  # as long as the threads take to come in the case above
                    self.assertEqual(gl_threads(web), [])

    def test_the_program_restarted_in_its_place_chooses_again(self):
        # (an update's restart) The variable this program set is no user's
        # setting: the program in its place renders on the CPU as well.
        with TarvikApp() as app:
            old = wait_until(app.web_process_pid, ANSWER, "the web process")
            try:
                app.driver.execute_script("setTimeout(() => window.__tarvik.invoke('shell:process_restart'), 0)")
            except WebDriverException:
                pass  # the automation session may end with the old program
            web = app.next_web_process(old, 60)
            time.sleep(2)  # as long as the threads take to come in the first test
            self.assertEqual(environment(web).get(VARIABLE), "1")
            self.assertEqual(gl_threads(web), [])


if __name__ == "__main__":
    unittest.main()
