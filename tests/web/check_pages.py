#!/usr/bin/env python3
"""Opens picslice's web pages in headless Chromium, at a desktop's width and
at a phone's (360 px), and uses them as a person would: every picture has
decoded, a click at the centre of each hotspot, at the scale the picture is
shown, goes to its target (invisible ones included), a macro's area has no
link, the page scrolls only up and down, and it runs no script and fetches
nothing outside ROOT (the page's own folder by default): each image and
each link, but for the hotspots' with a pattern, is a file below ROOT, and
each link to a part of a page leads to an element of that page.

usage: check_pages.py [--topic-url PATTERN] [--root ROOT] PAGE...
Prints for each page and width a line of its numbers, and for each picture
a line "PAGE WIDTH: ALT natural WxH shown WxH" (a metafile's natural size is
its drawing's). Exit status 0 when every check holds, 1 when one fails (each
failure is printed), 77 when Chromium or Selenium is missing."""

import pathlib
import shutil
import sys
import urllib.parse

try:
    from selenium import webdriver
    from selenium.webdriver.common.action_chains import ActionChains
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
except ImportError:
    print("python3-selenium is not installed")
    sys.exit(77)

WIDTHS = (1280, 1200, 375, 360)


def browser():
    driver_path = shutil.which("chromedriver")
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not driver_path or not chromium:
        print("chromium and chromium-driver are not installed")
        sys.exit(77)
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1200,900", "--hide-scrollbars"):
        options.add_argument(arg)
    return webdriver.Chrome(options=options, service=Service(executable_path=driver_path))


def set_width(driver, width):
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": width, "height": 900, "deviceScaleFactor": 1, "mobile": width < 600})


def rect(driver, element):
    return driver.execute_script(
        "const r = arguments[0].getBoundingClientRect(); return [r.left, r.top, r.width, r.height];", element)


def expected_link(page_url, pattern, target):
    escaped = urllib.parse.quote(target, safe="")
    if pattern is None:
        return page_url.split("#")[0] + "#" + escaped
    return urllib.parse.urljoin(page_url, pattern.replace("%s", escaped))


def check_pictures(driver, where, width, failures):
    for picture in driver.find_elements(By.CSS_SELECTOR, ".picture"):
        shown = rect(driver, picture)
        img = picture.find_elements(By.CSS_SELECTOR, "img")
        svg = picture.find_elements(By.CSS_SELECTOR, "svg")
        if img:
            done, natural_w, natural_h = driver.execute_script(
                "const i = arguments[0]; return [i.complete, i.naturalWidth, i.naturalHeight];", img[0])
            if not done or natural_w == 0:
                failures.append(f"{where}: {img[0].get_attribute('alt')} did not decode")
            alt = img[0].get_attribute("alt")
            inner = rect(driver, img[0])
            if [round(v) for v in inner[2:]] != [round(v) for v in shown[2:]]:
                failures.append(f"{where}: {alt} drawn {inner[2:]} in a box of {shown[2:]}")
        elif svg:
            natural_w, natural_h = (round(float(svg[0].get_attribute(a))) for a in ("width", "height"))
            figure = driver.execute_script("return arguments[0].closest('figure').id;", picture)
            alt = f"drawing {figure}"
            if driver.execute_script("return arguments[0].querySelectorAll('*').length;", svg[0]) == 0:
                failures.append(f"{where}: {alt} is empty")
        else:
            natural_w = natural_h = 0
            alt = "frame"
        print(f"{where} {width}: {alt} natural {natural_w}x{natural_h} shown {round(shown[2])}x{round(shown[3])}")


