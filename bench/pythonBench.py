#!/usr/bin/env python3
# SPDX-License-Identifier: BSD-2-Clause
"""Speed of the Python package, measured by hand; it prints figures and asserts nothing.

- 16-byte encryption through a built Cipher, beside the C++ layer's diamond2::Cipher::encrypt
  of 16 bytes (timing loops compiled here against the static library the extension links);
- calls on both sides of the GIL release threshold, in one thread and in eight;
- eight threads that each encrypt 16 MiB with one shared Cipher, against one thread, and the
  same in C++ just after, since on a shared machine the free cores change from run to run;
- one record a call through a built Cipher over a sweep of lengths from 1 to 4,096 bytes, and
  for each mode and direction the slowest length against a longer one (--records runs only
  this, which bench/compare does once more with DIAMOND2_CLEAR_CPUID=avx512).

Run it with an interpreter that has the package, from the project's root, for instance after
`bash scripts/suites/25-python.sh`:  build/python-venv/bin/python bench/pythonBench.py
"""
import argparse
import glob
import os
import subprocess
import sys
import tempfile
import threading
import time
import timeit
from pathlib import Path

import diamond2
from diamond2 import _diamond2

PROJECT = Path(__file__).resolve().parent.parent
KEY = b"benchmark key"
THREADS = 8

CPP_LOOP = r"""
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>
#include "diamond2.hpp"

using Clock = std::chrono::steady_clock;

// Seconds per call of Cipher::encrypt on 16 bytes, the best of 7 runs.
double sixteenBytes(const diamond2::Cipher& cipher)
{
    std::uint8_t data[16] = {};
    unsigned sink = 0;
    double best = 1e30;
    for (int run = 0; run < 7; ++run) {
        const int calls = 300000;
        const auto start = Clock::now();
        for (int i = 0; i < calls; ++i) {
            data[0] = static_cast<std::uint8_t>(i);
            sink += cipher.encrypt(std::span<const std::uint8_t>(data, 16))[5];
        }
        const std::chrono::duration<double> took = Clock::now() - start;
        if (took.count() / calls < best) best = took.count() / calls;
    }
    return best + (sink == 1 ? 1e-30 : 0);
}

// Bytes per second of `threads` threads that each encrypt 16 MiB three times, the best of 3.
double sharedRate(const diamond2::Cipher& cipher, int threads)
{
    const std::vector<std::uint8_t> data(16 << 20, 7);
    double best = 0;
    for (int run = 0; run < 3; ++run) {
        const auto start = Clock::now();
        std::vector<std::thread> workers;
        for (int t = 0; t < threads; ++t)
            workers.emplace_back([&] { for (int r = 0; r < 3; ++r) (void)cipher.encrypt(data); });
        for (auto& worker : workers) worker.join();
        const std::chrono::duration<double> took = Clock::now() - start;
        const double rate = 3.0 * threads * static_cast<double>(data.size()) / took.count();
        if (rate > best) best = rate;
    }
    return best;
}

int main(int argc, char** argv)
{
    const diamond2::Cipher cipher(std::string_view("benchmark key"), 1);
    if (argc > 1 && std::strcmp(argv[1], "threads") == 0)
        std::printf("%.0f %.0f\n", sharedRate(cipher, 1), sharedRate(cipher, 8));
    else
        std::printf("%.9f\n", sixteenBytes(cipher));
}
"""


def best_seconds_per_call(call, calls, repeats=7):
    return min(timeit.repeat(call, number=calls, repeat=repeats)) / calls


def compile_cpp(library, folder):
    source, program = Path(folder) / "loop.cpp", Path(folder) / "loop"
    source.write_text(CPP_LOOP)
    compiler = os.environ.get("CXX", "c++")
    subprocess.run([compiler, "-std=c++20", "-O2", "-pthread", f"-I{PROJECT / 'include'}", str(source), str(library),
                    "-o", str(program)], check=True)
    return program


