#!/usr/bin/env python3
"""Writes the 99-entry speed tables of the Panasonic value sets into
server/ptz/panasonic/calibration/values/speed_tables.cpp.

Only a few entries of each table are measured (raw speeds 1, 49, 51 and 99; the HE38 zoom table also 47 and
48). The others are filled per half of the table: log|speed| is interpolated over the distance from raw 50
(1 to 49) with a monotone cubic (Fritsch-Carlson) through every measured entry of that half. So raw 50 stays
exactly 0.0, raw speeds below 50 stay negative and above 50 positive, magnitudes grow towards both ends wherever
the measurements do, and every measured entry is kept exactly as written.

Run from the repository root: python3 tools/panasonic_speed_tables.py
"""

import math
import pathlib

# set -> axis -> {raw speed: measured value, written as measured}
MEASURED = {
    "HE38": {
        "Pan": {1: "-1.4589207009572727", 49: "-0.0016741981145317196", 51: "0.0005473186366593342", 99: "1.4468186974994213"},
        "Tilt": {1: "-1.2783339931696287", 49: "-0.001669034310753686", 51: "0.0005547130150513765", 99: "1.3176102158645546"},
        "Zoom": {1: "-0.9354646661655748", 47: "-0.08153295403714636", 48: "-0.08155780999833351",
                 49: "-0.061168122932120275", 51: "0.02336318989977416", 99: "0.8895403554252926"},
    },
    "HE40": {
        "Pan": {1: "-1.472215213071748", 49: "-0.001460195719698444", 51: "0.001460364207060089", 99: "1.4924553024419516"},
        "Tilt": {1: "-1.3435857009422185", 49: "-0.0014602152312316917", 51: "0.0014621892246463764", 99: "1.3852221848706698"},
        "Zoom": {1: "-1.0", 49: "-0.10110491295599686", 51: "0.10122439281300742", 99: "0.9961180124223602"},
    },
    "UE150": {
        "Pan": {1: "-1.02870144", 49: "-0.001254", 51: "0.00109157", 99: "1.04702026"},
        "Tilt": {1: "-1.05978959", 49: "-0.00107124", 51: "0.0011799", 99: "0.97515295"},
        "Zoom": {1: "-1.0", 49: "-0.0144196", 51: "0.01183847", 99: "0.98361671"},
    },
    "UE50": {
        "Pan": {1: "-1.073006713444213", 49: "-0.0016114748399286608", 51: "0.000528145702334345", 99: "1.059370715716542"},
        "Tilt": {1: "-0.9582372544727794", 49: "-0.001609926768304715", 51: "0.0005274815698997314", 99: "0.9597622420318864"},
        "Zoom": {1: "-0.9656200005770876", 49: "-0.009114379247430072", 51: "0.002717315724768713", 99: "0.9410232531334062"},
    },
}


def monotone_cubic(xs, ys):
    """Fritsch-Carlson interpolant through (xs, ys), xs ascending; flat at local extrema, never overshoots."""
    n = len(xs)
    h = [xs[i + 1] - xs[i] for i in range(n - 1)]
    delta = [(ys[i + 1] - ys[i]) / h[i] for i in range(n - 1)]
    m = [0.0] * n
    m[0], m[-1] = delta[0], delta[-1]
    for i in range(1, n - 1):
        if delta[i - 1] * delta[i] <= 0:
            m[i] = 0.0
        else:
            w1, w2 = 2 * h[i] + h[i - 1], h[i] + 2 * h[i - 1]
            m[i] = (w1 + w2) / (w1 / delta[i - 1] + w2 / delta[i])

    def value(x):
        i = max(k for k in range(n - 1) if xs[k] <= x) if x < xs[-1] else n - 2
        t = (x - xs[i]) / h[i]
        h00, h10 = 2 * t**3 - 3 * t**2 + 1, t**3 - 2 * t**2 + t
        h01, h11 = -2 * t**3 + 3 * t**2, t**3 - t**2
        return h00 * ys[i] + h10 * h[i] * m[i] + h01 * ys[i + 1] + h11 * h[i] * m[i + 1]

    return value


def half(measured, sign):
    """Entries for the distances 1..49 from raw 50 on one side: raw 50 - d (sign -1) or 50 + d (sign +1)."""
    points = sorted((abs(raw - 50), text) for raw, text in measured.items() if (raw - 50) * sign > 0)
    curve = monotone_cubic([d for d, _ in points], [math.log(abs(float(text))) for _, text in points])
    given = dict(points)
    return {d: given[d] if d in given else repr(sign * math.exp(curve(d))) for d in range(1, 50)}


def table(measured):
    below, above = half(measured, -1), half(measured, +1)
    return [below[50 - raw] for raw in range(1, 50)] + ["0.0"] + [above[raw - 50] for raw in range(51, 100)]


def main():
    root = pathlib.Path(__file__).resolve().parent.parent
    out = root / "server/ptz/panasonic/calibration/values/speed_tables.cpp"
    lines = [
        "// Written by tools/panasonic_speed_tables.py; edit the measurements there, not this file.",
        "#include \"ptz/panasonic/calibration/values/speed_tables.h\"",
        "",
        "namespace tavo::ptz::panasonic::calibration {",
        "",
        "// clang-format off",
    ]
    for name, axes in MEASURED.items():
        for axis, measured in axes.items():
            values = table(measured)
            lines.append(f"const SpeedTable k{name}{axis}Speeds = {{")
            for start in range(0, 99, 3):
                lines.append("    " + " ".join(v + "," for v in values[start:start + 3]))
            lines.append("};")
            lines.append("")
    lines.append("// clang-format on")
    lines.append("")
    lines.append("}  // namespace tavo::ptz::panasonic::calibration")
    out.write_text("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
