"""Debian's chromium, headless, driven over the DevTools protocol, and a
static file server on loopback: what the page's browser tests and its
benchmark share.

The protocol runs over a pair of pipes (--remote-debugging-pipe: commands
in on descriptor 3, answers and events out on descriptor 4, each message a
JSON text ended by a NUL byte), so nothing but the Python standard library
is needed and no port is opened for it.
"""

import fcntl
import http.server
import json
import os
import queue
import shutil
import subprocess
import threading
import time
import urllib.parse
from pathlib import Path

CHROMIUM = "/usr/bin/chromium"


class ProtocolError(RuntimeError):
    pass


class Browser:
    """One headless chromium with a fresh profile in folder, and one page."""

    def __init__(self, folder, executable=CHROMIUM):
        self.folder = Path(folder)
        profile = self.folder / "profile"
        profile.mkdir(parents=True)
        commands_read, self._commands = os.pipe()
        self._answers, answers_write = os.pipe()
        # The child's ends moved above 4, so that putting them at 3 and 4
        # closes neither.
        commands_read, answers_write = (self._above_four(fd) for fd in (commands_read, answers_write))
        flags = [
            "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
            "--disable-background-networking", "--disable-component-update", "--disable-sync",
            f"--user-data-dir={profile}", "--remote-debugging-pipe", "about:blank",
        ]
        # The sandbox needs user namespaces that root is not given here.
        if os.geteuid() == 0:
            flags.append("--no-sandbox")
        # bash puts the two pipes at descriptors 3 and 4, where chromium
        # looks for them.
        script = f'exec "$0" "$@" 3<&{commands_read} 4>&{answers_write} {commands_read}<&- {answers_write}>&-'
        self._log = open(self.folder / "chromium.log", "wb")
        self.process = subprocess.Popen(
            ["/bin/bash", "-c", script, executable, *flags],
            pass_fds=(commands_read, answers_write), stdin=subprocess.DEVNULL,
            stdout=self._log, stderr=subprocess.STDOUT)
        os.close(commands_read)
        os.close(answers_write)
        self._next_id = 0
        self._waiting = {}
        self._lock = threading.Lock()
        self.events = queue.Queue()
        self.requests = []
        self.exceptions = []
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Network"):
            self.page(f"{domain}.enable")

    @staticmethod
    def _above_four(fd):
        moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
        os.close(fd)
        return moved

    def _read(self):
        pending = b""
        while True:
            chunk = os.read(self._answers, 1 << 16)
            if not chunk:
                break
            pending += chunk
            while b"\0" in pending:
                text, pending = pending.split(b"\0", 1)
                message = json.loads(text)
                if "id" in message:
                    with self._lock:
                        answer = self._waiting.pop(message["id"], None)
                    if answer is not None:
                        answer.put(message)
                    continue
                method = message.get("method")
                params = message.get("params", {})
                if method == "Network.requestWillBeSent":
                    self.requests.append(params["request"]["url"])
                elif method == "Runtime.exceptionThrown":
                    self.exceptions.append(params["exceptionDetails"])
                self.events.put(message)
        with self._lock:
            for answer in self._waiting.values():
                answer.put({"error": {"message": "chromium closed the pipe"}})

    def call(self, method, params=None, session=None, timeout=60):
        answer = queue.Queue()
        with self._lock:
            self._next_id += 1
            message = {"id": self._next_id, "method": method, "params": params or {}}
            if session:
                message["sessionId"] = session
            self._waiting[self._next_id] = answer
        os.write(self._commands, json.dumps(message).encode() + b"\0")
        try:
            result = answer.get(timeout=timeout)
        except queue.Empty:
            raise ProtocolError(f"{method}: no answer in {timeout} s") from None
        if "error" in result:
            raise ProtocolError(f"{method}: {result['error'].get('message')}")
        return result.get("result", {})

    def page(self, method, params=None, timeout=60):
        return self.call(method, params, self.session, timeout)

    def wait_event(self, method, timeout=60, matches=lambda params: True):
        """The params of the next event named method that matches; other
        events are dropped."""
        deadline = time.monotonic() + timeout
        while True:
            left = deadline - time.monotonic()
            if left <= 0:
                raise ProtocolError(f"no {method} in {timeout} s")
            try:
                message = self.events.get(timeout=left)
            except queue.Empty:
                continue
            if message.get("method") == method and matches(message.get("params", {})):
                return message["params"]

    def evaluate(self, expression, timeout=60):
        """The value of a JavaScript expression in the page, promises awaited."""
        result = self.page("Runtime.evaluate", {
            "expression": expression, "awaitPromise": True, "returnByValue": True,
        }, timeout)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise ProtocolError(f"in the page: {text}")
        return result["result"].get("value")

    def wait_for(self, expression, timeout=30):
        """Waits until the expression is true in the page; its value."""
        deadline = time.monotonic() + timeout
        while True:
            value = self.evaluate(expression)
            if value:
                return value
            if time.monotonic() > deadline:
                raise ProtocolError(f"not true in {timeout} s: {expression}")
            time.sleep(0.02)

    def navigate(self, url):
        """Loads url and waits for the page to say it is ready: the new
        page, once its load event has been seen (the old one may have said
        so too)."""
        while not self.events.empty():
            self.events.get_nowait()
        self.page("Page.navigate", {"url": url})
        self.wait_event("Page.loadEventFired")
        self.wait_for("document.body && document.body.dataset.ready === 'true'")

    def set_files(self, selector, paths):
        document = self.page("DOM.getDocument")["root"]["nodeId"]
        node = self.page("DOM.querySelector", {"nodeId": document, "selector": selector})["nodeId"]
        self.page("DOM.setFileInputFiles", {"nodeId": node, "files": [str(p) for p in paths]})

    def allow_downloads(self, folder):
        self.call("Browser.setDownloadBehavior", {
            "behavior": "allow", "downloadPath": str(folder), "eventsEnabled": True})

    def download(self, click_expression, folder, timeout=30):
        """Runs the expression (a click on a download button) and returns the
        path of the file it downloads, once complete."""
        self.evaluate(click_expression)
        begun = self.wait_event("Browser.downloadWillBegin", timeout)
        self.wait_event("Browser.downloadProgress", timeout,
                        lambda p: p["guid"] == begun["guid"] and p["state"] in ("completed", "canceled"))
        return Path(folder) / begun["suggestedFilename"]

    def close(self):
        try:
            self.call("Browser.close", timeout=10)
        except ProtocolError:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self._commands)
        self._reader.join(timeout=5)
        os.close(self._answers)
        self._log.close()


class Site:
    """The page's folder served on 127.0.0.1 at a free port, with extra
    folders at their own paths (fixtures/); it records each path asked for."""

    def __init__(self, root, folders=None):
        self.root = Path(root)
        self.folders = {name: Path(path) for name, path in (folders or {}).items()}
        self.paths = []
        site = self

        class Handler(http.server.SimpleHTTPRequestHandler):
            extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                              ".wasm": "application/wasm", ".js": "text/javascript"}

            def translate_path(self, path):
                site.paths.append(path)
                parts = urllib.parse.unquote(urllib.parse.urlsplit(path).path).lstrip("/").split("/")
                base = site.root
                if parts and parts[0] in site.folders:
                    base, parts = site.folders[parts[0]], parts[1:]
                parts = [p for p in parts if p not in ("", ".", "..")]
                return str(base.joinpath(*parts))

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.origin = f"http://127.0.0.1:{self.server.server_address[1]}"
        self._thread = threading.Thread(target=self.server.serve_forever, daemon=True)
        self._thread.start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()
        self._thread.join()


def fresh_folder(path):
    path = Path(path)
    shutil.rmtree(path, ignore_errors=True)
    path.mkdir(parents=True)
    return path