def run_cpp(program, *arguments):
    output = subprocess.run([str(program), *arguments], check=True, capture_output=True, text=True).stdout
    return [float(value) for value in output.split()]


def in_threads(count, work):
    """Wall time of count threads that each run work() once, started together."""
    start = threading.Barrier(count + 1)

    def run():
        start.wait()
        work()

    threads = [threading.Thread(target=run) for _ in range(count)]
    for thread in threads:
        thread.start()
    began = time.perf_counter()
    start.wait()
    for thread in threads:
        thread.join()
    return time.perf_counter() - began


def sixteen_bytes(program):
    cipher = diamond2.Cipher(KEY, 1)
    encrypt, data = cipher.encrypt, bytes(16)
    python = best_seconds_per_call(lambda: encrypt(data), 200000 // 7)
    loop = timeit.Timer("encrypt(data)", globals={"encrypt": encrypt, "data": data})
    python = min(python, min(loop.repeat(7, 300000)) / 300000)
    [cpp] = run_cpp(program)
    one_shot = best_seconds_per_call(lambda: diamond2.encrypt(data, KEY, 1), 200, 3)
    print("16-byte encryption, mode 1")
    print(f"  C++ diamond2::Cipher::encrypt   {cpp * 1e9:8.0f} ns a call  {1 / cpp:12,.0f} calls/s")
    print(f"  Python Cipher.encrypt           {python * 1e9:8.0f} ns a call  {1 / python:12,.0f} calls/s")
    print(f"  Python ÷ C++ rate: {cpp / python:.2f} (goal ≥ 0.2)")
    print(f"  diamond2.encrypt (a key schedule per call): {one_shot * 1e6:.0f} µs a call")


def threshold_sides():
    cipher = diamond2.Cipher(KEY, 1)
    chosen = _diamond2._release_threshold()
    print(f"\nThe GIL around one call: always released or always kept (the module releases it from {chosen} bytes)")
    print("  size   one thread: released / kept     8 threads, MB/s in all: released / kept")
    try:
        for size in (16, 256, 1024, 2048, 3072, 4096, 8192, 16384):
            data = bytes(size)
            calls = max(200, 3_000_000 // (size + 200))
            row = {}
            for label, threshold in (("released", 0), ("kept", 1 << 62)):
                _diamond2._set_release_threshold(threshold)
                single = best_seconds_per_call(lambda: cipher.encrypt(data), calls // 4, 5)

                def work():
                    for _ in range(calls // THREADS):
                        cipher.encrypt(data)

                wall = min(in_threads(THREADS, work) for _ in range(3))
                row[label] = (single, size * (calls // THREADS) * THREADS / wall / 1e6)
            print(f"  {size:5}   {row['released'][0] * 1e9:8.0f} / {row['kept'][0] * 1e9:8.0f} ns"
                  f"          {row['released'][1]:10.1f} / {row['kept'][1]:10.1f}")
    finally:
        _diamond2._set_release_threshold(chosen)


def shared_cipher(program):
    cores = len(os.sched_getaffinity(0))
    cipher = diamond2.Cipher(KEY, 1)
    data = os.urandom(16 << 20)
    rounds = 3

    def work():
        for _ in range(rounds):
            cipher.encrypt(data)

    one = min(in_threads(1, work) for _ in range(3))
    many = min(in_threads(THREADS, work) for _ in range(3))
    one_rate = rounds * len(data) / one / 1e6
    many_rate = THREADS * rounds * len(data) / many / 1e6
    scale = min(THREADS, cores)
    print(f"\n{THREADS} threads each encrypting 16 MiB with one Cipher, mode 1 ({cores} cores here)")
    print(f"  one thread {one_rate:8.1f} MB/s, {THREADS} threads {many_rate:8.1f} MB/s in all")
    print(f"  {THREADS} threads ÷ ({scale} × one thread): {many_rate / (scale * one_rate):.2f} (goal ≥ 0.75)")
    cpp_one, cpp_many = (rate / 1e6 for rate in run_cpp(program, "threads"))
    print(f"  the same in C++ just after: one thread {cpp_one:8.1f} MB/s, {THREADS} threads {cpp_many:8.1f} MB/s, "
          f"ratio {cpp_many / (scale * cpp_one):.2f}")


# Around the blocks, the vector paths' groups (256, 512 and 1024 bytes) and the lengths of the
# goals (100, and 200 to 255 bytes), as bench/nativeBench.cpp's Native_record rows.
RECORD_LENGTHS = (1, 15, 16, 17, 64, 100, 128, 200, 255, 256, 257, 500, 512, 1000, 1023, 1024, 1025, 1500, 2047,
                  2048, 2049, 3000, 4095, 4096)


def records(rounds=9):
    cleared = os.environ.get("DIAMOND2_CLEAR_CPUID")
    print(f"\nOne record a call through a built Cipher, ns a call, best of {rounds} rounds"
          + (f" (DIAMOND2_CLEAR_CPUID={cleared})" if cleared else ""))
    print("  bytes   mode 1 encrypt / decrypt    mode 4 encrypt / decrypt")
    calls = {}
    for mode in (1, 4):
        cipher = diamond2.Cipher(KEY, mode)
        for length in RECORD_LENGTHS:
            data = os.urandom(length)
            encrypted = cipher.encrypt(data)
            # About 10 ms a repeat: a call takes roughly a microsecond and a quarter nanosecond a byte.
            count = int(10e-3 / (1e-6 + 0.25e-9 * length))
            calls[(mode, "encrypt", length)] = (lambda c=cipher, d=data: c.encrypt(d), count)
            calls[(mode, "decrypt", length)] = (lambda c=cipher, e=encrypted: c.decrypt(e), count)
    # Each round times every length once, so that a shared machine's drift falls on all of them
    # alike rather than on the lengths timed while it lasted; each figure is its best round.
    table = {}
    for _ in range(rounds):
        for case, (call, count) in calls.items():
            seconds = best_seconds_per_call(call, count, repeats=1)
            table[case] = min(seconds, table.get(case, seconds))
    for length in RECORD_LENGTHS:
        cells = [f"{table[(mode, word, length)] * 1e9:7.0f}" for mode in (1, 4) for word in ("encrypt", "decrypt")]
        print(f"  {length:5}   {cells[0]} / {cells[1]}           {cells[2]} / {cells[3]}")
    for mode in (1, 4):
        for word in ("encrypt", "decrypt"):
            times = [table[(mode, word, length)] for length in RECORD_LENGTHS]
            worst = max((times[i] / min(times[i + 1:]), i) for i in range(len(times) - 1))
            longer = times[worst[1] + 1:]
            than = RECORD_LENGTHS[worst[1] + 1 + longer.index(min(longer))]
            print(f"  records, mode {mode}, {word}: slowest ÷ a longer one: {worst[0]:.2f} "
                  f"({RECORD_LENGTHS[worst[1]]} / {than} bytes) (goal ≤ 1.10)")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--library", help="the static library for the C++ loops (default: the newest "
                        "build/python-*/src/libdiamond2.a, which the package's build made)")
    parser.add_argument("--records", action="store_true", help="only the records of 1 to 4,096 bytes")
    arguments = parser.parse_args()
    if arguments.records:
        records()
        return
    library = arguments.library
    if library is None:
        found = glob.glob(str(PROJECT / "build" / "python-*" / "src" / "libdiamond2.a"))
        if not found:
            sys.exit("no build/python-*/src/libdiamond2.a: install the package first, or give --library")
        library = max(found, key=os.path.getmtime)
    print(f"diamond2 {diamond2.__version__} from {Path(diamond2.__file__).parent}, Python {sys.version.split()[0]}")
    print(f"C++ loops linked with {library}\n")
    with tempfile.TemporaryDirectory() as folder:
        program = compile_cpp(library, folder)
        sixteen_bytes(program)
        threshold_sides()
        shared_cipher(program)
    records()


if __name__ == "__main__":
    main()
