#!/usr/bin/python3
"""The page of `vozur run --web` in a real browser (headless Chromium driven by Selenium).

Runs the stock-taking example with --web, opens its page, and works it as a person would: chooses in
the menu, scans a code in the scan box, presses keys on the page and on the keyboard, drops a picture
of a label, saves a screenshot, measures how long a key press takes to come back as a new screen,
and ends the session from the page. It checks the page (the screen picture changes, the log shows the
scan) and the terminal (its screen text when the session ended, and the recorded script replayed).

usage: browser_session.py VOZUR EXAMPLES_DIR [--page-screenshot FILE]
Exit status 77 (skipped) only when Chromium cannot run here.
"""
import contextlib
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time
import urllib.error
import urllib.request

SKIP = 77


# What the page showed, printed with a failure (set once the page is open).
page_log = None


def fail(message):
    print("FAILED: " + message, file=sys.stderr)
    if page_log:
        try:
            print("the page's session log:\n" + page_log(), file=sys.stderr)
        except Exception:
            pass
    sys.exit(1)


def start_browser(downloads):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    chromium = shutil.which("chromium")
    driver_path = shutil.which("chromedriver")
    if not chromium or not driver_path:
        print("SKIPPED: Chromium or chromedriver is not installed here (scripts/ensure-deps installs them)")
        sys.exit(SKIP)
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--window-size=1400,1000", "--autoplay-policy=no-user-gesture-required"):
        options.add_argument(arg)
    options.add_experimental_option("prefs", {"download.default_directory": downloads,
                                              "download.prompt_for_download": False})
    try:
        driver = webdriver.Chrome(service=Service(driver_path), options=options)
    except Exception as e:  # the browser itself cannot start: no display libraries, no sandbox ...
        print("SKIPPED: Chromium cannot run here: " + str(e).splitlines()[0])
        sys.exit(SKIP)
    driver.execute_cdp_cmd("Page.setDownloadBehavior", {"behavior": "allow", "downloadPath": downloads})
    return driver


def wait_for(what, check, seconds=15):
    deadline = time.time() + seconds
    while time.time() < deadline:
        value = check()
        if value:
            return value
        time.sleep(0.02)
    fail("timed out waiting for " + what)


