"""The process tree of a program under /proc: its members and their memory."""
import os


def tree(pid):
    """pid and all its descendants."""
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                ppid = int(f.read().rsplit(")", 1)[1].split()[1])
        except (OSError, ValueError, IndexError):
            continue
        children.setdefault(ppid, []).append(int(entry))
    out, todo = [], [pid]
    while todo:
        p = todo.pop()
        out.append(p)
        todo.extend(children.get(p, []))
    return out


def _rollup_mib(pid, key):
    total = 0
    for p in tree(pid):
        try:
            with open(f"/proc/{p}/smaps_rollup") as f:
                for line in f:
                    if line.startswith(key):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def pss_mib(pid):
    """Proportional set size of the whole tree, in MiB."""
    return _rollup_mib(pid, "Pss:")


def rss_mib(pid):
    """Resident set size of the whole tree (pages shared between its processes counted in each), in MiB."""
    return _rollup_mib(pid, "Rss:")
