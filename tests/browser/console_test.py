#!/usr/bin/python3
"""The organiser's console in a real headless Chromium against a real tsukikage-server.

Starts the server (short pace, two simulated opponents, a fresh database),
logs in through the address `tsukikage-server admin console-url` prints,
changes the schedule, the notice and the settings, pushes a picture, starts a
short match and watches it end, reads its standings in 履歴 and exports the
CSV files. It checks each change where it lands (the admin API and the
players' port), that a foreign web page in the same browser can change
nothing, and saves a screenshot of each page.

Usage: console_test.py path/to/tsukikage-server SCREENSHOT_DIR
Exit 0 on success, 1 on a failure, 77 when Chromium, its driver or Selenium
is missing (CTest counts that as skipped).
"""
import collections
import csv
import http.server
import io
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"

try:
    from selenium import webdriver
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support import expected_conditions
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    print("SKIP: python3-selenium is not installed (bash scripts/setup installs it)")
    sys.exit(77)


class Failure(Exception):
    pass


def check(condition, message):
    if not condition:
        raise Failure(message)


def say(text):
    print(f"console_test: {text}", flush=True)


class Server:
    """A tsukikage-server child on free loopback ports."""

    def __init__(self, binary, work):
        self.binary = binary
        self.database = os.path.join(work, "members.sqlite")
        self.log = open(os.path.join(work, "server.log"), "w+", encoding="utf-8")
        self.process = subprocess.Popen(
            [binary, "--port", "0", "--admin-port", "0", "--database", self.database,
             "--pace", "600ms", "--gap", "700ms", "--open-before", "3s", "--near-go", "500ms",
             "--lead-in", "500ms", "--lead", "100ms", "--opponent", "ツバメ:1", "--opponent", "フクロウ:1"],
            stdout=self.log, stderr=subprocess.STDOUT, cwd=work)
        self.admin_port = None
        self.root = None
        until = time.monotonic() + 20
        while time.monotonic() < until and self.admin_port is None:
            if self.process.poll() is not None:
                break
            self.log.seek(0)
            text = self.log.read()
            admin = re.search(r"admin port 127\.0\.0\.1:(\d+)\n", text)
            root = re.search(r"server root (http://\S+)\n", text)
            if admin and root:
                self.admin_port = int(admin.group(1))
                self.root = root.group(1)
            else:
                time.sleep(0.05)
        if self.admin_port is None:
            self.log.seek(0)
            raise Failure("the server did not start:\n" + self.log.read())
        self.secret_file = self.database + ".console-secret"
        with open(self.secret_file, encoding="ascii") as f:
            self.secret = f.read().strip()

    def admin_client(self, *words):
        return subprocess.run(
            [self.binary, "admin", "--admin-port", str(self.admin_port), "--secret-file", self.secret_file,
             *words], capture_output=True, text=True, timeout=30)

    def api(self, path):
        request = urllib.request.Request(f"http://127.0.0.1:{self.admin_port}{path}",
                                         headers={"X-Console-Secret": self.secret})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.loads(answer.read().decode("utf-8"))

    def players(self, path):
        with urllib.request.urlopen(self.root + path, timeout=10) as answer:
            return answer.read()

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()


NICKNAME_SYMBOLS = "1234567890ABCDEFgh"


def server_text(text):
    """A text in the players' server text form: each character's code page
    932 code as four of the nickname symbols."""
    groups = []
    for ch in text:
        code = int.from_bytes(ch.encode("cp932"), "big")
        groups.append(f"hhh{code:X}" if code < 0x10 else f"gg{code:02X}" if code < 0x100 else f"{code:04X}")
    return "".join(groups)


def register(server, nickname):
    """The client's registration over the players' port; the member number,
    or None when the nickname is taken."""
    get = lambda path: server.players(path).decode("ascii", "replace").strip()
    check(get("nicka/busyin.dat") != "1", "the registration is busy")
    get("nicka/busyin.php")
    code = server_text(nickname)
    try:
        for place, symbol in enumerate(code, start=1):
            get(f"nicka/nick{place}/nick{NICKNAME_SYMBOLS.index(symbol) + 1:02d}.php")
        get("nicka/checkirai.php")
        until = time.monotonic() + 10
        while get("nicka/checkirai.dat") != "0":
            check(time.monotonic() < until, "the nickname check did not end")
            time.sleep(0.05)
        taken = get("nicka/mbr.dat") == "1"
        number = None if taken else f"{int(get('nicka/mbrnbr.dat')) - 1:05d}"
    finally:
        for place in range(1, 41):
            get(f"nicka/nick{place}/nick00.php")
        get("nicka/busyinclr.php")
    return number


