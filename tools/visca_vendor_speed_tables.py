#!/usr/bin/env python3
"""Writes the speed tables of the BirdDog XL Ultra, the Telycam Explore XE/SE and the OBSBOT Tail 2 into
server/ptz/visca/{birddog,telycam,obsbot}/*_speed_tables.cpp.

Only some entries of these tables are measured. The rest are filled by one method:
- Along the speed steps of one row, log(speed) is interpolated linearly between the measured entries
  (geometric growth between them). A row that is measured only at its first and last step instead follows,
  in log space, the shape of the measured OBSBOT VISCA pan row at zoom 1000 (OBSBOT VISCA rows) or a plain
  geometric progression (BirdDog legacy rows). Rows that flatten at the top (OBSBOT VISCA) keep their last
  two steps 1e-6 apart, as the measured row does.
- Between the widest and the narrowest zoom row, a row at another raw zoom is the log-space blend
  (1 - w) * log(widest) + w * log(narrowest) per entry; w is fixed by the row's measured end value where one
  is given (OBSBOT REST), by the REST row of the same zoom and axis (OBSBOT VISCA), or by the model's own
  zoom table, w = log(fov / fov_wide) / log(fov_tele / fov_wide) (BirdDog). An entry of 0 stays 0.
So every measured value is kept exactly, every row rises strictly along the steps, and at each step the
speeds fall from the widest to the narrowest zoom row.

Run from the repository root: python3 tools/visca_vendor_speed_tables.py
"""

import math
import pathlib


def geometric(anchors, count):
    """anchors: {step (1-based): value}; log-linear between anchors for steps 1..count."""
    steps = sorted(anchors)
    row = []
    for i in range(1, count + 1):
        if i in anchors:
            row.append(anchors[i])
            continue
        lo = max(s for s in steps if s < i)
        hi = min(s for s in steps if s > i)
        t = (i - lo) / (hi - lo)
        row.append(math.exp(math.log(anchors[lo]) * (1 - t) + math.log(anchors[hi]) * t))
    return row


def blend(wide, tele, w):
    return [0.0 if a == 0.0 else math.exp((1 - w) * math.log(a) + w * math.log(b)) for a, b in zip(wide, tele)]


def weight_for_end(wide_end, tele_end, end):
    return math.log(end / wide_end) / math.log(tele_end / wide_end)


def check(rows):
    for row in rows:
        assert all(a < b for a, b in zip(row, row[1:])), row
    for upper, lower in zip(rows, rows[1:]):
        assert all(b < a or a == b == 0.0 for a, b in zip(upper, lower))


def fmt(value):
    return repr(float(value))


# --- BirdDog XL Ultra -------------------------------------------------------------------------------------

XL_FOV = [1.141345, 1.039174, 0.941362, 0.847429, 0.757047, 0.670049, 0.586423, 0.506313, 0.430021, 0.358006,
          0.290882, 0.229422, 0.174554, 0.127363, 0.089093, 0.061141, 0.045064]


