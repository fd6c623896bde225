#!/usr/bin/env python3
"""The reference rating service: receives votes and exports the ratings files the client downloads.

Python standard library only, votes kept in SQLite. See server/README.md.

Votes:   POST /rateSoftware, /rateAddOn, /rateApp, /rateService, /rateStartup
         body: Base64 of the request text (Windows-1252), lines separated by CR LF:
         "&*uniqueid=<machine>", "&*ID=<identity>", "&*Rating=<1..5>", for add-ons "&*Browser=<0..4>".
         A start entry's identity is "<MD5>\t<company>\t<executable>\t<description>" (the file's
         digest and version texts, as the StartUp Tuner's ratings file names them).
         One vote per machine, identity (and browser): a new vote replaces the machine's old one.
         200 "OK" when stored, 400 with the reason otherwise.
Exports: GET /export/software-ratings.dat, /export/addon-ratings.dat, /export/app-ratings.dat,
         /export/services.dat, /export/startup.dat
         UTF-8 with a byte-order mark, CR LF lines "<identity>=<average>;<votes>", for add-ons
         "<identity>=<average>;<browser>;<votes>", for services "<identity>;<votes>;<average>", for
         start entries "<MD5>;<company>;<executable>;<description>;<votes>;<average>",
         the average with "." and two decimals.
Control (only with --test-control): POST /control/reset (all votes and modes), POST
         /control/mode?path=/export/app-ratings.dat&status=404 or &delay=3.5 (seconds before the
         answer), GET /control/votes (tab-separated: kind, machine, identity, browser, rating),
         GET /control/requests?path=/export/app-ratings.dat (how often that path was asked for).
"""
import argparse
import base64
import binascii
import os
import signal
import sqlite3
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import parse_qs, urlsplit

KINDS = {
    "/rateSoftware": "software",
    "/rateAddOn": "addon",
    "/rateApp": "app",
    "/rateService": "service",
    "/rateStartup": "startup",
}
EXPORTS = {
    "/export/software-ratings.dat": "software",
    "/export/addon-ratings.dat": "addon",
    "/export/app-ratings.dat": "app",
    "/export/services.dat": "service",
    "/export/startup.dat": "startup",
}
MAX_BODY = 16 * 1024
MAX_ID = 512


class VoteError(ValueError):
    pass


def parse_vote(kind, body):
    """The fields of a vote body, checked; raises VoteError with the reason."""
    try:
        text = base64.b64decode(body.strip(), validate=True).decode("cp1252", errors="strict")
    except (binascii.Error, ValueError, UnicodeDecodeError) as e:
        raise VoteError(f"body is not Base64 of Windows-1252 text: {e}")
    fields = {}
    for line in text.split("\r\n"):
        if not line.startswith("&*") or "=" not in line:
            raise VoteError(f"not a field line: {line!r}")
        name, value = line[2:].split("=", 1)
        if name in fields:
            raise VoteError(f"field {name} twice")
        fields[name] = value
    wanted = {"uniqueid", "ID", "Rating"} | ({"Browser"} if kind == "addon" else set())
    if set(fields) != wanted:
        raise VoteError(f"fields {sorted(fields)}, expected {sorted(wanted)}")
    machine, ident = fields["uniqueid"].strip(), fields["ID"]
    if not machine or len(machine) > 64:
        raise VoteError("bad uniqueid")
    # A start entry's identity is four tab-separated fields, each without blanks at its ends.
    parts = ident.split("\t") if kind == "startup" else [ident]
    if not ident or len(ident) > MAX_ID or any(c in ident for c in "=\r\n;") or any(p != p.strip() for p in parts):
        raise VoteError("bad ID")
    if kind == "startup" and (ident.count("\t") != 3 or not ident.split("\t")[2]):
        raise VoteError("a start entry's ID is MD5, company, executable and description, tab-separated")
    if kind != "startup" and "\t" in ident:
        raise VoteError("bad ID")
    if fields["Rating"] not in ("1", "2", "3", "4", "5"):
        raise VoteError("Rating must be 1 to 5")
    browser = 0
    if kind == "addon":
        if fields["Browser"] not in ("0", "1", "2", "3", "4"):
            raise VoteError("Browser must be 0 to 4")
        browser = int(fields["Browser"])
    return machine, ident, int(fields["Rating"]), browser