class ForeignPage:
    """A web page of another origin on loopback that tries to drive the admin
    side through the browser: a GET by an image, a POST by fetch, a form."""

    def __init__(self, admin_port):
        target = f"http://127.0.0.1:{admin_port}"
        page = f"""<!DOCTYPE html><html><body><p id="done">…</p>
<img src="{target}/rest?on=1" alt="">
<form id="f" method="POST" action="{target}/rest?on=1" target="sink"></form>
<iframe name="sink"></iframe>
<script>
fetch("{target}/rest?on=1", {{method: "POST", mode: "no-cors", body: "x"}}).catch(() => {{}});
fetch("{target}/state").then(r => r.text()).then(t => {{ window.stolen = t; }}).catch(() => {{ window.stolen = "refused"; }});
document.getElementById("f").submit();
setTimeout(() => {{ document.getElementById("done").textContent = "done"; }}, 1500);
</script></body></html>""".encode("utf-8")

        class Handler(http.server.BaseHTTPRequestHandler):
            def do_GET(self):
                self.send_response(200)
                self.send_header("Content-Type", "text/html; charset=utf-8")
                self.send_header("Content-Length", str(len(page)))
                self.end_headers()
                self.wfile.write(page)

            def log_message(self, *args):
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = f"http://127.0.0.1:{self.httpd.server_address[1]}/"
        self.thread = threading.Thread(target=self.httpd.serve_forever, daemon=True)
        self.thread.start()

    def stop(self):
        self.httpd.shutdown()
        self.httpd.server_close()


def make_picture(path):
    convert = shutil.which("convert")
    check(convert, "ImageMagick's convert is missing (bash scripts/setup installs it)")
    subprocess.run([convert, "-size", "160x120", "gradient:skyblue-navy", "-fill", "white",
                    "-draw", "circle 80,60 80,30", path], check=True, timeout=60)
    with open(path, "rb") as f:
        data = f.read()
    check(data[:2] == b"\xff\xd8", "convert made no JPEG")
    return data


def browser(work, downloads):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for flag in ("--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                 "--disable-dev-shm-usage", "--window-size=1280,900", "--lang=ja",
                 f"--user-data-dir={os.path.join(work, 'chromium-profile')}"):
        options.add_argument(flag)
    options.add_experimental_option("prefs", {
        "download.default_directory": downloads,
        "download.prompt_for_download": False,
        "intl.accept_languages": "ja",
    })
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    return driver


