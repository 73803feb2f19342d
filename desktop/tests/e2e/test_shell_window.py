"""The real program in a real window: page, bridge, engine, menu, grants,
editing keys in text fields, where the file dialogs start, second launch,
close request, and WebDriver input."""

import os
import shutil
import tempfile
import time
import unittest

from selenium.common.exceptions import WebDriverException
from selenium.webdriver.common.by import By

from studio import CORPUS, Studio
from tarvik_driver import ANSWER, OneWindow, TarvikApp, TarvikError, click_still, wait_until

FIXTURE = os.path.join(os.path.dirname(__file__), "..", "fixtures", "render", "blank.pdf")
# A file the automatic fix changes.
FAILING = os.path.join(CORPUS, "PDF_UA-1", "7.1 General", "7.1-t04-fail-a.pdf")


class BridgeAndWindow(OneWindow):
    def test_page_is_served_from_the_app_origin_and_reaches_the_real_engine(self):
        d = self.app.driver
        self.assertEqual(d.current_url, "tarvik://localhost/index.html")
        self.assertEqual(d.execute_script("return location.origin"), "tarvik://localhost")
        self.assertTrue(d.execute_script("return window.isSecureContext"))
        ping = self.app.invoke("engine_ping")
        self.assertEqual(ping["engine"], "tarvik-engine")
        self.assertEqual(self.app.invoke("shell:app_version"), "1.4.0")
        # A back-end error reaches the page as the Error's exact message.
        with self.assertRaises(TarvikError) as e:
            self.app.invoke("render_page", {"page": -1})
        self.assertEqual(str(e.exception),
                         "invalid args `page` for command `render_page`: invalid value: integer `-1`, expected u64")
        # A null answer and an empty list arrive as such.
        self.assertIsNone(self.app.invoke("cancel_batch_job"))
        self.assertEqual(self.app.invoke("peek_pending_open_files"), [])
        # The page titles the window after its own state ("Tarvik", or Batch mode
        # after the menu test's Ctrl+Shift+O).
        self.assertTrue(self.app.title().endswith("Tarvik"), self.app.title())
        self.app.invoke("shell:window_set_title", {"title": "b.pdf \u2014 Tarvik"})
        wait_until(lambda: self.app.title() == "b.pdf \u2014 Tarvik", ANSWER, "the new title")

    def test_the_update_operations_reach_the_updater(self):
        # This build has no release key: the check refuses before any network
        # use, and nothing can be installed before a check found a release.
        with self.assertRaises(TarvikError) as e:
            self.app.invoke("shell:updater_check")
        self.assertEqual(str(e.exception), "Updates are not configured in this build: no update signing key was set")
        with self.assertRaises(TarvikError) as e:
            self.app.invoke("shell:updater_download_and_install")
        self.assertEqual(str(e.exception), "No update to install: check for updates first")

    def test_operations_outside_the_grants_are_refused(self):
        for name in ("shell:window_set_fullscreen", "shell:window_create", "plugin:window|set_size",
                     "Engine_ping", "render_page ", "a:b\n:c \u00e9"):
            r = self.app.call(name, {})
            self.assertEqual(r, {"ok": False, "error": f"Operation not allowed: {name}"})
        # The page cannot leave the app's origin or open windows.
        d = self.app.driver
        self.assertIsNone(d.execute_script("return window.open('tarvik://localhost/index.html')"))
        d.execute_script("location.href = 'http://127.0.0.1:9/'")
        time.sleep(1)
        self.assertEqual(d.current_url, "tarvik://localhost/index.html")

    def test_content_policy_and_permissions(self):
        r = self.app.driver.execute_async_script("""
            const done = arguments[arguments.length - 1];
            const out = {violations: []};
            document.addEventListener('securitypolicyviolation',
              (e) => out.violations.push(e.violatedDirective + ' ' + e.blockedURI));
            const inline = document.createElement('script');
            inline.textContent = 'window.__inline = 1';
            document.body.appendChild(inline);
            const foreign = document.createElement('script');
            foreign.src = 'http://127.0.0.1:9/x.js';
            document.body.appendChild(foreign);
            const div = document.createElement('div');
            div.setAttribute('style', 'width: 123px');
            document.body.appendChild(div);
            const img = new Image();
            img.onload = img.onerror = () => {
              out.img = img.naturalWidth;
              out.inline = window.__inline === undefined ? 'blocked' : 'ran';
              out.style = getComputedStyle(div).width;
              [inline, foreign, div].forEach((e) => e.remove());
              navigator.geolocation.getCurrentPosition(() => finish('granted'), (e) => finish(e.code));
            };
            img.src = 'data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9Q'
              + 'DwADhgGAWjR9awAAAABJRU5ErkJggg==';
            function finish(geo) {
              out.geo = geo;
              Notification.requestPermission().then((p) => { out.notification = p; done(out); });
            }""")
        self.assertEqual(r["img"], 1)             # data: images are allowed
        self.assertEqual(r["style"], "123px")     # inline styles too
        self.assertEqual(r["inline"], "blocked")  # inline and foreign scripts are not
        self.assertIn("script-src-elem inline", r["violations"])
        self.assertIn("script-src-elem http://127.0.0.1:9/x.js", r["violations"])
        self.assertEqual(r["geo"], 1)             # PERMISSION_DENIED
        self.assertEqual(r["notification"], "denied")

    def test_other_frames_cannot_reach_the_shell(self):
        d = self.app.driver
        d.execute_script(
            "for (const [id, sandbox] of [['same', null], ['opaque', 'allow-scripts']]) {"
            "  const f = document.createElement('iframe'); f.id = id;"
            "  if (sandbox) f.setAttribute('sandbox', sandbox);"
            "  f.src = '/index.html'; document.body.appendChild(f); }")
        for frame in ("same", "opaque"):
            el = wait_until(lambda: d.find_elements(By.ID, frame), ANSWER, frame)[0]
            d.switch_to.frame(el)
            try:
                wait_until(lambda: d.execute_script("return document.readyState") == "complete", ANSWER, "frame")
                seen = d.execute_script(
                    "let poke = 'sent';"
                    "try { window.top.document.dispatchEvent(new CustomEvent('tarvik:call',"
                    "  {detail: JSON.stringify({id: 1, body: JSON.stringify({cmd: 'engine_ping', args: {}})})})); }"
                    "catch (e) { poke = e.name; }"
                    "return [typeof window.__tarvik, typeof window.webkit, poke];")
            finally:
                d.switch_to.default_content()
            self.assertEqual(seen[:2], ["undefined", "undefined"], frame)
            if frame == "opaque":
                self.assertEqual(seen[2], "SecurityError")
        d.execute_script("for (const id of ['same', 'opaque']) document.getElementById(id).remove();")

    def test_menu_items_send_menu_action(self):
        self.app.listen("menu-action")
        # The page answers "file_batch" with its folder dialog: cancel it.
        self.app.queue_dialog_answer(None)
        self.app.key("ctrl+shift+o")
        self.assertEqual(self.app.wait_event("menu-action"), "file_batch")
        # Through the menu itself: F10 opens "File", Left wraps to "Help",
        # whose only item is activated.
        self.app.key("F10", "Left", "Down", "Return")
        self.app.wait_event("menu-action", lambda p: p == "app_check_updates")
        # In a text field (an input, a text area) the editing keys act on the
        # field, the other accelerators still reach the menu; outside a field
        # Ctrl+Z is the menu's again.
        d = self.app.driver
        value = "return document.getElementById('field').value"
        for tag in ("input", "textarea"):
            d.execute_script(f"const f = document.createElement('{tag}'); f.id = 'field';"
                             "document.body.appendChild(f); f.focus();")
            self._focus_told()

            def shows(text, what):
                # each step waits for the field to show the last one's result: a
                # wait for the empty field right after the typing would pass
                # before the keys had arrived
                wait_until(lambda: d.execute_script(value) == text, ANSWER, f"{what} in the {tag}",
                           explain=lambda: repr(d.execute_script(value)))
            self.app.key("a", "b")
            shows("ab", "the typing")
            self.app.key("ctrl+z")
            shows("", "the undo")
            self.app.key("ctrl+shift+z")
            shows("ab", "the redo")
            self.app.key("ctrl+a", "ctrl+x", "c", "ctrl+v")
            shows("cab", "cut and paste")
            self.app.key("ctrl+f")
            self.app.wait_event("menu-action", lambda p: p == "edit_find")
            self.assertFalse([p for p in self.app.events("menu-action") if p in ("edit_undo", "edit_redo")])
            d.execute_script("const f = document.getElementById('field'); f.blur(); f.remove();")
        self._focus_told()
        self.app.key("ctrl+z")
        self.app.wait_event("menu-action", lambda p: p == "edit_undo")

    def _focus_told(self):
        """Waits until the shell has the page's last word on where the focus
        is: the page tells it at once on focusin, after the events of a move on
        focusout, and the shell answers messages in the order they come."""
        self.app.driver.execute_async_script(
            "const done = arguments[arguments.length - 1];"
            "setTimeout(() => window.__tarvik.invoke('shell:app_version', {}).then(() => done(null), () => done(null)), 0);")

    def test_dialogs_answer_through_the_bridge(self):
        self.app.queue_dialog_answer("/tmp/chosen.pdf")
        self.assertEqual(self.app.invoke("shell:dialog_open",
                                         {"filters": [{"name": "PDF Document", "extensions": ["pdf"]}]}),
                         "/tmp/chosen.pdf")
        self.app.queue_dialog_answer(False)
        self.assertIs(self.app.invoke("shell:dialog_confirm", {"message": "Discard?"}), False)
        with self.assertRaises(TarvikError) as e:
            self.app.invoke("shell:dialog_message", {})
        self.assertEqual(str(e.exception), "invalid args `message` for command `shell:dialog_message`: "
                                           "command shell:dialog_message missing required key message")
        # The real message box. Every confirmation asks whether to throw work
        # away: Return answers Cancel; OK takes its own key (Alt+O).
        for keys, answer in ((["Return"], False), (["alt+o"], True)):
            self.assertIs(self.real_confirm(keys), answer, keys)

    def real_confirm(self, keys):
        d = self.app.driver
        dialog = self.app.new_window(lambda: d.execute_script(
            "window.__confirmed = 'waiting';"
            "window.__tarvik.invoke('shell:dialog_confirm', {message: 'Discard your edits?', title: 'Unsaved Work'})"
            ".then((v) => window.__confirmed = v);"), "Unsaved Work")
        self.assertEqual(d.execute_script("return window.__confirmed"), "waiting")
        time.sleep(0.5)
        self.app.key(*keys, window=dialog)
        wait_until(lambda: d.execute_script("return window.__confirmed") != "waiting", ANSWER, "the confirm answer")
        return d.execute_script("return window.__confirmed")

    def test_real_save_dialog_appends_the_filters_extension(self):
        d = self.app.driver
        target = os.path.join(self.app.env["TMPDIR"], "report")
        before = set(self.app.windows())
        d.execute_script(
            "window.__saved = 'waiting';"
            "window.__tarvik.invoke('shell:dialog_save', {defaultPath: arguments[0],"
            "  filters: [{name: 'PDF Document', extensions: ['pdf']}]})"
            ".then((v) => window.__saved = v, (e) => window.__saved = 'error: ' + e.message);", target)
        chooser = wait_until(lambda: list(set(self.app.windows()) - before), ANSWER, "the file chooser")[0]
        time.sleep(0.5)
        self.app.key("Return", window=chooser)
        wait_until(lambda: d.execute_script("return window.__saved") != "waiting", ANSWER, "the chosen name")
        self.assertEqual(d.execute_script("return window.__saved"), target + ".pdf")

    def test_window_keeps_its_minimum_size(self):
        d = self.app.driver
        d.set_window_rect(width=500, height=300)
        rect = wait_until(lambda: (lambda r: r if r["width"] < 1440 else None)(d.get_window_rect()), ANSWER, "resize")
        self.assertEqual((rect["width"], rect["height"]), (1060, 680))
        d.set_window_rect(width=1440, height=900)

    def test_webdriver_drives_the_page(self):
        d = self.app.driver
        d.execute_script(
            "const b = document.createElement('button'); b.id = 'e2e-ping'; b.textContent = 'Ping';"
            "b.onclick = () => window.__tarvik.invoke('engine_ping')"
            "  .then((r) => { b.textContent = 'pong ' + r.engine; });"
            "document.body.appendChild(b);")
        button = d.find_element(By.ID, "e2e-ping")
        button.click()
        wait_until(lambda: button.text == "pong tarvik-engine", ANSWER, "the button's answer")
        button_png = button.screenshot_as_png
        self.assertTrue(button_png.startswith(b"\x89PNG"))
        d.execute_script("document.getElementById('e2e-ping').remove()")


