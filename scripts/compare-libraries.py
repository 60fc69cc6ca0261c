#!/usr/bin/env python3
"""Runs two builds of the library on one corpus and reports every difference in what they leave.

    scripts/compare-libraries.py OLD_LIBRARY NEW_LIBRARY

The corpus: the conformance inputs of tests/data/golden, the chain of files that OLD_LIBRARY makes
from them (expansion, restore, 3.0 stages without a remap file, 3.1 to 9.2), mutations of the
profile p0 files (truncations, flipped bytes, a name broken, a length changed), an empty file, a
short one and random ones of 300 KB and 1.5 MB. Every exported function runs on every file in a
fresh directory of its own, each build in a process of its own; a case is its result and every
file left in the directory (name, size, SHA-256), so the partial outputs of failing calls count.
"""
import ctypes, hashlib, json, os, random, shutil, subprocess, sys, tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
GOLDEN = os.path.join(HERE, "..", "tests", "data", "golden")
NAMES = [b"TMxlt1", b"TMxlt2", b"TMxlt3", b"TMxlt4", b"TMbckup", b"ATDbckup", b"TMMbckup", b"ATDfrigi"]
CHAIN = ["cnvrt4", "cnvrt41", "cnvrt5", "cnvrt6", "cnvrt61", "cnvrt70",
         "cnvrtx10", "cnvrtx15", "cnvrtx20", "cnvrtx21", "cnvrtx22"]
P, I = ctypes.c_char_p, ctypes.c_int32


def load(path):
    lib = ctypes.CDLL(os.path.abspath(path))
    for name in ["ck_fmid", "ck_vrsn", "ck_pbid", "dec2", "cnvrt1", "cnvrt2", "convert1",
                 "convert2", "algn3"]:
        getattr(lib, name).argtypes = [P]
    lib.vf_file.argtypes = [P, I, I]
    for name in ["decomp", "cnvrt13", "cnvrtbri"]:
        getattr(lib, name).argtypes = [P, I]
    lib.cnvrt3.argtypes = [I]
    for name in ["cnvrt14"] + CHAIN:
        getattr(lib, name).argtypes = [P, P, I]
    return lib


def make_corpus(lib, out):
    files = {}
    work = tempfile.mkdtemp()
    for p in ("p0", "p1", "p2"):
        for f in os.listdir(os.path.join(GOLDEN, p)):
            if f.endswith(".blk"):
                files[p + "_" + f[:-4]] = open(os.path.join(GOLDEN, p, f), "rb").read()
        os.chdir(work)

        def run(call, data, name, result):
            open(name, "wb").write(data)
            call()
            made = open(result, "rb").read() if os.path.exists(result) else b""
            for f in os.listdir(work):
                os.remove(f)
            return made
        files[p + "_d0"] = run(lambda: lib.decomp(b"in.blk", 16), files[p + "_orig_z"], "in.blk", "decomp.0")
        files[p + "_f20"] = run(lambda: lib.cnvrt1(b"out.blk"), files[p + "_d0"], "decomp.0", "out.blk")
        files[p + "_f12"] = run(lambda: lib.cnvrt2(b"out.blk"), files[p + "_d0"], "decomp.0", "out.blk")
        files[p + "_d20"] = run(lambda: lib.decomp(b"in.blk", 32), files[p + "_f20"], "in.blk", "decomp.0")
        files[p + "_c30"] = run(lambda: lib.cnvrt3(1), files[p + "_d20"], "decomp.0", "cnvrt3.0")
        files[p + "_f30"] = run(lambda: lib.algn3(b"out.blk"), files[p + "_c30"], "cnvrt3.0", "out.blk")
        previous = files[p + "_f31"]
        for name in CHAIN:
            f = getattr(lib, name)
            previous = run(lambda: f(b"in.blk", b"out.blk", 49 if name == "cnvrt4" else 0),
                           previous, "in.blk", "out.blk")
            files[p + "_" + name] = previous
    os.chdir("/")
    shutil.rmtree(work)
    rnd = random.Random(11)
    for key, data in list(files.items()):
        open(os.path.join(out, key), "wb").write(data)
        if not key.startswith("p0") or not data:
            continue
        for i in range(3):
            open(os.path.join(out, "%s.trunc%d" % (key, i)), "wb").write(data[:rnd.randrange(len(data))])
        for i in range(3):
            m = bytearray(data)
            for _ in range(20):
                m[rnd.randrange(len(m))] = rnd.randrange(256)
            open(os.path.join(out, "%s.flip%d" % (key, i)), "wb").write(m)
        for name in (rnd.choice(NAMES), rnd.choice(NAMES)):
            at = data.find(name)
            if at >= 4:
                m = bytearray(data)
                m[at] = 0x20
                open(os.path.join(out, "%s.noname_%s" % (key, name.decode())), "wb").write(m)
                m = bytearray(data)
                m[at - 4], m[at - 3] = rnd.randrange(256), rnd.randrange(256)
                open(os.path.join(out, "%s.len_%s" % (key, name.decode())), "wb").write(m)
    open(os.path.join(out, "empty"), "wb").write(b"")
    open(os.path.join(out, "short"), "wb").write(b"\0" * 60)
    open(os.path.join(out, "junk"), "wb").write(bytes(rnd.randrange(256) for _ in range(300000)))
    open(os.path.join(out, "junk_big"), "wb").write(
        bytes(rnd.randrange(256) for _ in range(1500000)) + files["p0_f31"])


