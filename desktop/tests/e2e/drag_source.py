"""A small GTK window that offers files as a drag from another program.

    python3 drag_source.py X Y FILE...

Shows a 120 x 120 window at (X, Y) whose whole area can be dragged; the drag
carries text/uri-list with the files' URIs. Prints "ready" when shown.
"""
import sys

import gi

gi.require_version("Gdk", "3.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Gdk, GLib, Gtk  # noqa: E402


def main():
    x, y, files = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3:]
    uris = [GLib.filename_to_uri(f, None) for f in files]
    win = Gtk.Window(title="tarvik-drag-source")
    win.set_default_size(120, 120)
    win.move(x, y)
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="drag me"))
    win.add(area)
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                         Gdk.DragAction.COPY)
    area.connect("drag-data-get", lambda w, ctx, data, info, t: data.set_uris(uris))
    win.connect("destroy", Gtk.main_quit)
    win.show_all()
    GLib.timeout_add(300, lambda: (print("ready", flush=True), False)[1])
    Gtk.main()


if __name__ == "__main__":
    main()
