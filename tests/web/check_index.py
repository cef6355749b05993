#!/usr/bin/env python3
"""Opens picslice's index page in headless Chromium: every preview has
decoded from the picture file it names (a .vga or .bmp beside its page), at
the size the index gives it, and every link leads to a page that exists.

usage: check_index.py INDEX
Exit status 0 when every check holds, 1 when one fails (each failure is
printed), 77 when Chromium or Selenium is missing."""

import pathlib
import sys
import urllib.parse

sys.path.insert(0, str(pathlib.Path(__file__).parent))
from check_pages import browser, By  # noqa: E402  (exits 77 without Selenium)


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    index = pathlib.Path(sys.argv[1]).absolute()
    failures = []
    driver = browser()
    try:
        driver.get(index.as_uri())
        previews = driver.find_elements(By.CSS_SELECTOR, "img.preview")
        for img in previews:
            size = driver.execute_script(
                "const i = arguments[0]; return [i.complete, i.naturalWidth > 0, i.width, i.height];", img)
            want = [True, True, int(img.get_attribute("width")), int(img.get_attribute("height"))]
            if size != want:
                failures.append(f"{img.get_attribute('alt')} shown as {size}, not {want}")
        links = driver.find_elements(By.CSS_SELECTOR, "a[href]")
        for a in links:
            target = urllib.parse.urlparse(a.get_attribute("href"))
            if not pathlib.Path(urllib.parse.unquote(target.path)).is_file():
                failures.append(f"a link to {target.path}, which is no file")
        print(f"{index.name}: {len(previews)} previews, {len(links)} pages")
    finally:
        driver.quit()
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