def xl_fov(raw):
    i = min(int(raw // 1024), 15)
    t = (raw - i * 1024) / 1024
    return XL_FOV[i] * (1 - t) + XL_FOV[i + 1] * t


def xl_weight(raw):
    return math.log(xl_fov(raw) / XL_FOV[0]) / math.log(XL_FOV[-1] / XL_FOV[0])


def xl_table(zooms, wide, tele):
    rows = [wide] + [blend(wide, tele, xl_weight(z)) for z in zooms[1:-1]] + [tele]
    check(rows)
    return rows


LEGACY_ZOOMS = [0, 1024, 2048, 3072, 4096, 5120, 6144, 7168, 8192, 10240, 12288, 14336, 16384]
LEGACY_STEPS = list(range(1, 25))
EXTENDED_ZOOMS = [0, 1024, 2048, 3072, 4096, 6144, 8192, 10240, 12288, 14336, 16384]
EXTENDED_STEPS = [1, 64, 65, 212, 213, 255]

BIRDDOG = {
    "xlUltraPan": (LEGACY_ZOOMS, LEGACY_STEPS, geometric({1: 0.00821, 24: 1.877109}, 24),
                   geometric({1: 0.000543, 24: 0.100398}, 24)),
    "xlUltraTilt": (LEGACY_ZOOMS, LEGACY_STEPS, geometric({1: 0.008338, 24: 1.252866}, 24),
                    geometric({1: 0.000547, 24: 0.075301}, 24)),
    "extendedXlUltraPan": (EXTENDED_ZOOMS, EXTENDED_STEPS, [0.000708, 0.100184, 0.106654, 0.974044, 0.993448, 1.877623],
                           [0.000407, 0.004829, 0.005166, 0.050128, 0.051163, 0.100365]),
    "extendedXlUltraTilt": (EXTENDED_ZOOMS, EXTENDED_STEPS, [0.000676, 0.083536, 0.093603, 0.701858, 0.726476, 1.270066],
                            [0.000461, 0.003972, 0.004264, 0.037477, 0.038333, 0.075234]),
}

# --- Telycam ------------------------------------------------------------------------------------------------

TELYCAM = {
    "exploreXePan": {1: 0.00194239, 6: 0.0269487, 12: 0.278009, 18: 0.763651, 24: 1.10485},
    "exploreXeTilt": {1: 0.00474196, 6: 0.0250264, 12: 0.262016, 18: 0.585464, 24: 0.811484},
    "exploreXeUpdatedPan": {1: 0.00174685, 6: 0.0453818, 12: 0.289054, 18: 0.783893, 24: 1.24554},
    "exploreXeUpdatedTilt": {1: 0.00170408, 6: 0.0425803, 12: 0.2682, 18: 0.608425, 24: 0.922758},
    "exploreSePan": {1: 0.00144369, 6: 0.04223, 12: 0.26861, 18: 0.716388, 24: 1.03579},
    "exploreSeTilt": {1: 0.000963461, 6: 0.0427576, 12: 0.26921, 18: 0.5905, 24: 0.831881},
    "exploreSeUpdatedPan": {1: 0.00168358, 6: 0.0421304, 12: 0.268569, 18: 0.730764, 24: 1.14347},
    "exploreSeUpdatedTilt": {1: 0.00170832, 6: 0.0427964, 12: 0.269595, 18: 0.61195, 24: 0.895055},
}
# The measured XE pan table holds the same speed at steps 5 and 6.
TELYCAM_EXTRA = {"exploreXePan": {5: 0.0269487}}

# --- OBSBOT Tail 2 ------------------------------------------------------------------------------------------

OBSBOT_ZOOMS = [1000, 2500, 5000, 8500, 12000]
REST_STEPS = list(range(0, 100, 5))
REST = {
    "restPan": ([0, 0.093917, 0.189000, 0.283384, 0.375880, 0.465782, 0.550179, 0.632284, 0.718615, 0.791761,
                 0.873806, 0.939900, 1.004020, 1.060901, 1.133848, 1.182803, 1.217427, 1.271353, 1.318661, 1.327333],
                [0, 0.014558, 0.030125, 0.045070, 0.061053, 0.075940, 0.092045, 0.107875, 0.122956, 0.139043,
                 0.155015, 0.170703, 0.186518, 0.202954, 0.217115, 0.236353, 0.247466, 0.264100, 0.277799, 0.278935],
                [1.050813, 0.615668, 0.363068]),
    "restTilt": ([0, 0.086211, 0.173180, 0.252842, 0.327769, 0.404623, 0.466695, 0.524474, 0.589114, 0.636419,
                  0.685627, 0.710592, 0.737042, 0.779113, 0.800408, 0.821909, 0.829388, 0.875581, 0.880426, 0.891243],
                 [0, 0.013072, 0.027358, 0.041837, 0.055842, 0.069745, 0.084147, 0.098518, 0.112718, 0.127010,
                  0.141432, 0.156182, 0.169369, 0.183129, 0.196439, 0.209390, 0.222437, 0.235325, 0.247412, 0.247625],
                 [0.815950, 0.530196, 0.336448]),
}

VISCA_PAN_WIDE = geometric({1: 0.078028, 12: 0.875062, 22: 1.322763, 23: 1.322764, 24: 1.322765}, 24)


def shaped_row(first, last, count):
    """A row measured at its ends, shaped like the measured VISCA pan row at zoom 1000, flat at the top."""
    top = count - 2
    shape = [(math.log(v) - math.log(VISCA_PAN_WIDE[0])) / (math.log(VISCA_PAN_WIDE[21]) - math.log(VISCA_PAN_WIDE[0]))
             for v in VISCA_PAN_WIDE[:22]]
    end = last - 2e-6
    row = []
    for i in range(top):
        x = i * 21 / (top - 1)
        j = min(int(x), 20)
        s = shape[j] + (shape[j + 1] - shape[j]) * (x - j)
        row.append(math.exp(math.log(first) + s * (math.log(end) - math.log(first))))
    row[0], row[-1] = first, end
    return row + [last - 1e-6, last]


def rest_rows(name):
    wide, tele, ends = REST[name]
    weights = [weight_for_end(wide[-1], tele[-1], e) for e in ends]
    rows = [wide] + [blend(wide, tele, w) for w in weights] + [tele]
    for row, e in zip(rows[1:4], ends):
        row[-1] = e
    check(rows)
    return rows, weights


def visca_rows(wide, tele, weights):
    rows = [wide] + [blend(wide, tele, w) for w in weights] + [tele]
    check(rows)
    return rows


def obsbot_tables():
    rest_pan, pan_weights = rest_rows("restPan")
    rest_tilt, tilt_weights = rest_rows("restTilt")
    pan_wide = VISCA_PAN_WIDE
    pan_tele = shaped_row(0.012126, 0.278544, 24)
    tilt_wide = shaped_row(0.071480, 0.895290, 23)
    tilt_tele = shaped_row(0.011019, 0.252708, 23)
    return {
        "tail2ViscaPan": (OBSBOT_ZOOMS, list(range(1, 25)), visca_rows(pan_wide, pan_tele, pan_weights)),
        "tail2ViscaTilt": (OBSBOT_ZOOMS, list(range(1, 24)), visca_rows(tilt_wide, tilt_tele, tilt_weights)),
        "tail2RestPan": (OBSBOT_ZOOMS, REST_STEPS, rest_pan),
        "tail2RestTilt": (OBSBOT_ZOOMS, REST_STEPS, rest_tilt),
    }


# --- Output -------------------------------------------------------------------------------------------------

HEADER = "// Generated by tools/visca_vendor_speed_tables.py; edit the script, not this file.\n"


def cpp_list(values, indent):
    items = [fmt(v) for v in values]
    lines, line = [], indent
    for item in items:
        if len(line) + len(item) + 2 > 118:
            lines.append(line.rstrip())
            line = indent
        line += item + ", "
    lines.append(line.rstrip().rstrip(","))
    return "\n".join(lines)


def zoom_table(name, zooms, steps, rows):
    out = f"const ZoomSpeedTable& {name}Speeds() {{\n  static const ZoomSpeedTable table{{\n"
    out += "      {" + ", ".join(fmt(z) for z in zooms) + "},\n"
    out += "      {\n" + cpp_list(steps, "          ") + "},\n      {\n"
    for row in rows:
        out += "          {\n" + cpp_list(row, "              ") + "},\n"
    out += "      }};\n  return table;\n}\n\n"
    return out


def write(path, namespace, include, body, extra=""):
    text = HEADER + extra + f'#include "{include}"\n\nnamespace {namespace} {{\n\n' + body.rstrip() + f"\n\n}}  // namespace {namespace}\n"
    pathlib.Path(path).write_text(text)


def main():
    body = ""
    for name, (zooms, steps, wide, tele) in BIRDDOG.items():
        body += zoom_table(name, zooms, steps, xl_table(zooms, wide, tele))
    write("server/ptz/visca/birddog/xl_ultra_speed_tables.cpp", "tavo::ptz::visca::birddog",
          "ptz/visca/birddog/birddog_values.h", body)

    body = ""
    for name, anchors in TELYCAM.items():
        row = geometric({**anchors, **TELYCAM_EXTRA.get(name, {})}, 24)
        assert all(a <= b for a, b in zip(row, row[1:]))
        body += f"std::span<const double> {name}Speeds() {{\n  static const std::array<double, 24> table{{\n"
        body += cpp_list(row, "      ") + "};\n  return table;\n}\n\n"
    write("server/ptz/visca/telycam/telycam_speed_tables.cpp", "tavo::ptz::visca::telycam",
          "ptz/visca/telycam/telycam_values.h", body, "#include <array>\n")

    body = ""
    for name, (zooms, steps, rows) in obsbot_tables().items():
        body += zoom_table(name, zooms, steps, rows)
    write("server/ptz/visca/obsbot/obsbot_speed_tables.cpp", "tavo::ptz::visca::obsbot",
          "ptz/visca/obsbot/obsbot_values.h", body)


if __name__ == "__main__":
    main()
