#!/usr/bin/python3
"""A window of one desktop toolkit that takes file drops, as a DAW's track area does.

    drop_target.py gtk|qt X Y WIDTH HEIGHT OUT

Creates OUT.ready once the window is on screen. Each drop appends one JSON line to OUT:
{"uris": [the URIs as offered], "files": [each decoded to a path by the toolkit], "errors": [...]}.
Decoding uses the toolkit's own functions (GLib.filename_from_uri, QUrl.toLocalFile), so a URI that the
toolkit would refuse or misread shows up as an error or a wrong path. Ends by itself after two minutes.
"""

import json
import os
import sys

toolkit, x, y, width, height, out = sys.argv[1], *map(int, sys.argv[2:6]), sys.argv[6]


def record(uris, files, errors):
    with open(out, "a", encoding="utf-8") as f:
        f.write(json.dumps({"uris": uris, "files": files, "errors": errors}) + "\n")


def announce_ready():
    open(out + ".ready", "w").close()
    return False


def run_gtk():
    import gi

    gi.require_version("Gtk", "3.0")
    gi.require_version("Gdk", "3.0")
    from gi.repository import Gdk, GLib, Gtk

    window = Gtk.Window(title="GTK drop target")
    window.set_default_size(width, height)
    window.move(x, y)
    window.add(Gtk.Label(label="Drop files here (GTK)"))
    window.drag_dest_set(Gtk.DestDefaults.ALL, [Gtk.TargetEntry.new("text/uri-list", 0, 0)], Gdk.DragAction.COPY)

    def received(widget, context, px, py, data, info, time):
        uris, files, errors = list(data.get_uris() or []), [], []
        if not uris:
            errors.append("no URIs in: %r" % data.get_data())
        for uri in uris:
            try:
                files.append(GLib.filename_from_uri(uri)[0])
            except GLib.Error as e:
                errors.append(e.message)
        record(uris, files, errors)

    window.connect("drag-data-received", received)
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    GLib.timeout_add(300, announce_ready)
    GLib.timeout_add_seconds(120, Gtk.main_quit)
    Gtk.main()


def run_qt():
    os.environ.setdefault("QT_QPA_PLATFORM", "xcb")
    from PyQt6.QtCore import QTimer
    from PyQt6.QtWidgets import QApplication, QLabel

    class Target(QLabel):
        def __init__(self):
            super().__init__("Drop files here (Qt)")
            self.setAcceptDrops(True)

        def dragEnterEvent(self, event):
            if event.mimeData().hasUrls():
                event.acceptProposedAction()

        def dragMoveEvent(self, event):
            event.acceptProposedAction()

        def dropEvent(self, event):
            mime = event.mimeData()
            raw = bytes(mime.data("text/uri-list")).decode("utf-8", "replace")
            uris = [line for line in raw.split("\r\n") if line and not line.startswith("#")]
            files = [url.toLocalFile() for url in mime.urls()]
            errors = [] if files else ["no URLs in: %r" % raw]
            event.acceptProposedAction()
            record(uris, files, errors)

    app = QApplication(sys.argv[:1])
    target = Target()
    target.setGeometry(x, y, width, height)
    target.show()
    QTimer.singleShot(300, announce_ready)
    QTimer.singleShot(120000, app.quit)
    app.exec()


{"gtk": run_gtk, "qt": run_qt}[toolkit]()