class DocumentFromAFolder(unittest.TestCase):
    """A document opened from a folder of the user's: where the export and
    batch dialogs start, and the keys of the metadata form's title field."""

    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="tarvik-docs-")
        cls.docs = os.path.join(cls.work, "my docs")
        os.makedirs(cls.docs)
        shutil.copy(FIXTURE, os.path.join(cls.docs, "a.pdf"))
        cls.app = TarvikApp(args=[os.path.join(cls.docs, "a.pdf")]).__enter__()
        cls.studio = Studio(cls.app)
        wait_until(lambda: cls.app.title() == "a.pdf \u2014 Tarvik", 120, "the document")
        cls.studio.wait_idle()

    @classmethod
    def tearDownClass(cls):
        cls.app.__exit__(None, None, None)
        shutil.rmtree(cls.work, ignore_errors=True)

    def test_export_dialogs_start_in_the_documents_folder(self):
        # The real dialog with its default name: Return writes it where the
        # dialog started (not the program's working folder or the session's).
        for keys, written in (("ctrl+s", "a_PDFUA_Fixed.pdf"), ("ctrl+shift+e", "a_Compliance_Audit.html")):
            chooser = self.app.new_window(lambda: self.app.key(keys), "Save")
            time.sleep(0.5)
            self.app.key("Return", window=chooser)
            path = os.path.join(self.docs, written)
            wait_until(lambda: self.studio.success_text() and path in self.studio.success_text(), 60, written)
            self.assertTrue(os.path.isfile(path), os.listdir(self.docs))

    def test_batch_output_chooser_starts_beside_the_audited_folder(self):
        audited = os.path.join(self.work, "audited")
        os.makedirs(audited)
        shutil.copy(FAILING, os.path.join(audited, "f.pdf"))
        try:
            self.app.queue_dialog_answer(audited)
            self.studio.operation(lambda: self.app.key("ctrl+shift+o"))
            title = "Choose Output Folder for Fixed PDF Copies (Originals Never Overwritten)"
            chooser = self.app.new_window(lambda: self.studio.click_button("Batch Tier-1 Auto-Fix (1)"), title)
            time.sleep(0.5)
            self.app.key("alt+o", window=chooser)  # the folder it shows
            wait_until(lambda: (self.studio.success_text() or "").startswith("Batch Auto-Fix finished"), 180,
                       "the batch fix")
            self.assertEqual(self.studio.success_text(),
                             f"Batch Auto-Fix finished. Fixed copies written to: {self.work}")
            self.assertTrue(os.path.isfile(os.path.join(self.work, "f_PDFUA_Fixed.pdf")))
        finally:
            self.studio.click_button("Document")

    def test_editing_keys_in_the_title_field_act_on_the_field(self):
        s, d = self.studio, self.app.driver
        s.open(os.path.join(self.docs, "a.pdf"))
        self.app.listen("menu-action")
        s.click_button("Edit Metadata")
        field = click_still(d, lambda: s.one("#metadata-form input[type='text']"), "the title field")
        before = field.get_attribute("value")
        time.sleep(0.3)
        self.app.type_text(" Draft")
        wait_until(lambda: field.get_attribute("value") == before + " Draft", ANSWER, "the typed title")
        self.app.key("ctrl+z")
        wait_until(lambda: field.get_attribute("value") == before, ANSWER, "the field's undo")
        self.app.key("ctrl+shift+z")
        wait_until(lambda: field.get_attribute("value") == before + " Draft", ANSWER, "the field's redo")
        self.assertEqual([p for p in self.app.events("menu-action") if p in ("edit_undo", "edit_redo")], [])
        # Saved, the title is a new revision; Ctrl+Z outside a field undoes it.
        s.save("Save")
        self.assertIn("Rev #1", s.text_of(".strip-compliance .strip-aside")[0])
        s.tab("audit")
        time.sleep(0.3)
        s.operation(lambda: self.app.key("ctrl+z"))
        self.app.wait_event("menu-action", lambda p: p == "edit_undo")
        self.assertIn("Rev #0", s.text_of(".strip-compliance .strip-aside")[0])


