"""Inside the virtual display (see driven_test.sh): the user asks for a new recovery key and presses
"Afdrukken" on the key screen. The window's real print operation writes a PDF (a test seam of the
driven probe gives it a file in place of the print dialog); the PDF must hold the recovery sheet, with
the key in its three rows, and nothing of the dialog or the rest of the page. The first page is kept
as a picture beside the browser tests' screenshots.

usage: print_session.py PROBE TESTHOST SCREENSHOTS WORK
"""
import os
import shutil
import subprocess
from pathlib import Path

from PIL import Image

import window_driver
from window_driver import Failure, Window

PASSWORD = "koperen lamp in de werkkamer"


def session(arguments):
    probe, testhost, screenshots, work = arguments
    pdf = Path(work) / "printed.pdf"
    os.environ["VESMAR_PROBE_PRINT_TO"] = str(pdf)
    window_driver.store_vault(testhost, PASSWORD)
    window = Window(probe, work)
    window.unlock(PASSWORD)
    window.open_setting("recovery", "#credentials-current")
    window.type_into("#credentials-current", PASSWORD)
    key = window.submit_for_key()
    start = len(window.lines)
    window.click("#recovery-print")
    printed = window.wait_line(lambda line: line.startswith("probe: printed "), start)
    if printed != "probe: printed true":
        raise Failure(f"the print operation reported {printed!r}")

    text = window_driver.printed_sheet(pdf, key)

    picture = Path(work) / "printed"
    subprocess.run(["pdftoppm", "-png", "-r", "60", "-f", "1", "-l", "1", "-singlefile", str(pdf), str(picture)], check=True)
    picture = picture.with_suffix(".png")
    if not picture.is_file() or picture.stat().st_size == 0:
        raise Failure("pdftoppm made no picture of the printed page")
    # Below the sheet the paper stays white: nothing of the page's dark background is printed.
    with Image.open(picture) as page:
        grey = page.convert("L")
        width, height = grey.size
        bottom = grey.crop((0, height * 9 // 10, width, height))
        if min(bottom.getdata()) < 200:
            raise Failure("the printed page is dark below the sheet")
    Path(screenshots).mkdir(parents=True, exist_ok=True)
    shutil.copyfile(picture, Path(screenshots) / "recovery-print-pdf.png")

    # The sheet goes with the key screen; the prepared change goes with the closed dialog.
    window.js("document.querySelector('#modal .modal-heading [data-action=\"close-modal\"]').click();")
    window.until("!document.querySelector('#print-sheet')", "the sheet removed")
    window.close_cleanly()
    print(f"window print test: the sheet printed with the key's three rows ({len(text)} characters of text)")


if __name__ == "__main__":
    window_driver.main(session)
