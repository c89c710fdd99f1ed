"""The shell completions of mki, in the shells themselves: bash and fish
asked to complete command lines in a folder of pictures, zsh's completion
system finding the function for mki.

    MKI_COMPLETION_DIR=converter/completion /usr/bin/python3 completion_test.py
"""
import os
import shutil
import subprocess
import tempfile
import unittest

FOLDER = os.path.abspath(os.environ["MKI_COMPLETION_DIR"])

# A command line as typed (completed at its end), and what it completes to.
CASES = [
    ("mki dec", {"decode"}),
    ("mki ", {"info", "decode", "encode", "help", "-h", "--help", "-V", "--version"}),
    ("mki decode --fo", {"--force", "--format"}),
    ("mki decode -t ", {"png", "bmp"}),
    ("mki decode --no", {"--no-clobber"}),
    ("mki decode ", {"a.mki", "B.MKI", "sub/"}),
    ("mki decode a.mki -o ", {"c.png", "sub/"}),
    ("mki info ", {"a.mki", "B.MKI", "sub/"}),
    ("mki encode ", {"c.png", "d.JPG", "f.webp", "sub/"}),
    ("mki encode --f", {"--fit", "--fill", "--force"}),
    ("mki encode --d", {"--double-width"}),
    ("mki encode --variant ", {"A", "B"}),
]


class Completion(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="mki-completion-")
        self.addCleanup(shutil.rmtree, self.folder)
        for name in ("a.mki", "B.MKI", "c.png", "d.JPG", "e.txt", "f.webp"):
            open(os.path.join(self.folder, name), "wb").close()
        os.mkdir(os.path.join(self.folder, "sub"))

    def shell(self, command):
        return subprocess.run(command, cwd=self.folder, capture_output=True, text=True,
                              check=True, timeout=60).stdout

    def bash(self, line):
        script = f"""
source {FOLDER}/mki.bash
COMP_LINE='{line}'
read -ra COMP_WORDS <<< "$COMP_LINE"
[[ $COMP_LINE == *' ' ]] && COMP_WORDS+=('')
COMP_CWORD=$((${{#COMP_WORDS[@]}} - 1))
_mki
for word in "${{COMPREPLY[@]}}"; do [[ -d $word ]] && word=$word/; echo "$word"; done
"""
        return set(self.shell(["bash", "-c", script]).split())

    def fish(self, line):
        completions = self.shell(["fish", "--no-config", "-c",
                                  f"source {FOLDER}/mki.fish; complete -C '{line}'"])
        return {entry.split("\t")[0] for entry in completions.splitlines()}

    def test_bash(self):
        for line, wanted in CASES:
            with self.subTest(line=line):
                self.assertEqual(self.bash(line), wanted)

    @unittest.skipUnless(shutil.which("fish"), "fish is not installed")
    def test_fish(self):
        for line, wanted in CASES:
            if line == "mki ":
                wanted = {"info", "decode", "encode", "help"}  # fish offers options after a -
            with self.subTest(line=line):
                self.assertEqual(self.fish(line), wanted)

    @unittest.skipUnless(shutil.which("zsh"), "zsh is not installed")
    def test_zsh_finds_the_function(self):
        found = self.shell(["zsh", "-f", "-c", f"fpath=({FOLDER} $fpath); autoload -Uz compinit; "
                            "compinit -u -D; print -r -- $_comps[mki]"])
        self.assertEqual(found.strip(), "_mki")
        subprocess.run(["zsh", "-n", os.path.join(FOLDER, "_mki")], check=True)


if __name__ == "__main__":
    unittest.main(verbosity=2)
