#!/usr/bin/env python3
"""Turns the JSON of one quorvane_bench run into the table of ratios and the plot.

    bench_report.py RESULTS.json [--markdown OUT.md] [--plot OUT.png]

Benchmarks are named family/implementation/parameter:value and report Mpix_per_s (see
bench/bench_catalogue.h). Every ratio compares figures of the same run: ours over the peer's
(above 1: ours is faster), ours over the plain reference's. Implementations named path_<name>
are the routine's code paths called by name (bench/path_benchmarks.h): they get a table of their
own, each beside the routine as the filter table runs it, and stay out of the plot.
"""
import argparse
import json
import statistics
import subprocess
import sys

ROUTINES = {
    "median8": "8-bit median",
    "median16": "16-bit median",
    "smooth16": "16-bit smoothing",
    "smooth_float": "float smoothing",
    "convolve16_disc": "convolution, disc",
    "convolve16_box": "convolution, box",
    "diffusion": "diffusion",
}
PEERS = {
    "opencv_medianBlur": "cv::medianBlur",
    "opencv_medianBlur_8u": "cv::medianBlur 8U, 8-bit scene",
    "opencv_bilateral_8u": "cv::bilateralFilter 8U",
    "opencv_bilateral_32f": "cv::bilateralFilter 32F",
    "opencv_filter2D": "cv::filter2D 16U",
    "opencv_boxFilter": "cv::boxFilter 16U",
    "bound_copy": "bandwidth bound, copy",
    "bound_triad": "bandwidth bound, triad",
    "bound_six_streams": "bandwidth bound, 5 reads + 1 write",
}
OURS = "ours"
PATH_PREFIX = "path_"
REFERENCES = {"reference": "plain reference", "reference_direct": "plain reference, direct sum"}
STYLES = {OURS: "linecolor rgb 'black' linewidth 2.5",
          "reference": "linecolor rgb 'gray50' dashtype 2 linewidth 1",
          "reference_direct": "linecolor rgb 'gray70' dashtype 3 linewidth 1"}


class Result:
    def __init__(self):
        self.rates = []
        self.error = None
        self.label = ""

    def rate(self):
        return statistics.median(self.rates) if self.rates else None


def load(path):
    """{(family, implementation): {value: Result}} and {family: parameter name}, in run order."""
    with open(path) as file:
        run = json.load(file)
    results, parameters = {}, {}
    for entry in run.get("benchmarks", []):
        if entry.get("run_type", "iteration") != "iteration":
            continue  # aggregates are recomputed from the repetitions
        parts = entry.get("run_name", entry["name"]).split("/")
        if len(parts) != 3 or ":" not in parts[2]:
            continue
        family, implementation, parameter = parts
        name, value = parameter.split(":", 1)
        if not is_path(implementation) or family not in parameters:
            parameters[family] = name
        result = results.setdefault((family, implementation), {}).setdefault(int(value), Result())
        if entry.get("error_occurred"):
            result.error = entry.get("error_message", "skipped")
        elif "Mpix_per_s" in entry:
            result.rates.append(float(entry["Mpix_per_s"]))
            result.label = entry.get("label", "")
    return run.get("context", {}), results, parameters


def describe(family, parameter, value):
    if family.startswith("convolve16"):
        return f"{family.rsplit('_', 1)[1]} {value}"
    if parameter == "steps":
        return f"{value} steps"
    return f"{parameter} {value}"


def figure(result):
    if result is None:
        return "-"
    if result.error is not None:
        return "skipped"
    rate = result.rate()
    if rate is None:
        return "-"
    text = f"{rate:.3g}" if rate < 100 else f"{rate:.0f}"
    return text + ("*" if result.label.startswith("first") else "")


def ratio(ours, other):
    if ours is None or other is None or ours.rate() is None or other.rate() is None:
        return "-"
    value = ours.rate() / other.rate()
    return f"{value:.0f}" if value >= 100 else f"{value:.2f}"


def is_path(impl):
    return impl.startswith(PATH_PREFIX)


def implementations(results, family, wanted):
    return [impl for (fam, impl) in results if fam == family and wanted(impl)]


