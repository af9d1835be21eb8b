#!/usr/bin/python3
"""The phones' page in a real browser against the real program.

Headless chromium (through chromedriver and Selenium) opens the page of a
vexalo-karaoke started on a home of its own, with its remote on at 127.0.0.1:
two phones under two names queue songs and the rotation interleaves them, a
title made of markup shows as text, one phone removes its song, the host's
phone starts the queue and skips a singer, and after the program's restart
the phones come back by themselves with their names and the queue. Every
address used is loopback. Run under an X display (xvfb-run).
"""
import argparse
import configparser
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
import urllib.request

from selenium import webdriver
from selenium.common.exceptions import NoAlertPresentException, WebDriverException
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By

GUEST = "0123456789abcdef0123456789abcdef"
HOST = "fedcba9876543210fedcba9876543210"
MARKUP = "<img src=x onerror=alert(1)>"
SONGS = ["Abba - Waterloo", "Zaz - Je veux", "Stromae - Alors on danse", MARKUP, "Angèle - Balance ton quoi"]
WAIT = 30


def log(*parts):
    print("phones:", *parts, flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def make_video(path):
    subprocess.run(["ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i", "testsrc2=size=320x180:rate=15",
                    "-f", "lavfi", "-i", "sine=frequency=330:sample_rate=22050", "-t", "90",
                    "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-c:a", "aac", path],
                   check=True)


def wait_for(what, check, seconds=WAIT):
    end = time.monotonic() + seconds
    last = None
    while time.monotonic() < end:
        try:
            last = check()
            if last:
                return last
        except WebDriverException as error:
            last = error
        time.sleep(0.1)
    raise AssertionError("%s: not within %d s (last: %r)" % (what, seconds, last))


class Player:
    """vexalo-karaoke on its own home, its remote on at a fixed port of loopback."""

    def __init__(self, binary, home, port):
        self.binary, self.home, self.port = binary, home, port
        self.process = None

    def start(self):
        env = dict(os.environ)
        env.update({"HOME": self.home, "USERPROFILE": self.home,
                    "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
                    "XDG_DATA_HOME": os.path.join(self.home, ".local/share"),
                    "VEXALO_REMOTE_ADDRESS": "127.0.0.1", "VEXALO_REMOTE_PORT": str(self.port),
                    "VEXALO_CONTENT_BASE_URL": "https://127.0.0.1:9", "VEXALO_PROBE_HOST": "127.0.0.1:9",
                    "QT_QPA_PLATFORM": "xcb"})
        self.log = open(os.path.join(self.home, "player.log"), "ab")
        self.process = subprocess.Popen([self.binary], env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                        cwd=self.home)
        wait_for("the page served", lambda: self.status("/p/%s/" % GUEST) == 200, 60)

    def status(self, path):
        try:
            with urllib.request.urlopen("http://127.0.0.1:%d%s" % (self.port, path), timeout=5) as answer:
                return answer.status
        except urllib.error.HTTPError as error:
            return error.code
        except OSError:
            return 0

    def stored_queue_holds(self, titles, gone):
        """Whether the queue the program last wrote to its settings holds these titles and not those."""
        try:
            with open(os.path.join(self.home, ".config", "Vexalo", "Vexalo Karaoke.ini"), encoding="utf-8",
                      errors="replace") as settings:
                lines = settings.read().splitlines()
        except OSError:
            return False
        section, state = "", ""
        for line in lines:
            if line.startswith("["):
                section = line.strip()
            elif section == "[queue]" and line.startswith("state="):
                state = line
        return bool(state) and all(t in state for t in titles) and not any(t in state for t in gone)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(20)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None


def prepare_home(home, cache):
    library = os.path.join(home, "Documents", "VexaloKaraokeVideos")
    os.makedirs(library)
    os.makedirs(cache, exist_ok=True)
    video = os.path.join(cache, "phones-song.mp4")
    if not os.path.exists(video):
        make_video(video + ".part.mp4")
        os.rename(video + ".part.mp4", video)
    for title in SONGS:
        shutil.copyfile(video, os.path.join(library, title + ".mp4"))
    # The switch on and the links known, as a host who turned it on before.
    config = os.path.join(home, ".config", "Vexalo")
    os.makedirs(config)
    settings = configparser.ConfigParser()
    settings.optionxform = str
    settings["remote"] = {"enabled": "true", "guestToken": GUEST, "hostToken": HOST}
    with open(os.path.join(config, "Vexalo Karaoke.ini"), "w") as out:
        settings.write(out, space_around_delimiters=False)


class Phone:
    def __init__(self, url, profile, width=390, height=844):
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for flag in ["--headless=new", "--disable-background-networking", "--disable-component-update",
                     "--disable-sync", "--no-first-run", "--disable-default-apps", "--user-data-dir=" + profile,
                     "--window-size=%d,%d" % (width, height)]:
            options.add_argument(flag)
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        self.driver = webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)
        self.driver.set_window_size(width, height)
        self.driver.get(url)

    def find(self, selector):
        return self.driver.find_element(By.CSS_SELECTOR, selector)

    def all(self, selector):
        return self.driver.find_elements(By.CSS_SELECTOR, selector)

    def visible(self, selector):
        found = self.all(selector)
        return bool(found) and found[0].is_displayed()

    def text(self, selector):
        return self.driver.execute_script(
            "const e = document.querySelector(arguments[0]); return e ? e.textContent : null", selector)

    def connected(self):
        return self.text("#link") == "Connecté"

    def name(self, name):
        wait_for("the name form", lambda: self.visible("#nameInput"))
        self.find("#nameInput").send_keys(name)
        self.find("#nameForm button").click()
        wait_for("the party shown", lambda: self.visible("#party") and self.connected())

    def add(self, query, title):
        """Adds the song found by the query; again if the player refused it
        (the queue kept from the last run is read a moment after the start)."""
        box = self.find("#search")
        box.clear()
        box.send_keys(query)
        before = len(self.queue("#mine li"))

        # The list is drawn again as the answers to each letter typed come:
        # a row found may be gone by the click, and is looked for again.
        def tapped():
            for row in self.all("#results li"):
                if row.find_element(By.CSS_SELECTOR, "p.title").get_attribute("textContent") == title:
                    row.find_element(By.TAG_NAME, "button").click()
                    return True
            return False
        for attempt in range(5):
            wait_for("the result %r" % title, tapped)
            try:
                wait_for("%r among my songs" % title, lambda: len(self.queue("#mine li")) > before, 5)
                return
            except AssertionError:
                log("added again after:", self.text("#toast"))
        raise AssertionError("%r never added (last message: %r)" % (title, self.text("#toast")))

    def queue(self, selector="#upNext li"):
        """(title, singer) of each row."""
        rows = self.driver.execute_script("""
            return Array.from(document.querySelectorAll(arguments[0])).map(li => [
                li.querySelector('p.title').textContent,
                li.querySelector('p.meta').textContent.split(' \u00b7 ')[0]]);""", selector)
        return [tuple(row) for row in rows]

    def no_alert(self):
        try:
            self.driver.switch_to.alert
            return False
        except NoAlertPresentException:
            return True

    def close(self):
        self.driver.quit()


