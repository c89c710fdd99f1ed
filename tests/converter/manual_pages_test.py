"""The converter's manual pages as help2man made them from the program's
own help: each one's SEE ALSO names the other pages and never itself, and
none introduces libmaki by a Windows plug-in.

    MKI_MANUAL_PAGES_DIR=build/manual_pages /usr/bin/python3 manual_pages_test.py
"""
import os
import re
import unittest

PAGES = ("mki", "mki-info", "mki-decode", "mki-encode")
FOLDER = os.environ["MKI_MANUAL_PAGES_DIR"]


class ManualPages(unittest.TestCase):
    def test_see_also_names_the_other_pages(self):
        for page in PAGES:
            with self.subTest(page=page):
                with open(os.path.join(FOLDER, page + ".1"), encoding="utf-8") as f:
                    text = f.read()
                see_also = text.split('.SH "SEE ALSO"', 1)[1]
                named = re.findall(r"^\.BR ([\w-]+) \(1\)", see_also, re.M)
                self.assertEqual(sorted(named), sorted(set(PAGES) - {page}))
                self.assertNotIn("mki.spi", text)
                self.assertNotIn("import filter", text)


if __name__ == "__main__":
    unittest.main(verbosity=2)