def values(results, family, wanted=lambda impl: not is_path(impl)):
    """The parameter values of a family's implementations (by default the routine's own rows:
    a code path may be timed at a parameter of its own, such as a tile width)."""
    return sorted({v for (fam, impl), by_value in results.items()
                   if fam == family and wanted(impl) for v in by_value})


PLAN_PREFIX = "plan: "


def plan(result):
    """The method and code path the routine's plan chose for the row, as the bench labels it."""
    if result is None or not result.label.startswith(PLAN_PREFIX):
        return "-"
    return result.label[len(PLAN_PREFIX):]


def peer_table(results, parameters):
    lines = ["| routine | parameters | plan | ours Mpix/s | peer | peer Mpix/s | ours / peer |",
             "|---|---|---|---:|---|---:|---:|"]
    for family in ROUTINES:
        ours_by_value = results.get((family, OURS), {})
        peers = implementations(results, family,
                                lambda impl: impl != OURS and impl not in REFERENCES
                                and not is_path(impl))
        for value in values(results, family):
            ours = ours_by_value.get(value)
            rows = [(peer, results[(family, peer)].get(value)) for peer in peers
                    if value in results[(family, peer)]] or [(None, None)]
            for peer, other in rows:
                lines.append(
                    f"| {ROUTINES[family]} | {describe(family, parameters[family], value)} | "
                    f"{plan(ours)} | {figure(ours)} | {PEERS.get(peer, peer or '-')} | "
                    f"{figure(other)} | {ratio(ours, other)} |")
    return lines


def reference_table(results, parameters):
    lines = ["| routine | parameters | ours Mpix/s | reference | reference Mpix/s | on | ours / reference |",
             "|---|---|---:|---|---:|---|---:|"]
    for family in ROUTINES:
        ours_by_value = results.get((family, OURS), {})
        for value in values(results, family):
            for impl in implementations(results, family, lambda impl: impl in REFERENCES):
                reference = results[(family, impl)].get(value)
                if reference is None:
                    continue
                ours = ours_by_value.get(value)
                lines.append(
                    f"| {ROUTINES[family]} | {describe(family, parameters[family], value)} | "
                    f"{figure(ours)} | {REFERENCES[impl]} | {figure(reference)} | "
                    f"{reference.label} | {ratio(ours, reference)} |")
    return lines


def path_table(results, parameters):
    lines = ["| routine | parameters | code path | path Mpix/s | through the filter table Mpix/s | path / routine |",
             "|---|---|---|---:|---:|---:|"]
    for family in ROUTINES:
        ours_by_value = results.get((family, OURS), {})
        for value in values(results, family, wanted=lambda impl: True):
            for impl in implementations(results, family, is_path):
                path = results[(family, impl)].get(value)
                if path is None:
                    continue
                ours = ours_by_value.get(value)
                label = f" ({path.label})" if path.label else ""
                lines.append(
                    f"| {ROUTINES[family]} | {describe(family, parameters[family], value)} | "
                    f"{impl[len(PATH_PREFIX):]}{label} | {figure(path)} | {figure(ours)} | "
                    f"{ratio(path, ours)} |")
    return lines


def skipped(results):
    return sorted({f"{family}: {result.error}" for (family, impl), by_value in results.items()
                   if impl == OURS for result in by_value.values() if result.error})


def report(context, results, parameters):
    lines = [f"Run of {context.get('date', '?')} on {context.get('host_name', '?')}, "
             f"{context.get('num_cpus', '?')} CPUs at {context.get('mhz_per_cpu', '?')} MHz; "
             "single-threaded; Mpix/s = million output samples per second of CPU time "
             "(diffusion: samples x steps).", ""]
    lines += peer_table(results, parameters)
    lines += ["", "\\* peer timed on the first rows of the scene only (a whole scene would take "
              "minutes); megapixels per second do not depend on the row count.", ""]
    lines += reference_table(results, parameters)
    paths = path_table(results, parameters)
    if len(paths) > 2:
        lines += ["", "Every code path by name, on this processor (a path it lacks shows as "
                  "skipped):", ""] + paths
    if skipped(results):
        lines += ["", "Not measured: " + "; ".join(skipped(results)) + "."]
    return "\n".join(lines) + "\n"


