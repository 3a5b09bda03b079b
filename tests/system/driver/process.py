"""Processes and deadlines.

`wait_until` is the one deadline loop of the checks. `Session` starts the
processes of one run and ends every one of them, and whatever they left
behind, when the run is over.
"""
import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time


class Timeout(Exception):
    """A deadline passed; the message says what was awaited."""

    def __init__(self, what, timeout):
        super().__init__(f"{what}: not within {timeout:g} s")
        self.what = what
        self.timeout = timeout


def wait_until(predicate, timeout, *, interval=0.1, what="the condition"):
    """Calls `predicate` until it returns something truthy and returns that;
    raises Timeout(what) once `timeout` seconds have passed. The predicate is
    asked once more at the deadline, so a slow last call still counts."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        left = deadline - time.monotonic()
        if left <= 0:
            raise Timeout(what, timeout)
        time.sleep(min(interval, left))


def run(argv, **options):
    """subprocess.run that fails on a non-zero status, speaks text and
    captures the output, unless told otherwise."""
    options.setdefault("check", True)
    options.setdefault("text", True)
    if "stdout" not in options and "stderr" not in options:
        options.setdefault("capture_output", True)
    try:
        return subprocess.run(argv, **options)
    except subprocess.CalledProcessError as failed:
        # A captured error output is the only account of why: keep it in
        # the report, which otherwise names just the status.
        said = failed.stderr.decode(errors="replace") if isinstance(failed.stderr, bytes) \
            else failed.stderr
        if said and said.strip():
            failed.add_note("its error output ends:\n" + said.strip()[-2000:])
        raise


def stop(process, grace=5):
    """Ends a process: asked to end, then killed after `grace` seconds."""
    if process.poll() is not None:
        return
    process.terminate()
    try:
        process.wait(timeout=grace)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


PR_SET_CHILD_SUBREAPER = 36

# The processes started by every open session, so that one session's end
# never takes another's.
_started = {}


def _process_table(state_wanted=lambda state: state != "Z"):
    """pid -> parent pid of every process in a wanted state (by default
    every live one: zombies left out)."""
    table = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as stat:
                fields = stat.read().rsplit(")", 1)[1].split()
        except (OSError, IndexError):
            continue
        if state_wanted(fields[0]):
            table[int(entry)] = int(fields[1])
    return table


def _descendants(roots, table):
    children = {}
    for pid, parent in table.items():
        children.setdefault(parent, []).append(pid)
    found, todo = set(), list(roots)
    while todo:
        for child in children.get(todo.pop(), []):
            if child not in found:
                found.add(child)
                todo.append(child)
    return found


def exit_on_sigterm():
    """Ended from outside (a CI timeout), a run still ends what it started:
    SIGTERM becomes SystemExit, which unwinds every open Session."""
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(128 + signal.SIGTERM))


class Session:
    """The processes of one run, each ended by its id when the run is over.

    Each started process writes its output to WORK/NAME.out. WORK is a new
    temporary folder unless one is given; a folder the session made is
    removed after a run that went well and kept (and named on stderr) after
    one that failed.
    """

    def __init__(self, work=None):
        self._made_work = work is None
        self.work = work or tempfile.mkdtemp(prefix="torvil-check.")
        os.makedirs(self.work, exist_ok=True)
        self.processes = []
        # Orphans of our children (bus services that daemonise) come to us,
        # not to init, so that they too can be found and ended.
        libc = ctypes.CDLL(None, use_errno=True)
        if libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) != 0:
            raise OSError(ctypes.get_errno(), "cannot become a child subreaper")

    def __enter__(self):
        return self

    def __exit__(self, kind, error, trace):
        self.close(failed=kind is not None)
        return False

    def close(self, failed):
        """Ends the processes; removes the work folder the session made after
        a run that went well, and names it after one that failed."""
        self.end()
        if self._made_work:
            if failed:
                print(f"Logs kept in {self.work}", file=sys.stderr)
            else:
                shutil.rmtree(self.work, ignore_errors=True)

    def path(self, name):
        return os.path.join(self.work, name)

    def start_reporting(self, name, argv, flag, **options):
        """Starts a server that writes one line (its display number, its bus
        address) to a file descriptor that it is given with `flag` (such as
        "-displayfd {fd}" split into words, each formatted with the number)
        and returns (its Popen, that line). A server that cannot start closes
        the descriptor unwritten, which fails at once instead of being polled for."""
        reader, writer = os.pipe()
        try:
            process = self.start(name, argv + [word.format(fd=writer) for word in flag],
                                 pass_fds=[writer], **options)
        finally:
            os.close(writer)
        with os.fdopen(reader) as reported:
            line = reported.readline().strip()
        if not line:
            raise RuntimeError(f"{name} did not start (status {process.poll()}); see "
                               f"{self.path(name + '.out')}")
        return process, line

    def start(self, name, argv, **options):
        """Starts argv with stdin closed and its output in WORK/NAME.out
        (unless stdout is given) and returns its Popen."""
        options.setdefault("stdin", subprocess.DEVNULL)
        output = None
        if "stdout" not in options:
            output = open(self.path(name + ".out"), "w")
            options["stdout"] = output
            options.setdefault("stderr", subprocess.STDOUT)
        try:
            process = subprocess.Popen(argv, **options)
        finally:
            if output:
                output.close()
        self.processes.append(process)
        _started[process.pid] = self
        return process

    def end(self):
        """Ends the session's processes, the program side first (the last
        started), then whatever they left behind: their descendants, and
        orphans handed to us that no other open session started."""
        table = _process_table()
        own = [p.pid for p in self.processes]
        left_behind = _descendants(own, table)
        for process in reversed(self.processes):
            stop(process)
        for pid in own:
            _started.pop(pid, None)
        self.processes = []
        for attempt in range(2):
            table = _process_table()
            others = [pid for pid in _started if pid in table]
            theirs = set(others) | _descendants(others, table)
            orphans = {pid for pid, parent in table.items()
                       if parent == os.getpid() and pid not in theirs}
            alive = left_behind & table.keys()
            doomed = (alive | _descendants(alive, table)
                      | orphans | _descendants(orphans, table)) - theirs
            if not doomed:
                break
            for pid in doomed:
                try:
                    os.kill(pid, signal.SIGTERM if attempt == 0 else signal.SIGKILL)
                except ProcessLookupError:
                    pass
            time.sleep(0.5)
        _reap_orphans()


def _reap_orphans():
    """Reaps the ended orphans handed to us, which no Popen waits for."""
    for pid, parent in _process_table(lambda state: state == "Z").items():
        if parent == os.getpid() and pid not in _started:
            try:
                os.waitpid(pid, os.WNOHANG)
            except ChildProcessError:
                pass