def run(binary, shots):
    work = tempfile.mkdtemp(prefix="tsukikage-console-")
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    os.makedirs(shots, exist_ok=True)
    server = Server(binary, work)
    foreign = ForeignPage(server.admin_port)
    driver = None
    try:
        driver = browser(work, downloads)
        wait = WebDriverWait(driver, 20)
        by_id = lambda name: driver.find_element(By.ID, name)
        base = f"http://127.0.0.1:{server.admin_port}/"

        def shot(name):
            time.sleep(0.3)  # the flash message and the last poll in place
            path = os.path.join(shots, name + ".png")
            driver.save_screenshot(path)
            say(f"screenshot {path}")

        def tab(name):
            driver.find_element(By.CSS_SELECTOR, f'#tabs [data-tab="{name}"]').click()
            wait.until(lambda d: d.find_element(By.ID, "page-" + name).is_displayed())

        def flash_says(text):
            wait.until(lambda d: text in d.find_element(By.ID, "flash").text)

        # --- a foreign page in the organiser's browser changes nothing -----
        driver.get(foreign.url)
        wait.until(lambda d: d.find_element(By.ID, "done").text == "done")
        wait.until(lambda d: d.execute_script("return window.stolen !== undefined"))
        check(server.players("rest.txt") == b"0", "a foreign page put the server at rest")
        stolen = driver.execute_script("return window.stolen")
        check(stolen == "refused", f"a foreign page read the admin state: {stolen!r}")

        # --- ログイン ------------------------------------------------------
        driver.get(base)
        wait.until(lambda d: d.find_element(By.ID, "page-login").is_displayed())
        by_id("login-secret").send_keys("0" * 64)
        by_id("login-secret").submit()
        wait.until(lambda d: d.find_element(By.ID, "login-error").is_displayed())
        check("違います" in by_id("login-error").text, "a wrong secret was not refused")
        check(not by_id("tabs").is_displayed(), "the tabs show without a login")
        shot("01-login")

        url = server.admin_client("console-url")
        check(url.returncode == 0, "console-url failed: " + url.stderr)
        console_url = url.stdout.strip()
        check(console_url == f"{base}#secret={server.secret}", "console-url printed " + console_url)
        driver.get(console_url)
        wait.until(lambda d: d.find_element(By.ID, "page-match").is_displayed())
        # The secret leaves the address bar and the history, and stays in
        # this tab's session storage.
        check(driver.current_url == base, "the secret stayed in the address: " + driver.current_url)
        check(driver.execute_script("return sessionStorage.getItem('tsukikage-console-secret')") == server.secret,
              "the secret is not in the session storage")
        wait.until(lambda d: d.find_element(By.ID, "m-phase").text == "予定なし")

        # --- 予定 ----------------------------------------------------------
        tab("schedule")
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#s-weekdays input")) == 7)
        for day in ("1", "7"):  # Sunday and Saturday off
            box = by_id("s-day-" + day)
            if box.is_selected():
                box.click()
        for time_of_day in ("21:00:00", "19:30:00"):
            driver.execute_script("arguments[0].value = arguments[1]", by_id("s-time-new"), time_of_day)
            by_id("s-time-add").click()
        driver.execute_script("arguments[0].value = '2026-12-29'", by_id("s-day-new"))
        by_id("s-day-add").click()
        driver.find_element(By.CSS_SELECTOR, "#schedule-form button[type=submit]").click()
        flash_says("予定を保存しました")
        settings = server.api("/settings")
        check(settings["weekdays"] == "23456", f"weekdays {settings['weekdays']}")
        check(settings["startTimes"] == ["19:30:00", "21:00:00"], f"start times {settings['startTimes']}")
        check(settings["daysOff"] == ["2026-12-29"], f"days off {settings['daysOff']}")
        check(server.players("serial/demo/youbi.txt").decode().strip() == "23456", "the players' weekdays did not change")
        wait.until(lambda d: d.find_element(By.ID, "s-next").text not in ("", "―", "なし"))
        shot("02-schedule")

        # --- お知らせ ------------------------------------------------------
        tab("notice")
        notice = "今夜は七時半から。\n<b>太字にはならない</b> & 〆"
        text = by_id("n-text")
        wait.until(lambda d: d.find_element(By.ID, "n-text").get_attribute("value") != "")
        text.clear()
        text.send_keys(notice)
        check(by_id("n-preview").text == notice.replace("\n", "\n"), "the preview shows " + by_id("n-preview").text)
        check(not driver.find_elements(By.CSS_SELECTOR, "#n-preview b"), "the preview made markup of the text")
        driver.find_element(By.CSS_SELECTOR, "#notice-form button[type=submit]").click()
        flash_says("お知らせを保存しました")
        check(server.api("/settings")["notice"] == notice, "the notice was not saved")
        shot("03-notice")

        # --- 設定 ----------------------------------------------------------
        tab("settings")
        wait.until(lambda d: d.find_element(By.ID, "g-label").get_attribute("value") != "")
        by_id("g-label").clear()
        by_id("g-label").send_keys("yoru")
        by_id("g-special").click()  # the special-card effect off
        driver.find_element(By.CSS_SELECTOR, "#settings-form button[type=submit]").click()
        flash_says("設定を保存しました")
        settings = server.api("/settings")
        check(settings["sessionLabel"] == "yoru" and settings["specialFlag"] == "0",
              f"settings {settings['sessionLabel']} {settings['specialFlag']}")
        check(server.players("yakuhuda.dat").decode().strip() == "0", "the players' special flag did not change")
        shot("04-settings")

        # --- 共有画像 ------------------------------------------------------
        tab("image")
        picture_path = os.path.join(work, "sakura.jpg")
        picture = make_picture(picture_path)
        by_id("i-key").send_keys("sakura1")
        by_id("i-file").send_keys(picture_path)
        wait.until(lambda d: d.execute_script("return document.getElementById('i-preview').naturalWidth") == 160)
        driver.find_element(By.CSS_SELECTOR, "#image-form button[type=submit]").click()
        flash_says("「sakura1」")
        check(server.players("freeOne/gazou.dat") == b"sakura1", "the picture's key did not reach the players")
        check(server.players("freeOne/flsakura1.jpg") == picture, "the players get another picture")
        shot("05-image")
        by_id("i-hide").click()
        flash_says("「no」")
        check(server.players("freeOne/gazou.dat") == b"no", "no did not reach the players")
        by_id("i-show").click()
        wait.until(lambda d: server.players("freeOne/gazou.dat") == b"sakura1")
        by_id("i-join").click()
        driver.switch_to.alert.accept()
        flash_says("「siroji」")
        check(server.players("freeOne/gazou.dat") == b"siroji", "siroji did not reach the players")
        by_id("i-hide").click()
        wait.until(lambda d: server.players("freeOne/gazou.dat") == b"no")

        # --- 会員: a member registered by the players' protocol, freed ------
        first = register(server, "さくら")
        check(first is not None, "the nickname could not be registered")
        check(register(server, "もみじ") is not None, "the second nickname could not be registered")
        check(register(server, "さくら") is None, "a nickname was registered twice")
        tab("members")
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#u-rows tr")) == 2)
        row = next(r for r in driver.find_elements(By.CSS_SELECTOR, "#u-rows tr") if "さくら" in r.text)
        check(first in row.text, f"the member row: {row.text}")
        row.find_element(By.TAG_NAME, "button").click()
        driver.switch_to.alert.accept()
        flash_says("名前を解放しました")
        wait.until(lambda d: "解放済み" in d.find_element(By.ID, "u-rows").text)
        freed = [m for m in server.api("/members")["members"] if m["member"] == first]
        check(freed and freed[0]["freed"], f"the member was not freed: {freed}")
        again = register(server, "さくら")
        check(again is not None and again != first, f"the freed nickname registered as {again}")
        by_id("u-reload").click()
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#u-rows tr")) == 3)
        shot("06-members")

        # --- 試合: a short match with the two opponents -------------------
        tab("match")
        by_id("m-in").clear()
        by_id("m-in").send_keys("1")
        by_id("m-start").click()
        driver.switch_to.alert.accept()
        flash_says("試合を予約しました")
        try:
            WebDriverWait(driver, 20).until(lambda d: d.find_element(By.ID, "m-phase").text == "読み上げ中")
            WebDriverWait(driver, 20).until(
                lambda d: len(d.find_elements(By.CSS_SELECTOR, "#m-takes tr")) >= 5)
            # The card in play, between two cards' gaps. A card is in play
            # for about a fifth of each card's time (the opponents' reactions
            # at this pace, then the gap and the lead), so one of the
            # console's polls, one a second, soon falls on one.
            WebDriverWait(driver, 45).until(lambda d: d.find_element(By.ID, "m-card").text.isdigit())
        except TimeoutException:
            raise Failure(f"the match did not get under way: phase {by_id('m-phase').text}, "
                          f"card {by_id('m-card').text}")
        shot("07-match")
        # 44 cards at the least gap and lead: some 50 s.
        until = time.monotonic() + 100
        while time.monotonic() < until and not server.api("/history")["matches"]:
            time.sleep(0.25)
        matches = server.api("/history")["matches"]
        check(len(matches) == 1 and matches[0]["outcome"] == "finished", f"the match did not end: {matches}")
        takes = {p["nickname"]: p["takes"] for p in matches[0]["players"]}
        check(set(takes) == {"ツバメ", "フクロウ"}, f"players {takes}")
        wait.until(lambda d: "ツバメ" in d.find_element(By.ID, "m-report").text)
        # The match is marked stored in the history.
        wait.until(lambda d: d.find_element(By.ID, "m-stored").text == "保存済み"
                   and "保存済み" in d.find_element(By.ID, "m-stored-matches").text)
        check(not by_id("m-store-error").is_displayed(), "a storage error shown: " + by_id("m-store-error").text)

        # --- 履歴 ----------------------------------------------------------
        tab("history")
        wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#h-matches tr")) == 1)
        standings = by_id("h-standings").text
        check("ツバメ" in standings and "フクロウ" in standings, "standings: " + standings)
        driver.find_element(By.CSS_SELECTOR, "#h-matches button").click()
        wait.until(lambda d: d.find_element(By.ID, "h-match").is_displayed())
        rows = [r.text for r in driver.find_elements(By.CSS_SELECTOR, "#h-match-players tr")]
        # Equal takes share a rank, and either may come first then.
        best = max(takes.values())
        check(len(rows) == 2
              and any(rows[0].startswith("1 " + n) for n, t in takes.items() if t == best)
              and rows[0].endswith(str(best)),
              f"the match's standings in the page: {rows}, the server's: {takes}")
        # A member's page: the freed one's first number, who played no match.
        by_id("h-member-number").send_keys("1")
        driver.find_element(By.CSS_SELECTOR, "#h-member-form button[type=submit]").click()
        wait.until(lambda d: d.find_element(By.ID, "h-member").is_displayed())
        check("さくら" in by_id("h-member-title").text and first in by_id("h-member-title").text,
              "the member's page: " + by_id("h-member-title").text)
        check("試合 0 回" in by_id("h-member-totals").text, "the member's totals: " + by_id("h-member-totals").text)
        driver.execute_script("window.scrollTo(0, 0)")
        shot("08-history")
        # A period: the match's day holds it, the next day holds nothing.
        day = matches[0]["date"]
        following = time.strftime("%Y-%m-%d", time.localtime(time.mktime(time.strptime(day, "%Y-%m-%d")) + 86400 + 7200))
        for start, count in ((day, 1), (following, 0)):
            driver.execute_script("arguments[0].value = arguments[1]; arguments[2].value = arguments[1]",
                                  by_id("h-from"), start, by_id("h-to"))
            driver.find_element(By.CSS_SELECTOR, "#h-form button[type=submit]").click()
            wait.until(lambda d: len(d.find_elements(By.CSS_SELECTOR, "#h-matches tr")) == count
                       and len(d.find_elements(By.CSS_SELECTOR, "#h-standings tr")) == 2 * count)
        check(by_id("h-matches-empty").is_displayed(), "an empty period says nothing")
        driver.execute_script("arguments[0].value = ''; arguments[1].value = ''", by_id("h-from"), by_id("h-to"))

        def exported(button, name):
            path = os.path.join(downloads, name)
            by_id(button).click()
            until = time.monotonic() + 15
            while time.monotonic() < until and not os.path.exists(path):
                time.sleep(0.1)
            check(os.path.exists(path), f"{name} was not downloaded")
            with open(path, "rb") as f:
                data = f.read()
            check(data.startswith(b"\xef\xbb\xbf"), f"{name} has no byte order mark")
            return list(csv.DictReader(io.StringIO(data[3:].decode("utf-8"), newline="")))

        rows = exported("h-csv-matches", "matches.csv")
        check({(r["nickname"], int(r["takes"])) for r in rows} == set(takes.items()),
              f"matches.csv: {rows}")
        rows = exported("h-csv-standings", "standings.csv")
        check({r["nickname"]: (int(r["takes"]), r["rank"]) for r in rows}
              == {n: (t, str(1 + sum(u > t for u in takes.values()))) for n, t in takes.items()},
              f"standings.csv: {rows}")
        rows = exported("h-csv-match", f"match-{matches[0]['id']}.csv")
        taken = collections.Counter(r["taker"] for r in rows if r["taker"])
        # An opponent may take no card at all: it then has no row as taker.
        check(dict(taken) == {n: t for n, t in takes.items() if t}, f"the match's CSV: {rows}")
        say(f"match: {takes}; CSV files checked")
    finally:
        if driver is not None:
            driver.quit()
        foreign.stop()
        server.stop()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    for tool in (CHROMIUM, CHROMEDRIVER):
        if not os.access(tool, os.X_OK):
            print(f"SKIP: {tool} is missing (bash scripts/setup installs chromium and chromium-driver)")
            return 77
    started = time.monotonic()
    try:
        run(os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2]))
    except Failure as failure:
        say(f"FAILED: {failure}")
        return 1
    say(f"passed in {time.monotonic() - started:.1f} s; screenshots in {os.path.abspath(sys.argv[2])}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