SHORT_NAMES = {OURS: "ours", "bound_copy": "copy bound", "bound_triad": "triad bound",
               "bound_six_streams": "5 reads + 1 write", "reference": "reference"}


def rate_panel(results, family, parameter):
    """Mpix/s against the parameter, one line per implementation."""
    script, plots = [], []
    for index, impl in enumerate(impl for (fam, impl) in results
                                 if fam == family and not is_path(impl)):
        points = [(value, result.rate()) for value, result in sorted(results[(family, impl)].items())
                  if result.rate() is not None]
        if not points:
            continue
        name = f"$d_{family}_{index}"
        script += [f"{name} << EOD"] + [f"{value} {rate}" for value, rate in points] + ["EOD"]
        title = "ours" if impl == OURS else REFERENCES.get(impl, PEERS.get(impl, impl))
        style = STYLES.get(impl, f"linecolor {index + 1} linewidth 1.5")
        plots.append(f"{name} using 1:2 with linespoints {style} pointsize 0.8 title '{title}'")
    script += ["set logscale xy", f"set xlabel '{parameter}'", "set autoscale x", "set xtics auto",
               "set key below font ',8'", "set style data linespoints"]
    script.append("plot " + ", ".join(plots) if plots else "plot NaN title 'not measured'")
    return script


PALETTE = [0x009E73, 0x56B4E9, 0xE69F00, 0xCC79A7, 0xD55E00]


def bar_panel(results, family):
    """One bar per implementation: the diffusion has a single parameter value."""
    bars = [(impl, by_value[min(by_value)].rate()) for (fam, impl), by_value in results.items()
            if fam == family and not is_path(impl) and by_value[min(by_value)].rate() is not None]
    name = f"$d_{family}"
    colours = {OURS: 0x000000, "reference": 0x808080}
    script = [f"{name} << EOD"] + [f"{i + 1} {rate} {colours.get(impl, PALETTE[i % len(PALETTE)])}"
                                   for i, (impl, rate) in enumerate(bars)]
    script += ["EOD", "unset logscale x", "set logscale y", "set xlabel ''",
               f"set xrange [0.4:{len(bars) + 0.6}]", "set style fill solid 0.7",
               "set boxwidth 0.6", "unset key"]
    script.append("set xtics rotate by -25 (" + ", ".join(
        f"'{SHORT_NAMES.get(impl, impl)}' {i + 1}" for i, (impl, _) in enumerate(bars)) + ")")
    script.append(f"plot {name} using 1:2:3 with boxes linecolor rgb variable" if bars
                  else "plot NaN title 'not measured'")
    script += ["set xrange [*:*]", "set key", "set style fill empty"]
    return script


def gnuplot_script(results, parameters, output):
    families = [family for family in ROUTINES if any(fam == family for fam, _ in results)]
    columns = 4
    rows = (len(families) + columns - 1) // columns
    script = [f"set terminal pngcairo size {440 * columns},{440 * rows} font 'DejaVu Sans,10'",
              f"set output '{output}'",
              f"set multiplot layout {rows},{columns}",
              "set grid", "set ylabel 'Mpix/s'"]
    for family in families:
        script.append(f"set title '{ROUTINES[family]}'")
        if parameters[family] == "steps":
            script.append(f"set title '{ROUTINES[family]}, 10 steps per call'")
            script += bar_panel(results, family)
        else:
            script += rate_panel(results, family, parameters[family])
    script.append("unset multiplot")
    return "\n".join(script) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("results")
    parser.add_argument("--markdown")
    parser.add_argument("--plot")
    args = parser.parse_args()
    context, results, parameters = load(args.results)
    text = report(context, results, parameters)
    sys.stdout.write(text)
    if args.markdown:
        with open(args.markdown, "w") as file:
            file.write(text)
    if args.plot:
        # gnuplot warns about the empty ranges of single points; the plot is right all the same.
        subprocess.run(["gnuplot"], input=gnuplot_script(results, parameters, args.plot),
                       text=True, check=True, stderr=subprocess.DEVNULL)


if __name__ == "__main__":
    main()
