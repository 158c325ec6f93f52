#!/usr/bin/env python3
"""A small window of another program that files can be dragged from, as from a file manager.

Usage: drag_source.py TITLE X Y PATH...
Shows a 200 x 120 window titled TITLE at X, Y; a drag started in it with the first mouse button offers the
paths as "text/uri-list" (escaped file: addresses). It runs until it is terminated.
"""
import signal
import sys

import gi

gi.require_version("Gtk", "3.0")
gi.require_version("Gdk", "3.0")
from gi.repository import GLib, Gdk, Gtk  # noqa: E402


def main():
    title, x, y, *paths = sys.argv[1:]
    uris = [GLib.filename_to_uri(path, None) for path in paths]
    window = Gtk.Window(title=title)
    window.set_default_size(200, 120)
    window.move(int(x), int(y))
    area = Gtk.EventBox()
    area.add(Gtk.Label(label="drag me"))
    window.add(area)
    area.drag_source_set(Gdk.ModifierType.BUTTON1_MASK, [Gtk.TargetEntry.new("text/uri-list", 0, 0)],
                         Gdk.DragAction.COPY)

    def offer(_widget, _context, data, _info, _time):
        data.set_uris(uris)

    area.connect("drag-data-get", offer)
    window.connect("destroy", Gtk.main_quit)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGTERM, Gtk.main_quit)
    window.show_all()
    Gtk.main()


if __name__ == "__main__":
    main()
