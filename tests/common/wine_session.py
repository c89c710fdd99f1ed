"""One Wine session kept up across many short Windows programs.

Wine's server, as a program starts it, ends as soon as the last program of
the prefix has: the next program starts the server, services.exe, explorer
and the device drivers again (about half a second), and a caller that reads
a program's output waits until those system processes, which inherit its
pipes, have gone too (about two seconds more). A keeper, an idle cmd.exe
that starts the session with none of the caller's pipes, holds it up while a
table of programs runs; stop() ends it and waits until the server has
written the registry to the prefix's files.

    with WineSession(env):
        ...  # subprocess.run(["wine", ...], env=env, capture_output=True)
"""
import subprocess


class WineSession:
    def __init__(self, env, timeout=300):
        self.env = env
        self.timeout = timeout
        self.keeper = None

    def start(self):
        if self.keeper is not None:
            return
        # stderr goes nowhere: what inherits it must hold no pipe of ours.
        # stdout carries the one line that says the session is up; the
        # system processes keep the pipe open, which nobody waits on.
        self.keeper = subprocess.Popen(["wine", "cmd.exe", "/q", "/k", "echo mki-session-up"],
                                       env=self.env, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                       text=True)
        for line in self.keeper.stdout:
            if "mki-session-up" in line:
                return
        self.stop()
        raise RuntimeError("wine cmd.exe ended before the session was up")

    def stop(self):
        """Ends the keeper and waits until Wine's server has ended, its
        registry written to the prefix's files."""
        if self.keeper is not None:
            keeper, self.keeper = self.keeper, None
            keeper.stdin.close()  # cmd.exe ends at the end of its input
            try:
                keeper.wait(timeout=self.timeout)
            except subprocess.TimeoutExpired:
                keeper.kill()
                raise
            finally:
                keeper.stdout.close()
        subprocess.run(["wineserver", "--wait"], env=self.env, timeout=self.timeout)

    def __enter__(self):
        self.start()
        return self

    def __exit__(self, *_):
        self.stop()
