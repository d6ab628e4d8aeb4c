# SPDX-FileCopyrightText: The MoxelFilter developers
# SPDX-License-Identifier: GPL-3.0-or-later

"""Prints the filter benchmark's ratios (medians of one run) against targets."""
import json
import re
import sys

runs = json.load(open(sys.argv[1]))["benchmarks"]
median = {r["run_name"]: r["real_time"] for r in runs if r.get("aggregate_name") == "median"}


def t(name, mp=12):
    return median[f"BM_{name}/{mp}"]


rows = [
    ("repeated full pass / bilateral alone", t("repeatedFullPass") / t("bilateralAlone"), 1.20),
    ("first pass after setImage / bilateral alone", t("firstPassAfterSetImage") / t("bilateralAlone"), 1.50),
    ("threshold pass / 12-MP BGR copy", t("thresholdPass") / t("bgrCopy"), 5.0),
    ("colour-layer pass / 12-MP BGR copy", t("colourLayerPass") / t("bgrCopy"), 8.0),
    ("checkbox pass / 12-MP BGR copy", t("checkboxPass") / t("bgrCopy"), 8.0),
]
print("12 MP (4000 x 3000), default parameters, medians of 3")
for name, ratio, target in rows:
    print(f"  {name:46s} {ratio:6.2f}   target <= {target:.2f}   {'ok' if ratio <= target else 'OVER'}")
print("1 MP (1000 x 1000)")
for name in ("repeatedFullPass", "firstPassAfterSetImage"):
    print(f"  {name:46s} {t(name, 1) / t('bilateralAlone', 1):6.2f} x bilateral alone")
print(f"  bilateral alone 12 MP: {t('bilateralAlone'):.0f} ms, BGR copy 12 MP: {t('bgrCopy'):.2f} ms")
match = re.search(r"peak per pixel ([\d.]+)", sys.argv[2])
if match:
    value = float(match.group(1))
    print(f"  peak resident memory, 12-MP picture open {value:6.1f} bytes/pixel   target <= 40   "
          f"{'ok' if value <= 40 else 'OVER'}")