def run(args, folder):
    home = os.path.join(folder, "home")
    prepare_home(home, args.cache)
    player = Player(args.player, home, free_port())
    phones = []
    try:
        player.start()
        base = "http://127.0.0.1:%d/p/" % player.port
        # What a guest's link may not do: checked with the program itself.
        assert player.status("/") == 403
        assert player.status("/p/%s/" % ("0" * 32)) == 403

        alice = Phone(base + GUEST + "/", os.path.join(folder, "alice"))
        bruno = Phone(base + GUEST + "/", os.path.join(folder, "bruno"))
        phones += [alice, bruno]
        alice.name("Alice")
        bruno.name("Bruno")
        alice.add("waterloo", "Waterloo")
        wait_for("Alice's first song", lambda: len(alice.queue()) == 1)
        alice.add("zaz", "Je veux")
        wait_for("Alice's second song", lambda: len(alice.queue()) == 2)
        bruno.add("stromae", "Alors on danse")
        bruno.add("<img", MARKUP)
        expected = [("Waterloo \u2014 Abba", "Alice"), ("Alors on danse \u2014 Stromae", "Bruno"),
                    ("Je veux \u2014 Zaz", "Alice"), (MARKUP, "Bruno")]
        # The rotation interleaves the two singers, and both phones see it.
        wait_for("the rotation on Alice's phone", lambda: alice.queue() == expected)
        wait_for("the rotation on Bruno's phone", lambda: bruno.queue() == expected)
        log("rotation", alice.queue())
        # Markup in a title is shown as those characters, never as an element.
        assert alice.driver.execute_script("return document.querySelectorAll('main img').length") == 0
        assert alice.no_alert() and bruno.no_alert()
        assert [row[0] for row in bruno.queue("#mine li")] == ["Alors on danse \u2014 Stromae", MARKUP]

        # Bruno takes his song out: gone on every phone.
        row = [r for r in bruno.all("#mine li") if r.find_element(By.CSS_SELECTOR, "p.title").get_attribute("textContent") == MARKUP][0]
        row.find_element(By.TAG_NAME, "button").click()
        wait_for("the removal on Alice's phone", lambda: alice.queue() == expected[:3])

        # The host's phone: starts the queue, then skips the singer of the song playing.
        host = Phone(base + HOST + "/", os.path.join(folder, "host"))
        phones.append(host)
        host.name("Hôte")
        wait_for("the host's controls", lambda: host.visible("#hostControls"))
        assert not alice.visible("#hostControls")
        host.find("#next").click()
        wait_for("Waterloo playing", lambda: (alice.text("#nowTitle") or "").startswith("Waterloo")
                 and (alice.text("#nowMeta") or "").startswith("Alice"))
        if args.shots:
            # What a guest sees while a song plays (the last message gone).
            alice.driver.execute_script("document.getElementById('toast').hidden = true")
            alice.driver.save_screenshot(os.path.join(args.shots, "remote-phone.png"))
        host.find("#skipSinger").click()
        wait_for("Bruno's song playing after the skip",
                 lambda: (alice.text("#nowTitle") or "").startswith("Alors on danse"))
        wait_for("the queue after the skip", lambda: alice.queue() == [("Je veux \u2014 Zaz", "Alice")])

        # The program restarts: the phones come back by themselves, with their names and the queue.
        # The queue is written to the settings file on a worker thread: once
        # it holds the last change, the restart must bring that queue back.
        wait_for("the queue written", lambda: player.stored_queue_holds(["Je veux"], ["Waterloo", "Alors on danse"]))
        player.stop()
        wait_for("the phones told", lambda: not alice.connected() and not bruno.connected())
        player.start()
        wait_for("Alice back", alice.connected, 60)
        wait_for("Bruno back", bruno.connected, 60)
        wait_for("the queue again on Alice's phone", lambda: alice.queue() == [("Je veux \u2014 Zaz", "Alice")])
        assert alice.text("#myName") == "Alice" and bruno.text("#myName") == "Bruno"
        assert [row[0] for row in alice.queue("#mine li")] == ["Je veux \u2014 Zaz"]
        log("all steps passed")
    finally:
        for phone in phones:
            try:
                phone.close()
            except Exception:
                pass
        player.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--player", required=True)
    parser.add_argument("--cache", required=True, help="where the test video is kept between runs")
    parser.add_argument("--shots", help="folder for the phone page's screenshot")
    args = parser.parse_args()
    args.player = os.path.abspath(args.player)
    args.cache = os.path.abspath(args.cache)
    folder = tempfile.mkdtemp(prefix="vexalo-phones-")
    try:
        run(args, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    print("1 passed, 0 failed")


if __name__ == "__main__":
    sys.exit(main())