def check_spots(driver, page_url, where, pattern, failures):
    clicks = 0
    figures = len(driver.find_elements(By.CSS_SELECTOR, "figure"))
    for f in range(figures):
        figure = driver.find_elements(By.CSS_SELECTOR, "figure")[f]
        # A cell's text without the notes beside it (a help file's target
        # topic).
        rows = [[driver.execute_script(
            "const c = arguments[0].cloneNode(true); c.querySelectorAll('.note').forEach(n => n.remove());"
            "return c.textContent;", td) for td in row.find_elements(By.TAG_NAME, "td")]
                for row in figure.find_elements(By.CSS_SELECTOR, "table tr")][1:]
        for p in range(len(figure.find_elements(By.CSS_SELECTOR, ".picture"))):
            figure = driver.find_elements(By.CSS_SELECTOR, "figure")[f]
            spots = figure.find_elements(By.CSS_SELECTOR, ".picture")[p].find_elements(By.CSS_SELECTOR, ".spot")
            if len(spots) != len(rows):
                failures.append(f"{where}: {len(spots)} areas over a picture of {len(rows)} hotspots")
                continue
            for i, row in enumerate(rows):
                # Found again each time: a click that leaves the page makes
                # the elements of before stale.
                picture = driver.find_elements(By.CSS_SELECTOR, "figure")[f].find_elements(
                    By.CSS_SELECTOR, ".picture")[p]
                spot = picture.find_elements(By.CSS_SELECTOR, ".spot")[i]
                kind, target = row[0], row[3]
                if kind == "Macro":
                    if spot.tag_name == "a" or spot.get_attribute("title") != target:
                        failures.append(f"{where}: macro area {spot.tag_name} titled {spot.get_attribute('title')!r}")
                    continue
                # In a help file whose topics are known: a link to the place
                # of the target topic's pictures on the page, or no link but
                # where it leads.
                href = spot.get_attribute("href") if spot.tag_name == "a" else None
                if spot.tag_name != "a":
                    if not (spot.get_attribute("title") or "").startswith(("Jumps to", "Pops up")):
                        failures.append(f"{where}: area of {target!r} is no link and says {spot.get_attribute('title')!r}")
                    continue
                topic_anchor = pattern is None and spot.get_attribute("outerHTML").find('href="#topic-') >= 0
                # The picture scrolled into view, the centre of the area
                # where it shows (the picture clips areas that pass its edges).
                driver.execute_script("history.replaceState(null, '', location.pathname);"
                                      "arguments[0].scrollIntoView({block: 'center'});", picture)
                pl, pt, pw, ph = rect(driver, picture)
                sl, st, sw, sh = rect(driver, spot)
                left, top = max(pl, sl), max(pt, st)
                right, bottom = min(pl + pw, sl + sw), min(pt + ph, st + sh)
                if right - left < 1 or bottom - top < 1:
                    continue  # outside the picture: nothing to click
                x, y = (left + right) / 2, (top + bottom) / 2
                want = page_url + "#" + href.split("#", 1)[1] if topic_anchor else expected_link(page_url, pattern, target)
                if topic_anchor and not driver.find_elements(By.ID, href.split("#", 1)[1]):
                    failures.append(f"{where}: a link to {href!r}, which the page lacks")
                ActionChains(driver).move_to_element_with_offset(picture, x - (pl + pw / 2),
                                                                 y - (pt + ph / 2)).click().perform()
                reached = driver.current_url
                clicks += 1
                if reached != want:
                    failures.append(f"{where}: a click at {x - pl:.1f},{y - pt:.1f} of a {pw:.1f}x{ph:.1f} picture "
                                    f"went to {reached!r}, not {want!r}")
                if reached.split("#")[0] != page_url:
                    driver.get(page_url)
    return clicks


def inside(root, page, reference):
    """True when a relative reference of the page names a file below root."""
    parts = urllib.parse.urlsplit(reference)
    if parts.scheme or parts.netloc or reference.startswith("/"):
        return False
    if not parts.path:
        return True
    target = (pathlib.Path(page).absolute().parent / urllib.parse.unquote(parts.path)).resolve()
    return target.is_file() and pathlib.Path(root).resolve() in target.parents


def check_links(driver, page, root, pattern, where, failures):
    """Every link leads to a file below root, and a link to a part of a page
    to an element of it (a hotspot's link with a pattern leads elsewhere)."""
    links = driver.execute_script(
        "return Array.from(document.querySelectorAll('a[href]'), a => [a.getAttribute('href'),"
        " a.classList.contains('spot')]);")
    elements = {}
    for href, spot in links:
        if spot and pattern is not None:
            continue
        if not inside(root, page, href):
            failures.append(f"{where}: a link to {href[:80]}, which is no file below {root}")
            continue
        parts = urllib.parse.urlsplit(href)
        if not parts.fragment:
            continue
        target = (pathlib.Path(page).absolute().parent / urllib.parse.unquote(parts.path)).resolve() \
            if parts.path else pathlib.Path(page).absolute().resolve()
        if target not in elements:
            elements[target] = ids_of(target)
        if urllib.parse.unquote(parts.fragment) not in elements[target]:
            failures.append(f"{where}: a link to {href[:80]}, whose part is not on its page")