class Store:
    def __init__(self, path):
        self.lock = threading.Lock()
        self.db = sqlite3.connect(path, check_same_thread=False)
        self.db.execute(
            "CREATE TABLE IF NOT EXISTS votes (kind TEXT NOT NULL, machine TEXT NOT NULL, ident TEXT NOT NULL,"
            " browser INTEGER NOT NULL, rating INTEGER NOT NULL, received REAL NOT NULL,"
            " PRIMARY KEY (kind, machine, ident, browser))")
        self.db.commit()

    def vote(self, kind, machine, ident, rating, browser):
        with self.lock:
            self.db.execute("INSERT OR REPLACE INTO votes VALUES (?, ?, ?, ?, ?, ?)",
                            (kind, machine, ident, browser, rating, time.time()))
            self.db.commit()

    def export(self, kind):
        with self.lock:
            rows = self.db.execute(
                "SELECT ident, browser, AVG(rating), COUNT(*) FROM votes WHERE kind = ?"
                " GROUP BY ident, browser ORDER BY ident, browser", (kind,)).fetchall()
        lines = []
        for ident, browser, average, count in rows:
            if kind == "addon":
                lines.append(f"{ident}={average:.2f};{browser};{count}")
            elif kind == "service":
                lines.append(f"{ident};{count};{average:.2f}")
            elif kind == "startup":
                lines.append(";".join(ident.split("\t")) + f";{count};{average:.2f}")
            else:
                lines.append(f"{ident}={average:.2f};{count}")
        return ("\ufeff" + "".join(line + "\r\n" for line in lines)).encode("utf-8")

    def dump(self):
        with self.lock:
            rows = self.db.execute(
                "SELECT kind, machine, ident, browser, rating FROM votes ORDER BY received").fetchall()
        return "".join("\t".join(str(v) for v in row) + "\n" for row in rows).encode("utf-8")

    def reset(self):
        with self.lock:
            self.db.execute("DELETE FROM votes")
            self.db.commit()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "PurvaneRatings/1"

    def log_message(self, fmt, *args):
        if self.server.verbose:
            sys.stderr.write("%s %s\n" % (self.address_string(), fmt % args))

    def answer(self, status, body=b"", content_type="text/plain; charset=utf-8"):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Cache-Control", "no-cache")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    def test_mode(self, path):
        """Applies a status or delay set for this path through /control/mode; True when answered."""
        mode = self.server.modes.get(path)
        if not mode:
            return False
        if mode.get("delay"):
            time.sleep(mode["delay"])
        if mode.get("status"):
            self.answer(mode["status"], b"set by the test control\n")
            return True
        return False

    def read_body(self):
        length = self.headers.get("Content-Length", "0")
        if self.headers.get("Transfer-Encoding") or not length.isdigit() or int(length) > MAX_BODY:
            return None
        return self.rfile.read(int(length))

    def count(self, path):
        with self.server.counts_lock:
            self.server.counts[path] = self.server.counts.get(path, 0) + 1

    def do_GET(self):
        url = urlsplit(self.path)
        path = url.path
        if self.server.control and path == "/control/votes":
            return self.answer(200, self.server.store.dump())
        if self.server.control and path == "/control/requests":
            with self.server.counts_lock:
                n = self.server.counts.get(parse_qs(url.query).get("path", [""])[0], 0)
            return self.answer(200, f"{n}\n".encode())
        self.count(path)
        if self.test_mode(path):
            return
        kind = EXPORTS.get(path)
        if not kind:
            return self.answer(404, b"not found\n")
        return self.answer(200, self.server.store.export(kind), "application/octet-stream")

    def do_POST(self):
        url = urlsplit(self.path)
        body = self.read_body()
        if body is None:
            return self.answer(413 if self.headers.get("Content-Length", "").isdigit() else 411, b"bad length\n")
        if self.server.control and url.path.startswith("/control/"):
            return self.control(url)
        self.count(url.path)
        if self.test_mode(url.path):
            return
        kind = KINDS.get(url.path)
        if not kind:
            return self.answer(404, b"not found\n")
        try:
            machine, ident, rating, browser = parse_vote(kind, body.decode("ascii", errors="replace"))
        except VoteError as e:
            return self.answer(400, (str(e) + "\n").encode("utf-8"))
        self.server.store.vote(kind, machine, ident, rating, browser)
        return self.answer(200, b"OK\n")

    def control(self, url):
        q = parse_qs(url.query)
        if url.path == "/control/reset":
            self.server.store.reset()
            self.server.modes.clear()
            with self.server.counts_lock:
                self.server.counts.clear()
            return self.answer(200, b"OK\n")
        if url.path == "/control/mode":
            path = q.get("path", [""])[0]
            if not path.startswith("/"):
                return self.answer(400, b"path?\n")
            mode = {}
            try:
                if "status" in q:
                    mode["status"] = int(q["status"][0])
                if "delay" in q:
                    mode["delay"] = min(float(q["delay"][0]), 60.0)
            except ValueError:
                return self.answer(400, b"number?\n")
            self.server.modes[path] = mode
            return self.answer(200, b"OK\n")
        return self.answer(404, b"not found\n")


