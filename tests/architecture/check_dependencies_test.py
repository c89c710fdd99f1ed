#!/usr/bin/env python3
"""The dependency check against planted arrows in a small tree of its own."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(__file__))
from check_dependencies import problems  # noqa: E402

# (file, its text, the other files it may name, whether the check refuses it)
CASES = [
    ("maki/decode.cpp", '#include "maki/layout.h"\n', ["maki/layout.h"], False),
    ("maki/decode.cpp", '#include "plugin/input_view.h"\n', ["plugin/input_view.h"], True),
    ("maki/decode.cpp", "#include <windows.h>\n", [], True),
    ("maki/decode.cpp", "#include <cstdio>\n", [], True),
    ("maki/decode.cpp", "  #  include <stdio.h>\n", [], True),
    ("maki/maki.h", " *   #include <stdio.h>   (an example in a comment)\n", [], False),
    ("format/maki_format.cpp", '#include "platform/heap.h"\n#include "maki/maki.h"\n',
     ["platform/heap.h", "maki/maki.h"], False),
    ("format/maki_format.cpp", '#include "qt/mki_handler.h"\n', ["qt/mki_handler.h"], True),
    ("platform/heap.cpp", '#include "maki/maki.h"\n', ["maki/maki.h"], True),
    ("converter/main.cpp", '#include "dib/palette.h"\n', ["dib/palette.h"], True),
    ("converter/main.cpp", '#include "png_reader.h"\n', ["converter/png_reader.h"], False),
    ("qt/handler.cpp", '#include "maki/maki.h"\n', ["maki/maki.h"], False),
    ("qt/handler.cpp", '#include "format/maki_format.h"\n', ["format/maki_format.h"], True),
    ("qt/handler.cpp", "#include <windows.h>\n", [], True),
    ("gdk-pixbuf/io-mki.c", '#include "../qt/handler.h"\n', ["qt/handler.h"], True),
    ("wic/guids.h", "#include <windows.h>\n", [], False),
    ("wic/frame.cpp", '#include "plugin/input_view.h"\n', ["plugin/input_view.h"], True),
    ("web/viewer.js", "import { decode } from '../npm/src/index.js';\n", ["npm/src/index.js"], False),
    ("npm/src/index.js", "const page = require('../../web/viewer.js');\n", ["web/viewer.js"], True),
    ("tests/module/spihost/spihost.cpp", '#include "plugin/module_entry.h"\n',
     ["plugin/module_entry.h"], True),
    ("tests/module/wine/host.cpp", '#include "plugin/module_entry.h"\n',
     ["plugin/module_entry.h"], False),
]


class PlantedArrows(unittest.TestCase):
    def test_each_case(self):
        for path, text, others, refused in CASES:
            with self.subTest(path=path, text=text), tempfile.TemporaryDirectory() as root:
                for name in others:
                    os.makedirs(os.path.join(root, os.path.dirname(name)), exist_ok=True)
                    open(os.path.join(root, name), "w").close()
                os.makedirs(os.path.join(root, os.path.dirname(path)), exist_ok=True)
                with open(os.path.join(root, path), "w") as source:
                    source.write(text)
                found = list(problems(root))
                self.assertEqual(bool(found), refused, found)
                if refused:
                    self.assertTrue(found[0].startswith(path + ":"), found)


if __name__ == "__main__":
    unittest.main()
