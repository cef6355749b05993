#!/usr/bin/env python3
"""Opens picslice's web pages in headless Chromium and uses them as a person
would: every picture has decoded at its own size, a click at the centre of
each hotspot goes to its target (invisible ones included), a macro's area
has no link, a metafile's hotspots lie inside its frame, and the page runs
no script and fetches nothing.

usage: check_pages.py PAGE...
Exit status 0 when every check holds, 1 when one fails (each failure is
printed), 77 when Chromium or Selenium is missing."""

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


def browser():
    driver_path = shutil.which("chromedriver")
    chromium = shutil.which("chromium") or shutil.which("chromium-browser")
    if not driver_path or not chromium:
        print("chromium and chromium-driver are not installed")
        sys.exit(77)
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1200,900"):
        options.add_argument(arg)
    return webdriver.Chrome(options=options, service=Service(executable_path=driver_path))


def check_page(driver, page, failures):
    driver.get(pathlib.Path(page).absolute().as_uri())
    where = pathlib.Path(page).name
    if driver.find_elements(By.TAG_NAME, "script"):
        failures.append(f"{where}: has a script")
    for element in driver.find_elements(By.CSS_SELECTOR, "[src], link[href]"):
        source = element.get_attribute("src") or element.get_attribute("href") or ""
        if not source.startswith("data:"):
            failures.append(f"{where}: fetches {source[:80]}")

    images = driver.find_elements(By.CSS_SELECTOR, "img.bitmap")
    for img in images:
        size = driver.execute_script(
            "const i = arguments[0]; return [i.complete, i.naturalWidth, i.naturalHeight];", img)
        want = [True, int(img.get_attribute("width")), int(img.get_attribute("height"))]
        if size != want:
            failures.append(f"{where}: {img.get_attribute('alt')} decoded as {size}, not {want}")

    clicks = 0
    for img in driver.find_elements(By.CSS_SELECTOR, "img[usemap]"):
        name = img.get_attribute("usemap").lstrip("#")
        width, height = int(img.get_attribute("width")), int(img.get_attribute("height"))
        frame = "frame-map" in (img.get_attribute("class") or "")
        for area in driver.find_elements(By.CSS_SELECTOR, f"map[name='{name}'] area"):
            left, top, right, bottom = (int(v) for v in area.get_attribute("coords").split(","))
            if frame and not (0 <= left <= right <= width and 0 <= top <= bottom <= height):
                failures.append(f"{where}: a hotspot {left},{top},{right},{bottom} outside its frame {width}x{height}")
            target = area.get_attribute("alt")
            if not driver.execute_script("return arguments[0].hasAttribute('href');", area):
                # a macro: no link, its text as the title
                if area.get_attribute("title") != target:
                    failures.append(f"{where}: macro area titled {area.get_attribute('title')!r}")
                continue
            x, y = (left + right) // 2, (top + bottom) // 2
            if not (0 <= x < width and 0 <= y < height):
                continue  # outside the picture: nothing to click
            driver.execute_script("history.replaceState(null, '', location.pathname);"
                                  "arguments[0].scrollIntoView({block: 'center'});", img)
            ActionChains(driver).move_to_element_with_offset(img, x - width // 2, y - height // 2).click().perform()
            reached = urllib.parse.unquote(driver.execute_script("return location.hash;")[1:])
            clicks += 1
            if reached != target:
                failures.append(f"{where}: a click at {x},{y} went to {reached!r}, not {target!r}")
    return len(images), clicks


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    failures = []
    driver = browser()
    try:
        for page in sys.argv[1:]:
            images, clicks = check_page(driver, page, failures)
            print(f"{page}: {images} pictures, {clicks} hotspots clicked")
    finally:
        driver.quit()
    for f in failures:
        print("FAILED:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