def ids_of(path):
    """The ids of a page's elements, as a browser reads them."""
    import html.parser

    class Ids(html.parser.HTMLParser):
        def __init__(self):
            super().__init__()
            self.ids = set()

        def handle_starttag(self, tag, attrs):
            for name, value in attrs:
                if name in ("id", "name") and value is not None:
                    self.ids.add(value)

    parser = Ids()
    parser.feed(path.read_text(encoding="utf-8", errors="replace"))
    return parser.ids


def check_layout(driver, where, width, failures):
    """No word of a table is broken over two lines, and no row of the
    gallery but its last is more than 60% blank."""
    broken = driver.execute_script("""
        const broken = [];
        for (const cell of document.querySelectorAll('td, th')) {
          const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
          for (let node = walker.nextNode(); node; node = walker.nextNode()) {
            for (const m of node.data.matchAll(/\\S+/g)) {
              const range = document.createRange();
              range.setStart(node, m.index);
              range.setEnd(node, m.index + m[0].length);
              const tops = new Set(Array.from(range.getClientRects(), r => Math.round(r.top)));
              if (tops.size > 1) broken.push(m[0]);
            }
          }
        }
        return broken;""")
    for word in broken[:5]:
        failures.append(f"{where} {width}: the word {word!r} of a table is broken over lines")
    rows = driver.execute_script("""
        const gallery = document.querySelector('.gallery');
        if (!gallery) return [];
        const width = gallery.getBoundingClientRect().width, rows = new Map();
        for (const card of gallery.querySelectorAll(':scope > figure')) {
          const r = card.getBoundingClientRect(), top = Math.round(r.top);
          rows.set(top, (rows.get(top) || 0) + r.width);
        }
        return Array.from(rows.values(), used => used / width);""")
    for i, used in enumerate(rows[:-1]):
        if used < 0.4:
            failures.append(f"{where} {width}: row {i} of the gallery is {100 - 100 * used:.0f}% blank")


def check_page(driver, page, pattern, width, failures, root=None):
    if not pathlib.Path(page).is_file():
        failures.append(f"{page}: no such page")
        return 0, 0
    set_width(driver, width)
    root = root or pathlib.Path(page).absolute().parent
    page_url = pathlib.Path(page).absolute().as_uri()
    driver.get(page_url)
    where = pathlib.Path(page).name
    if driver.find_elements(By.TAG_NAME, "script"):
        failures.append(f"{where}: has a script")
    for element in driver.find_elements(By.CSS_SELECTOR, "[src], link[href], image"):
        source = driver.execute_script(
            "const e = arguments[0]; return e.getAttribute('src') || e.getAttribute('href') ||"
            " e.getAttributeNS('http://www.w3.org/1999/xlink', 'href') || '';", element)
        if not source.startswith("data:") and not inside(root, page, source):
            failures.append(f"{where}: fetches {source[:80]}")
    if width == WIDTHS[0]:  # the same at every width
        check_links(driver, page, root, pattern, where, failures)
    # A phone widens its window to a page that does not fit: the width is
    # the one emulated, not the window's.
    scroll = driver.execute_script("return document.documentElement.scrollWidth;")
    if scroll > width:
        failures.append(f"{where}: {scroll} px wide in a window of {width}")
    check_pictures(driver, where, width, failures)
    check_layout(driver, where, width, failures)
    pictures = len(driver.find_elements(By.CSS_SELECTOR, "figure"))
    return pictures, check_spots(driver, page_url, where, pattern, failures)


def main():
    args = sys.argv[1:]
    pattern = root = None
    while args[:1] in (["--topic-url"], ["--root"]) and len(args) > 1:
        if args[0] == "--topic-url":
            pattern = args[1]
        else:
            root = pathlib.Path(args[1]).absolute()
        args = args[2:]
    if not args:
        print(__doc__)
        return 2
    failures = []
    driver = browser()
    try:
        for page in args:
            for width in WIDTHS:
                pictures, clicks = check_page(driver, page, pattern, width, failures, root)
                print(f"{page} {width}: {pictures} pictures, {clicks} hotspots clicked")
    finally:
        driver.quit()
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
