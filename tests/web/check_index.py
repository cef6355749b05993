#!/usr/bin/env python3
"""Opens picslice's index page in headless Chromium, at a desktop's width
and at a phone's: every preview has decoded from the picture file it names,
at the size the index gives it, and lies inside the window; every link
leads to a page that exists and every link and image to a file below the
index's folder; the page scrolls only up and down.

usage: check_index.py INDEX
Prints "INDEX: N previews, N pages, N entries". Exit status 0 when every
check holds, 1 when one fails (each failure is printed), 77 when Chromium or
Selenium is missing."""

import pathlib
import sys
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from check_pages import browser, set_width, inside, By  # noqa: E402  (exits 77 without Selenium)

WIDTHS = (1280, 375)


def check_width(driver, index, width, failures):
    set_width(driver, width)
    driver.get(index.as_uri())
    where = f"{index.name} {width}"
    if not driver.find_elements(By.CSS_SELECTOR, "meta[name=viewport]"):
        failures.append(f"{where}: no viewport")
    scroll = driver.execute_script("return document.documentElement.scrollWidth;")
    if scroll > width:
        failures.append(f"{where}: {scroll} px wide in a window of {width}")
    previews = driver.find_elements(By.CSS_SELECTOR, "img.preview")
    for img in previews:
        size = driver.execute_script(
            "const i = arguments[0]; return [i.complete, i.naturalWidth > 0, i.width, i.height];", img)
        want = [True, True, int(img.get_attribute("width")), int(img.get_attribute("height"))]
        if size != want:
            failures.append(f"{where}: {img.get_attribute('alt')} shown as {size}, not {want}")
        right = driver.execute_script("return arguments[0].getBoundingClientRect().right;", img)
        if right > width:
            failures.append(f"{where}: {img.get_attribute('alt')} ends at {right:.0f}, outside the window")
    for source in driver.execute_script("return Array.from(document.querySelectorAll('[src]'),"
                                        " e => e.getAttribute('src'));"):
        if not inside(index.parent, index, source):
            failures.append(f"{where}: shows {source[:80]}, which is no file below {index.parent}")
    links = driver.execute_script("return Array.from(document.querySelectorAll('a[href]'),"
                                  " a => a.getAttribute('href'));")
    for href in links:
        path = urllib.parse.unquote(urllib.parse.urlsplit(href).path)
        if not (index.parent / path).is_file():
            failures.append(f"{where}: a link to {href}, which is no file")
        elif not inside(index.parent, index, href):
            failures.append(f"{where}: a link to {href}, outside {index.parent}")
    entries = driver.find_elements(By.CSS_SELECTOR, ".pages > li")
    return len(previews), len(links), len(entries)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    index = pathlib.Path(sys.argv[1]).absolute()
    failures = []
    driver = browser()
    try:
        counts = [check_width(driver, index, width, failures) for width in WIDTHS]
        previews, links, entries = counts[0]
        print(f"{index.name}: {previews} previews, {links} pages, {entries} entries")
    finally:
        driver.quit()
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