def run_cases(lib, corpus):
    """One JSON line per case: label, result, files left."""
    base = tempfile.mkdtemp()

    def case(label, setup, call):
        d = tempfile.mkdtemp(dir=base)
        os.chdir(d)
        for name, data in setup:
            open(name, "wb").write(data)
        result = call()
        left = []
        for n in sorted(os.listdir(d)):
            b = open(os.path.join(d, n), "rb").read()
            left.append((n, len(b), hashlib.sha256(b).hexdigest()[:16]))
        print(json.dumps([label, result, left]))
        os.chdir(base)
        shutil.rmtree(d)

    for fn in sorted(os.listdir(corpus)):
        data = open(os.path.join(corpus, fn), "rb").read()
        case(fn + " identify", [("in.blk", data)], lambda: [lib.ck_fmid(b"in.blk"), lib.ck_vrsn(b"in.blk"), lib.ck_pbid(b"in.blk")] + [lib.vf_file(b"in.blk", f, v) for f in (28, 29, 30, 0) for v in (16, 112)])
        for v in (16, 19, 32, 112, 133):
            case(fn + " decomp %d" % v, [("in.blk", data)], lambda: lib.decomp(b"in.blk", v))
        case(fn + " dec2", [("in.blk", data)], lambda: lib.dec2(b"in.blk"))
        for name in ["cnvrt1", "cnvrt2", "convert1", "convert2", "algn3"]:
            work = "cnvrt3.0" if name == "algn3" else "decomp.0"
            case(fn + " " + name, [(work, data)], lambda: getattr(lib, name)(b"out.blk"))
        for name in ["cnvrt13", "cnvrtbri"]:
            case(fn + " " + name, [("decomp.0", data)], lambda: getattr(lib, name)(b"out.blk", 1))
        case(fn + " cnvrt3", [("decomp.0", data)], lambda: lib.cnvrt3(1))
        for name in ["cnvrt14"] + CHAIN:
            for t in ((18, 19) if name == "cnvrt14" else (48, 49) if name == "cnvrt4" else (0,)):
                case(fn + " %s %d" % (name, t), [("in.blk", data)],
                     lambda: getattr(lib, name)(b"in.blk", b"out.blk", t))
    shutil.rmtree(base)


def main():
    if len(sys.argv) == 4 and sys.argv[1] == "--cases":
        run_cases(load(sys.argv[2]), sys.argv[3])
        return 0
    if len(sys.argv) != 3:
        print(__doc__.strip().splitlines()[2].strip(), file=sys.stderr)
        return 2
    old, new = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    corpus = tempfile.mkdtemp()
    try:
        make_corpus(load(old), corpus)
        runs = [subprocess.run([sys.executable, __file__, "--cases", lib, corpus], check=True,
                               capture_output=True, text=True).stdout.splitlines()
                for lib in (old, new)]
    finally:
        shutil.rmtree(corpus)
    differences = [(a, b) for a, b in zip(*runs) if a != b]
    print("%d cases, %d differences" % (len(runs[0]), len(differences) + abs(len(runs[0]) - len(runs[1]))))
    for a, b in differences[:20]:
        print("old:", a)
        print("new:", b)
    return 1 if differences or len(runs[0]) != len(runs[1]) else 0


if __name__ == "__main__":
    sys.exit(main())