def serve(args):
    server = ThreadingHTTPServer((args.host, args.port), Handler)
    server.daemon_threads = True
    server.store = Store(args.db)
    server.control = args.test_control
    server.modes = {}
    server.counts = {}
    server.counts_lock = threading.Lock()
    server.verbose = args.verbose
    port = server.server_address[1]
    if args.port_file:
        tmp = args.port_file + ".tmp"
        with open(tmp, "w") as f:
            f.write(f"{port}\n")
        os.replace(tmp, args.port_file)
    print(f"Rating service on http://{args.host}:{port}", flush=True)
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    try:
        server.serve_forever(poll_interval=0.2)
    finally:
        server.server_close()


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    p.add_argument("--host", default="127.0.0.1")
    p.add_argument("--port", type=int, default=8080, help="0: a free port")
    p.add_argument("--db", default="ratings.sqlite", help="SQLite file of the votes")
    p.add_argument("--port-file", help="write the port into this file once listening")
    p.add_argument("--pid-file", help="with --background: the server's process id; with --stop: whom to stop")
    p.add_argument("--background", action="store_true", help="detach, return when the port is known")
    p.add_argument("--stop", action="store_true", help="stop the server named in --pid-file")
    p.add_argument("--test-control", action="store_true", help="enable the /control/ URLs (tests only)")
    p.add_argument("--verbose", action="store_true")
    args = p.parse_args()

    if args.stop:
        try:
            with open(args.pid_file) as f:
                pid = int(f.read().strip())
            os.kill(pid, signal.SIGTERM)
        except (OSError, ValueError, TypeError) as e:
            print(f"nothing stopped: {e}", file=sys.stderr)
        return 0
    if args.background:
        if not args.port_file:
            p.error("--background needs --port-file")
        if os.path.exists(args.port_file):
            os.remove(args.port_file)
        child = os.fork()
        if child == 0:
            os.setsid()
            devnull = os.open(os.devnull, os.O_RDWR)
            for fd in (0, 1, 2):
                os.dup2(devnull, fd)
            try:
                serve(args)
            finally:
                os._exit(0)
        if args.pid_file:
            with open(args.pid_file, "w") as f:
                f.write(f"{child}\n")
        for _ in range(100):
            if os.path.exists(args.port_file):
                with open(args.port_file) as f:
                    print(f"Rating service on port {f.read().strip()} (process {child})")
                return 0
            time.sleep(0.05)
        print("the rating service did not start", file=sys.stderr)
        os.kill(child, signal.SIGTERM)
        return 1
    serve(args)
    return 0


if __name__ == "__main__":
    sys.exit(main())
