#!/usr/bin/env python3
"""Draws SVG files in headless Chromium, each as an <img> of the size given
on a white page (an image may run no script and fetch nothing, so what it
shows is what the file holds), and writes what the screen shows as a
binary PPM file.

usage: render_svg.py SVG WIDTH HEIGHT OUT.ppm [SVG WIDTH HEIGHT OUT.ppm ...]
Exit status 0 when every file was drawn, 1 on failure, 77 when Chromium
or Selenium is missing."""

import html
import pathlib
import shutil
import struct
import sys
import zlib

try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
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
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--window-size=1200,900",
                "--force-device-scale-factor=1", "--hide-scrollbars", "--force-color-profile=srgb"):
        options.add_argument(arg)
    return webdriver.Chrome(options=options, service=Service(executable_path=driver_path))


def png_rows(data):
    """The rows of an 8-bit RGB or RGBA PNG as lists of (r, g, b)."""
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, color = struct.unpack(">IIBB", body[:10])
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    if depth != 8 or color not in (2, 6):
        raise ValueError(f"screenshot of depth {depth}, colour type {color}")
    channels = 3 if color == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = previous[i]
            c = previous[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    return width, height, channels, rows


def main():
    args = sys.argv[1:]
    if not args or len(args) % 4:
        print(__doc__)
        return 2
    driver = browser()
    try:
        for i in range(0, len(args), 4):
            svg, width, height, out = pathlib.Path(args[i]).absolute(), int(args[i + 1]), int(args[i + 2]), args[i + 3]
            page = svg.with_name(svg.name + ".html")
            page.write_text("<!DOCTYPE html><html><body style=\"margin:0;background:#fff\">"
                            f"<img src=\"{html.escape(svg.name)}\" width=\"{width}\" height=\"{height}\" "
                            "style=\"display:block\"></body></html>")
            driver.get(page.as_uri())
            done = driver.execute_script("const i = document.images[0]; return i.complete && i.naturalWidth > 0;")
            if not done:
                print(f"{svg.name}: Chromium did not draw it")
                return 1
            w, h, channels, rows = png_rows(driver.get_screenshot_as_png())
            with open(out, "wb") as f:
                f.write(b"P6\n%d %d\n255\n" % (width, height))
                for y in range(height):
                    row = rows[y] if y < h else b""
                    for x in range(width):
                        f.write(row[x * channels:x * channels + 3] if x < w and row else b"\xff\xff\xff")
            page.unlink()
    finally:
        driver.quit()
    return 0


if __name__ == "__main__":
    sys.exit(main())