class SecondLaunch(unittest.TestCase):
    def test_second_launch_hands_over_its_pdfs(self):
        work = tempfile.mkdtemp(prefix="tarvik-second-")
        try:
            first, other = os.path.join(work, "a.pdf"), os.path.join(work, "other")
            os.makedirs(other)
            shutil.copy(FIXTURE, first)
            shutil.copy(FIXTURE, os.path.join(other, "b.pdf"))
            with TarvikApp(args=[first]) as app:
                app.invoke("peek_pending_open_files")  # the page has looked: new entries are announced
                app.listen("open-external-pdf")
                started = time.monotonic()
                r = app.launch(["b.pdf", "--strict-packaged", "missing.pdf"], cwd=other, timeout=30)
                self.assertEqual(r.returncode, 0, r.stderr)
                self.assertLess(time.monotonic() - started, 10)
                entry = app.wait_event("open-external-pdf")
                # The command line's a.pdf was entry 1; the missing file and the
                # switch are not queued.
                self.assertEqual(entry, {"id": 2, "path": os.path.join(other, "b.pdf")})
                time.sleep(0.5)
                self.assertEqual(len(app.events("open-external-pdf")), 1)
        finally:
            shutil.rmtree(work, ignore_errors=True)


class StartAndRestart(unittest.TestCase):
    def test_a_missing_session_bus_does_not_stop_the_program(self):
        with TarvikApp(env={"DBUS_SESSION_BUS_ADDRESS": "unix:path=/nonexistent/bus"}) as app:
            self.assertEqual(app.invoke("engine_ping")["engine"], "tarvik-engine")

    def test_restart_runs_the_program_again_in_its_place(self):
        with TarvikApp() as app:
            tmp = app.env["TMPDIR"]
            pid = app.pid
            old = [s for s in os.listdir(tmp) if s.startswith("tarvik-session-")]
            self.assertEqual(len(old), 1)
            try:
                app.driver.execute_script("setTimeout(() => window.__tarvik.invoke('shell:process_restart'), 0)")
            except WebDriverException:
                pass  # the automation session may end with the old program
            # Same process, new program: the old session folder is gone and
            # the new instance made its own, with its window.
            fresh = wait_until(lambda: [s for s in os.listdir(tmp) if s.startswith("tarvik-session-")
                                        and s not in old], 30, "the new session folder")
            self.assertEqual(len(fresh), 1)
            self.assertNotIn(old[0], os.listdir(tmp))
            self.assertTrue(os.path.exists(f"/proc/{pid}"))
            app._main_window = None
            wait_until(app.windows, 60, "the new window")  # a whole start, as TarvikApp allows it


