#!/usr/bin/env python3
"""Runs json_storage_bench with and without --benchmark_report_aggregates_only and checks that its
summary table shows Google Benchmark's medians (as written to its JSON output) both times."""

import json
import os
import subprocess
import sys
import tempfile

FILTER = "^(UvoStorageWrite|NlohmannWrite|RapidjsonWrite)$"
ROWS = {"UvoStorageWrite": ("NlohmannWrite", "RapidjsonWrite")}


def medians(report):
    """Median CPU time (ms) and bytes per second by benchmark, from Google Benchmark's JSON."""
    found = {}
    for entry in report["benchmarks"]:
        if entry.get("run_type") == "aggregate" and entry.get("aggregate_name") == "median":
            found[entry["run_name"]] = (entry["cpu_time"], entry["bytes_per_second"] / 1e6)
    return found


def summary_rows(text):
    rows = {}
    for line in text.splitlines():
        fields = line.split()
        if len(fields) == 7 and fields[0] in ROWS:
            rows[fields[0]] = fields[1:]
    return rows


def close(shown, expected, decimals):
    return abs(float(shown) - expected) <= 0.6 * 10 ** -decimals + 1e-9 * abs(expected)


def check(program, aggregates_only):
    with tempfile.TemporaryDirectory() as directory:
        out = os.path.join(directory, "report.json")
        arguments = [program, "--benchmark_filter=" + FILTER, "--benchmark_repetitions=3",
                     "--benchmark_min_time=0.01", "--benchmark_out=" + out, "--benchmark_out_format=json",
                     "--benchmark_color=false"]
        if aggregates_only:
            arguments.append("--benchmark_report_aggregates_only=true")
        run = subprocess.run(arguments, capture_output=True, text=True, check=True)
        with open(out, encoding="utf-8") as report:
            expected = medians(json.load(report))
    rows = summary_rows(run.stdout)
    failures = []
    for ours, (nlohmann, rapidjson) in ROWS.items():
        if ours not in rows:
            failures.append(f"no summary row for {ours}")
            continue
        milliseconds, megabytes, nlohmann_mb, rapidjson_mb, to_nlohmann, to_rapidjson = rows[ours]
        checks = [
            (milliseconds, expected[ours][0], 1),
            (megabytes, expected[ours][1], 1),
            (nlohmann_mb, expected[nlohmann][1], 1),
            (rapidjson_mb, expected[rapidjson][1], 1),
            (to_nlohmann, expected[ours][0] / expected[nlohmann][0], 2),
            (to_rapidjson, expected[ours][0] / expected[rapidjson][0], 2),
        ]
        for shown, wanted, decimals in checks:
            if not close(shown, wanted, decimals):
                failures.append(f"{ours}: shows {shown}, the median gives {wanted:.{decimals + 2}f}")
    mode = "aggregates only" if aggregates_only else "every repetition"
    for failure in failures:
        print(f"{mode}: {failure}")
    if failures:
        print(run.stdout)
    return not failures


def main():
    program = sys.argv[1]
    ok = check(program, False)
    ok = check(program, True) and ok
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
