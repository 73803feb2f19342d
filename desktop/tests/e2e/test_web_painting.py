"""What the page is painted with. WebKitGTK paints it with Skia on the GPU,
through GL; on a software GL (Mesa's llvmpipe: a machine without a GPU, a
virtual machine, a remote desktop) that path crashed the web process inside
the rasterizer on a busy machine. Where the GL is software the program has
the page painted on the CPU (the web process reads
WEBKIT_SKIA_ENABLE_CPU_RENDERING from the environment it inherits), and the
test display is such a place: Xvfb has no GPU. A setting of the user's own
stays as it is."""

import os
import time
import unittest

from tarvik_driver import ANSWER, TarvikApp, wait_until

FIXTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fixtures", "render", "blank.pdf")
VARIABLE = "WEBKIT_SKIA_ENABLE_CPU_RENDERING"


def environment(pid):
    with open(f"/proc/{pid}/environ", "rb") as f:
        pairs = (entry.split(b"=", 1) for entry in f.read().split(b"\0") if b"=" in entry)
        return {name.decode(): value.decode(errors="replace") for name, value in pairs}


def thread_names(pid):
    names = set()
    for task in os.listdir(f"/proc/{pid}/task"):
        try:
            with open(f"/proc/{pid}/task/{task}/comm") as f:
                names.add(f.read().strip())
        except OSError:
            pass  # the thread ended meanwhile
    return names


class WebPainting(unittest.TestCase):
    def test_the_page_is_painted_on_the_cpu_under_software_gl(self):
        # (what, the user's setting (None: none), what the web process reads,
        # whether it paints on the GPU: Skia's GPU painting threads)
        cases = (
            ("no setting of the user's", None, "1", False),
            ("the user's own setting", "0", "0", True),
        )
        for what, setting, read, gpu in cases:
            with self.subTest(what), TarvikApp(args=[FIXTURE], env={VARIABLE: setting}) as app:
                wait_until(lambda: app.title() == "blank.pdf \u2014 Tarvik", 120, "the document",
                           explain=app.title)
                app.driver.execute_script("window.scrollBy(0, 1)")  # another frame painted
                web = wait_until(app.web_process_pid, ANSWER, "the web process")
                self.assertEqual(environment(web).get(VARIABLE), read)
                if gpu:
                    wait_until(lambda: "SkiaGPUWorker" in thread_names(web), ANSWER,
                               "Skia's GPU painting threads", explain=lambda: sorted(thread_names(web)))
                else:
                    time.sleep(2)  # as long as the GPU's threads take to come in the case above
                    self.assertNotIn("SkiaGPUWorker", thread_names(web))


if __name__ == "__main__":
    unittest.main()