class CloseRequest(unittest.TestCase):
    def test_closing_asks_the_page_first(self):
        with TarvikApp() as app:
            app.listen("tarvik://close-requested")
            # The page keeps the window while it holds unsaved work and the user
            # answers Cancel: open the sample and start a metadata draft.
            d = app.driver
            button = wait_until(lambda: d.find_elements(By.XPATH, "//button[normalize-space()='Open Sample Syllabus']"),
                                30, "the welcome screen")[0]
            click_still(d, button, "Open Sample Syllabus")
            button = wait_until(lambda: d.find_elements(By.XPATH, "//button[normalize-space()='Edit Metadata']"),
                                120, "the open sample")[0]
            click_still(d, button, "Edit Metadata")
            d.find_element(By.CSS_SELECTOR, "#metadata-form input[type='text']").send_keys(" (draft)")
            app.queue_dialog_answer(False)
            app.key("ctrl+w")
            self.assertEqual(app.wait_event("tarvik://close-requested"), {})
            time.sleep(0.5)
            self.assertEqual(app.invoke("shell:app_version"), "1.4.0")  # still open
            sessions = os.listdir(app.env["TMPDIR"])
            self.assertTrue(any(s.startswith("tarvik-session-") for s in sessions), sessions)
            # The second request gets OK, and the page lets the window go.
            app.queue_dialog_answer(True)
            try:
                app.invoke("shell:window_close")
            except WebDriverException:
                pass  # the window may be gone before the script's answer
            app.wait_exit(20)
            # Its session folder went with it.
            self.assertFalse(any(s.startswith("tarvik-session-") for s in os.listdir(app.env["TMPDIR"])))


if __name__ == "__main__":
    unittest.main()