@contextlib.contextmanager
def web_session(vozur, args):
    """A `vozur run --web` session of its own: the process and its page's address."""
    process = subprocess.Popen([vozur, "run", "--web"] + args, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    try:
        line = process.stderr.readline()
        if "the terminal's page: " not in line:
            fail("no page address: " + line)
        yield process, line.split("the terminal's page: ")[1].strip()
    finally:
        if process.poll() is None:
            process.kill()
        process.wait()


def http_status(url):
    try:
        with urllib.request.urlopen(url, timeout=5) as response:
            return response.status
    except urllib.error.HTTPError as e:
        return e.code


def main():
    vozur, examples = sys.argv[1], sys.argv[2]
    page_shot = sys.argv[4] if len(sys.argv) > 4 and sys.argv[3] == "--page-screenshot" else None
    work = tempfile.mkdtemp(prefix="vozur-web-test-")
    downloads = os.path.join(work, "downloads")
    os.makedirs(downloads)
    terminal = os.path.join(work, "terminal")
    shutil.copytree(os.path.join(examples, "terminals", "stocktake"), terminal)
    record = os.path.join(work, "browser.script")
    program = os.path.join(examples, "stocktake.sb3")

    driver = start_browser(downloads)
    process = subprocess.Popen([vozur, "run", "--web", "127.0.0.1:0", "--terminal", terminal, "--screen-text",
                                "--record", record, program],
                               stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    stderr_lines = []
    url_found = threading.Event()

    def read_stderr():
        for line in process.stderr:
            stderr_lines.append(line)
            if "the terminal's page: " in line:
                url_found.set()
    reader = threading.Thread(target=read_stderr, daemon=True)
    reader.start()
    try:
        if not url_found.wait(15):
            fail("vozur run --web printed no page address:\n" + "".join(stderr_lines))
        url = next(l for l in stderr_lines if "the terminal's page: " in l).split("the terminal's page: ")[1].strip()
        base, token = url.split("/?token=")
        if not re.fullmatch(r"http://127\.0\.0\.1:\d+", base) or not re.fullmatch(r"[0-9a-f]{64}", token):
            fail("unexpected page address " + url)

        # Without the token nothing is served; with it, nothing outside the page's folder.
        for path, expected in (("/", 403), ("/app.js", 403), ("/?token=" + "0" * 64, 403),
                               ("/?token=" + token, 200), ("/app.js?token=" + token, 200),
                               ("/../CMakeCache.txt?token=" + token, 404),
                               ("/%2e%2e%2fCMakeCache.txt?token=" + token, 404),
                               ("/.hidden?token=" + token, 404)):
            status = http_status(base + path)
            if status != expected:
                fail(f"GET {path}: status {status}, expected {expected}")

        driver.get(url)
        js = driver.execute_script
        global page_log
        page_log = lambda: js("return document.getElementById('log').innerText + '\\n[said] ' + "
                              "document.getElementById('said').textContent + '\\n[screen]\\n' + "
                              "document.getElementById('screen-text').textContent")
        wait_for("the first screen", lambda: js("return window.vozur && window.vozur.frames > 0 && window.vozur.state"))
        first = js("return document.getElementById('screen').toDataURL()")
        wait_for("the main menu", lambda: js("return window.vozur.state.kind") == "choice")

        def screen_text():
            return js("return window.vozur.state ? window.vozur.state.screenText : ''") or ""

        def log_text():
            return js("return document.getElementById('log').textContent")

        # The menu: choose 1 in the dialog box of the page.
        driver.find_element("id", "choice").clear()
        driver.find_element("id", "choice").send_keys("1")
        driver.find_element("css selector", "#choose button").click()
        wait_for("the scan prompt", lambda: "Scan an item" in screen_text())
        if js("return document.getElementById('screen').toDataURL()") == first:
            fail("the screen picture on the page did not change after the menu choice")

        # The scan box: a code and its symbology.
        from selenium.webdriver.support.ui import Select
        Select(driver.find_element("id", "symbology")).select_by_visible_text("JAN")
        driver.find_element("id", "code").send_keys("4912345000101")
        driver.find_element("css selector", "#scan button").click()
        wait_for("the item of the scanned code", lambda: "Green tea 500ml" in screen_text())
        wait_for("the scan in the session log", lambda: "scan JAN \"4912345000101\"" in log_text())

        # Keys: two on the page's keypad, ENT from the keyboard.
        driver.find_element("css selector", "#keypad button[data-key='2']").click()
        driver.find_element("css selector", "#keypad button[data-key='4']").click()
        wait_for("the typed count", lambda: "24" in screen_text())
        from selenium.webdriver.common.action_chains import ActionChains
        from selenium.webdriver.common.keys import Keys
        driver.find_element("tag name", "header").click()  # the keyboard goes to the page, not a box
        ActionChains(driver).send_keys(Keys.ENTER).perform()
        wait_for("the counted line", lambda: "Lines   1" in screen_text())

        # A picture of a label dropped on the drop box, decoded by the terminal's reader.
        with open(os.path.join(examples, "stocktake-item.png"), "rb") as f:
            picture = list(f.read())
        js("""const bytes = new Uint8Array(arguments[0]);
              const transfer = new DataTransfer();
              transfer.items.add(new File([bytes], 'label.png', {type: 'image/png'}));
              document.getElementById('drop').dispatchEvent(
                  new DragEvent('drop', {dataTransfer: transfer, bubbles: true, cancelable: true}));""", picture)
        wait_for("the item of the dropped picture", lambda: "A4 copy paper" in screen_text())
        if page_shot:  # the picture of the page the README shows
            driver.set_window_size(1640, 1000)
            js("window.scrollTo(0, 0)")
            time.sleep(0.3)
            driver.save_screenshot(page_shot)

        # Latency: a key press on the page until the new screen arrives, 50 times (a digit, then BS).
        before = js("return window.vozur.latencies.length")
        for i in range(50):
            key = "1" if i % 2 == 0 else "BS"
            driver.find_element("css selector", f"#keypad button[data-key='{key}']").click()
            wait_for(f"the screen after press {i + 1}",
                     lambda: js("return window.vozur.latencies.length") > before + i, seconds=10)
        latencies = js("return window.vozur.latencies")[before:before + 50]
        print(f"latency from a key press on the page to the new screen: median {statistics.median(latencies):.1f} ms, "
              f"min {min(latencies):.1f} ms, max {max(latencies):.1f} ms over {len(latencies)} presses")

        driver.find_element("css selector", "#keypad button[data-key='5']").click()
        driver.find_element("css selector", "#keypad button[data-key='ENT']").click()
        wait_for("the second counted line", lambda: "Lines   2" in screen_text())

        # A step that does not fit is said on the page, and the session goes on.
        driver.find_element("id", "step").send_keys("answer yes")
        driver.find_element("css selector", "#step-form button").click()
        wait_for("the refusal of a step that does not fit",
                 lambda: "does not fit here" in js("return document.getElementById('said').textContent"))

        # The screenshot button saves the screen as a 320 x 240 PNG.
        driver.find_element("id", "shot").click()
        shot = wait_for("the saved screenshot", lambda: [f for f in os.listdir(downloads) if f.endswith(".png")])
        with open(os.path.join(downloads, shot[0]), "rb") as f:
            head = f.read(24)
        if head[:8] != b"\x89PNG\r\n\x1a\n" or int.from_bytes(head[16:20], "big") != 320 or \
                int.from_bytes(head[20:24], "big") != 240:
            fail("the screenshot is not a 320 x 240 PNG")

        # Escape on the keyboard is C: back to the menu; then Finish, and yes in the page's dialog box.
        driver.find_element("tag name", "header").click()
        ActionChains(driver).send_keys(Keys.ESCAPE).perform()
        wait_for("the menu again", lambda: js("return window.vozur.state.kind") == "choice")
        driver.find_element("id", "choice").clear()
        driver.find_element("id", "choice").send_keys("3")
        driver.find_element("css selector", "#choose button").click()
        wait_for("the question", lambda: js("return window.vozur.state.kind") == "question")
        driver.find_element("css selector", "#dialog button[data-step='answer yes']").click()
        ended = wait_for("the end on the page", lambda: js("return window.vozur.ended"))
        if "exit status 0" not in ended:
            fail("the page was told: " + ended)
        try:
            out, _ = process.communicate(timeout=15)
        except subprocess.TimeoutExpired:
            fail("vozur run did not end with the application")

        # Touch: a click on the Cancel button drawn on the screen of the widgets example empties its grid.
        # The canvas shows each pixel of the screen as 2 x 2 inside a 6-pixel border; Selenium's offsets
        # count from the element's middle.
        with web_session(vozur, [os.path.join(examples, "widgets.sb3")]) as (widgets, widgets_url):
            driver.get(widgets_url)
            wait_for("the widgets example's window", lambda: "Goods in" in screen_text())
            Select(driver.find_element("id", "symbology")).select_by_visible_text("JAN")
            driver.find_element("id", "code").send_keys("4912345000101")
            driver.find_element("css selector", "#scan button").click()
            wait_for("the scanned row", lambda: "Items: 1" in screen_text())
            canvas = driver.find_element("id", "screen")
            box = js("const r = arguments[0].getBoundingClientRect(); return [r.width, r.height]", canvas)
            x, y = 266, 188  # the middle of the Cancel button (216, 172, 100 x 32)
            ActionChains(driver).move_to_element_with_offset(
                canvas, int(6 + x * 2 - box[0] / 2), int(6 + y * 2 - box[1] / 2)).click().perform()
            wait_for("the emptied grid", lambda: "Items: 0" in screen_text())
            wait_for("the tap in the log", lambda: re.search(r"step page:\d+: tap 26[4-8] 18[6-9]", log_text()))

            # "End session" ends a session whose program still waits.
            driver.find_element("id", "end").click()
            wait_for("the end of the widgets example on the page", lambda: js("return window.vozur.ended"))
            if widgets.wait(timeout=15) != 0:
                fail(f"the session ended from the page left with status {widgets.returncode}")

        # The LED the menu example lights before its page opened is shown to the page when it opens.
        with web_session(vozur, [os.path.join(examples, "menu.sb3")]) as (menu, menu_url):
            driver.get(menu_url)
            wait_for("the menu example's LED", lambda: js("return document.getElementById('led').title")
                     .startswith("led: on 5,"))
            driver.find_element("id", "end").click()
            wait_for("the end of the menu example on the page", lambda: js("return window.vozur.ended"))
    finally:
        driver.quit()
        if process.poll() is None:
            process.kill()
            process.wait()
    reader.join(5)
    if process.returncode != 0:
        fail(f"vozur run ended with status {process.returncode}:\n" + "".join(stderr_lines))
    # The terminal's own account of the session: its screen as it ended.
    screen = out.split("--- screen ---\n", 1)[-1]
    if "Lines   2" not in screen:
        fail("the terminal's screen at the end does not show two counted lines:\n" + out)

    # The browser session, recorded, replays as a script on a fresh copy of the terminal.
    with open(record) as f:
        script = f.read()
    for line in ("choose 1", 'scan JAN "4912345000101"', "key 2", "key ENT", 'scan JAN "4912345000903"'):
        if line + "\n" not in script:
            fail(f"the recorded script has no line {line!r}:\n{script}")
    replay_terminal = os.path.join(work, "replay")
    shutil.copytree(os.path.join(examples, "terminals", "stocktake"), replay_terminal)
    replay = subprocess.run([vozur, "run", program, "--terminal", replay_terminal, "--script", record],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60)
    if replay.returncode != 0:
        fail(f"the recorded script does not replay (status {replay.returncode}):\n{replay.stderr}\n{script}")
    shutil.rmtree(work, ignore_errors=True)
    print("the page and the terminal agree; the recorded session replays")


if __name__ == "__main__":
    main()
