#!/usr/bin/env python3
"""Measures the figures of docs/MANUAL.md with the built orlenza-render.

Every figure of the manual sits in a block between <!-- measured: NAME --> and <!-- /measured -->,
set-up sentence included, and is written by this script:

  scripts/measure-manual.py --write   measures and rewrites the blocks of docs/MANUAL.md, and draws
                                      the band response pictures beside it (docs/manual-bands-*.png)
  scripts/measure-manual.py --check   measures and fails when a figure in the manual differs from
                                      the fresh one by more than the tolerance (0.1), or the text
                                      around the figures differs
  scripts/measure-manual.py --json F  also writes the figures as JSON (- for stdout)

The test signals are written as 48 kHz float WAV files and the renders read back with the
standard library only (Debian 12's python3, no numpy).
"""

import argparse
import array
import json
import math
import os
import re
import struct
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
RATE = 48000
TOLERANCE = 0.1
SILENT_DB = -60.0  # an output component this far below the input counts as silent

# ---------------------------------------------------------------------------------------------
# WAV files


def write_wav(path, channels):
    """32-bit float WAV, one list of samples per channel."""
    frames = len(channels[0])
    data = array.array("f", (channels[c][i] for i in range(frames) for c in range(len(channels))))
    if sys.byteorder != "little":
        data.byteswap()
    payload = data.tobytes()
    count = len(channels)
    fmt = struct.pack("<HHIIHH", 3, count, RATE, RATE * 4 * count, 4 * count, 32)
    with open(path, "wb") as f:
        f.write(b"RIFF" + struct.pack("<I", 4 + 8 + len(fmt) + 8 + len(payload)) + b"WAVE")
        f.write(b"fmt " + struct.pack("<I", len(fmt)) + fmt)
        f.write(b"data" + struct.pack("<I", len(payload)) + payload)


def read_wav(path):
    """Channels of a PCM or float WAV file (plain or extensible header) as lists of floats."""
    with open(path, "rb") as f:
        blob = f.read()
    if blob[:4] != b"RIFF" or blob[8:12] != b"WAVE":
        raise RuntimeError(path + " is not a WAV file")
    pos, tag, count, bits, data = 12, None, None, None, None
    while pos + 8 <= len(blob):
        cid, size = blob[pos:pos + 4], struct.unpack("<I", blob[pos + 4:pos + 8])[0]
        body = blob[pos + 8:pos + 8 + size]
        if cid == b"fmt ":
            tag, count, _, _, _, bits = struct.unpack("<HHIIHH", body[:16])
            if tag == 0xFFFE:
                tag = struct.unpack("<H", body[24:26])[0]
        elif cid == b"data":
            data = body
        pos += 8 + size + (size & 1)
    if data is None or tag not in (1, 3):
        raise RuntimeError(path + ": no PCM or float audio found")
    if tag == 3 and bits == 32:
        samples = array.array("f")
        samples.frombytes(data[: len(data) // 4 * 4])
        if sys.byteorder != "little":
            samples.byteswap()
    elif tag == 1 and bits == 24:
        samples = [int.from_bytes(data[i:i + 3], "little", signed=True) / 8388608.0 for i in range(0, len(data) - 2, 3)]
    elif tag == 1 and bits == 16:
        samples = [v / 32768.0 for v in struct.unpack("<%dh" % (len(data) // 2), data[: len(data) // 2 * 2])]
    else:
        raise RuntimeError("%s: %d-bit format %d is not read here" % (path, bits, tag))
    return [list(samples[c::count]) for c in range(count)]


# ---------------------------------------------------------------------------------------------
# Test signals: 48 kHz stereo, each a list of segments that the analysis reads by index.


def amplitude(dbfs):
    return 10.0 ** (dbfs / 20.0)


def sine(frequency, level, seconds):
    a, w = amplitude(level), 2.0 * math.pi * frequency / RATE
    return [a * math.sin(w * i) for i in range(int(seconds * RATE))]


SEGMENT = 0.3  # seconds per steady segment; the last WINDOW of it is analysed
WINDOW = 0.2   # a whole number of cycles of every test frequency (multiples of 5 Hz)

LEVELS = [-40, -30, -24, -18, -12, -6, 0]                 # 1 kHz steps, rising, both channels equal
FREQUENCIES = [125, 250, 500, 1000, 2000, 4000, 8000, 16000]  # at -40 dBFS, both channels equal
# Twelfth-octave steps from 20 Hz to 20 kHz for the pictures, rounded to multiples of 5 Hz.
CURVE_FREQUENCIES = sorted({int(round(20 * 2 ** (i / 12) / 5)) * 5 for i in range(120)})
FORMS = ["mid", "side", "left"]                            # 1 kHz at -40 dBFS: L = R, L = -R, R silent
FORM_LEVEL = -40


def make_signal(name):
    """The left and right channels of the test signal of that name."""
    if name == "levels":
        # The compressors need time to settle at each level: half a second per step.
        steps = []
        for level in LEVELS:
            steps += sine(1000, level, 0.5)
        return steps, steps
    if name in ("frequencies", "curve"):
        sweep = []
        for frequency in (FREQUENCIES if name == "frequencies" else CURVE_FREQUENCIES):
            sweep += sine(frequency, -40, SEGMENT)
        return sweep, sweep
    if name == "forms":
        x = sine(1000, FORM_LEVEL, SEGMENT)
        return x + x + x, x + [-v for v in x] + [0.0] * len(x)
    if name == "impulse":
        impulse = [0.0] * int(0.2 * RATE)
        impulse[int(0.05 * RATE)] = 0.05
        return impulse, impulse
    raise KeyError(name)


def window(channel, index, segment_seconds):
    end = int((index + 1) * segment_seconds * RATE)
    return channel[end - int(WINDOW * RATE):end]


def component(samples, frequency):
    """Amplitude and phase of one frequency in a window holding whole cycles of it."""
    w = 2.0 * math.pi * frequency / RATE
    c = sum(v * math.cos(w * i) for i, v in enumerate(samples))
    s = sum(v * math.sin(w * i) for i, v in enumerate(samples))
    n = len(samples)
    return 2.0 * math.hypot(c, s) / n, math.atan2(c, s)


def db(value):
    return 20.0 * math.log10(value) if value > 0 else -math.inf


# ---------------------------------------------------------------------------------------------
# The renderer


class Renderer:
    def __init__(self, binary, folder):
        self.binary, self.folder, self.inputs, self.cache, self.count = binary, folder, {}, {}, 0

    def render(self, signal, settings=()):
        key = (signal, tuple(settings))
        if signal not in self.inputs:
            self.inputs[signal] = os.path.join(self.folder, signal + ".wav")
            write_wav(self.inputs[signal], make_signal(signal))
        if key not in self.cache:
            self.count += 1
            out = os.path.join(self.folder, "out-%d.wav" % self.count)
            command = [self.binary, self.inputs[signal], out]
            for setting in settings:
                command += ["--set", setting]
            run = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
            if run.returncode != 0 or run.stderr.strip():
                raise RuntimeError("%s failed (%d): %s" % (" ".join(command), run.returncode, run.stderr.strip()))
            self.cache[key] = read_wav(out)
            os.remove(out)
        return self.cache[key]


# ---------------------------------------------------------------------------------------------
# Formatting: every figure goes through these, so that --check can find and compare them.


def number(value, decimals=1, sign=True):
    text = ("%+.*f" if sign else "%.*f") % (decimals, value)
    if float(text) == 0.0:
        text = "%.*f" % (decimals, 0.0)
    return text.replace("-", "\u2212")


def harmonic_text(value):
    """A harmonic's distance below the fundamental; none where only rounding noise is left."""
    return "none" if -value > 100 else number(-value, 1, False) + " dB"


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(row) + " |" for row in rows]
    return "\n".join(lines)


def settings_text(settings):
    return ", ".join("`%s`" % s for s in settings) if settings else "the defaults"


# ---------------------------------------------------------------------------------------------
# The measurements, one block of the manual each. Each returns (markdown, figures).


def level_figures(r, settings, levels, harmonics=(3,)):
    """Per level of the 'levels' signal: gain of the left output's 1 kHz and its harmonics in dB
    below it."""
    out = r.render("levels", settings)[0]
    result = {}
    for level in levels:
        seg = window(out, LEVELS.index(level), 0.5)
        fundamental = component(seg, 1000)[0]
        entry = {"gain": db(fundamental / amplitude(level))}
        for h in harmonics:
            entry["h%d" % h] = db(component(seg, 1000 * h)[0] / fundamental)
        result[level] = entry
    return result


def block_defaults(r):
    levels = [-40, -24, -12, -6, 0]
    figures = level_figures(r, [], levels)
    text = ("Set-up: the defaults; a 1 kHz sine on both channels (the mid alone); the left output, "
            "the right one is the same.\n\n")
    text += table(["Input level"] + ["%s dBFS" % number(l, 0, False) for l in levels],
                  [["Gain"] + [number(figures[l]["gain"]) + " dB" for l in levels],
                   ["3rd harmonic, below the fundamental"] + [harmonic_text(figures[l]["h3"]) for l in levels]])
    return text, {str(l): v for l, v in figures.items()}


def form_gains(r, settings):
    """Per input form: the left and right output's component along x, as signed gains."""
    out = r.render("forms", settings)
    x = window(sine(1000, FORM_LEVEL, SEGMENT), 0, SEGMENT)
    energy = sum(v * v for v in x)
    result = {}
    for index, form in enumerate(FORMS):
        result[form] = [sum(a * b for a, b in zip(window(channel, index, SEGMENT), x)) / energy for channel in out]
    return result


def signed_text(g):
    level = db(abs(g)) if g != 0 else -math.inf
    if level < SILENT_DB:
        return "silent"
    return ("x " if g > 0 else "\u2212x ") + number(level) + " dB"


ROUTING = [
    ([], "mid"), ([], "side"), ([], "left"),
    (["midPhase=1"], "left"), (["leftPhase=1"], "left"),
    (["midMute=1"], "left"), (["leftMute=1"], "side"), (["leftMute=1", "rightMute=1"], "left"),
    (["midVol=-6"], "mid"), (["leftVol=-6"], "side"),
    (["midPan=-100"], "mid"), (["midPan=-50"], "mid"), (["midPan=50"], "mid"), (["midPan=100"], "mid"),
    (["leftPan=-50"], "side"), (["leftPan=-1"], "side"), (["leftPan=0"], "side"), (["leftPan=100"], "side"),
    (["leftFlip=1"], "side"), (["rightFlip=1"], "side"),
    (["leftFlip=1", "rightFlip=1", "leftMute=1"], "side"), (["leftFlip=1", "rightFlip=1", "rightMute=1"], "side"),
]

FORM_WORDS = {"mid": "mid: L = R = x", "side": "side: L = x, R = \u2212x", "left": "left only: L = x, R silent"}


def block_routing(r):
    rows, figures = [], []
    for settings, form in ROUTING:
        g = form_gains(r, settings)[form]
        rows.append([settings_text(settings), FORM_WORDS[form], signed_text(g[0]), signed_text(g[1])])
        figures.append({"settings": settings, "input": form, "left": g[0], "right": g[1]})
    text = ("Set-up: x is a 1 kHz sine at %s dBFS; each output is given as x or \u2212x (inverted) and its "
            "gain against x; everything not named at its default.\n\n" % number(FORM_LEVEL, 0, False))
    text += table(["Settings", "Input", "Left output", "Right output"], rows)
    return text, figures


FILTERS = [
    ("Band 1 high-pass", ["midFilterFreq1=1000"]),
    ("Band 1 low shelf, +6 dB", ["midFilterFreq1=1000", "midFilterShelf1=1", "midFilterGain1=6"]),
    ("Band 2 peak, +6 dB, Q 0.7", ["midFilterFreq2=1000", "midFilterGain2=6"]),
    ("Band 2 peak, +6 dB, Q 4", ["midFilterFreq2=1000", "midFilterGain2=6", "midFilterQ2=4"]),
    ("Band 3 peak, \u22126 dB, Q 0.7", ["midFilterFreq3=1000", "midFilterGain3=-6"]),
    ("Band 4 low-pass", ["midFilterFreq4=1000", "midFilterShelf4=0"]),
    ("Band 4 high shelf, +6 dB", ["midFilterFreq4=1000", "midFilterGain4=6"]),
    ("Band 4 low-pass at 20000 Hz", ["midFilterFreq4=20000", "midFilterShelf4=0"]),
]


def response(r, settings, signal="frequencies", frequencies=FREQUENCIES):
    reference = r.render(signal, [])[0]
    out = r.render(signal, settings)[0]
    return [db(component(window(out, i, SEGMENT), f)[0] / component(window(reference, i, SEGMENT), f)[0])
            for i, f in enumerate(frequencies)]


def block_filters(r):
    rows, figures = [], {}
    for name, settings in FILTERS:
        values = response(r, settings)
        figures[name] = dict(zip(map(str, FREQUENCIES), values))
        rows.append([name, settings_text(settings)] + [number(v) for v in values])
    high = figures["Band 1 high-pass"]
    low = figures["Band 4 low-pass"]
    text = ("Set-up: the Mid strip's band at 1000 Hz (Q 0.7 where not named), a sine at \u221240 dBFS on "
            "both channels; the output against the defaults (every band off) at the same frequency, in dB.\n\n")
    text += table(["Band", "Settings"] + ["%s Hz" % f for f in FREQUENCIES], rows)
    text += ("\n\nThe high-pass falls %s dB from 250 to 125 Hz and the low-pass %s dB from 4000 to 8000 Hz: "
             "second-order slopes, 12 dB per octave, the low-pass a little steeper towards the top of the spectrum."
             % (number(high["250"] - high["125"], 1, False), number(low["4000"] - low["8000"], 1, False)))
    return text, figures


COLOURS = ["Warm", "Tube", "Tape", "Amp", "Destroy"]


def block_colours(r):
    rows, figures = [], {}
    for c, name in enumerate(COLOURS):
        plain = level_figures(r, ["midDistColor=%d" % c], [-24, -6], harmonics=(2, 3))
        driven = level_figures(r, ["midDistColor=%d" % c, "midDistGain=12"], [-24], harmonics=(2, 3))
        figures[name] = {"drive 0": plain, "drive 12": driven}
        rows.append(["%d %s" % (c, name),
                     number(plain[-24]["gain"]) + " dB", number(plain[-6]["gain"]) + " dB",
                     harmonic_text(plain[-6]["h2"]), harmonic_text(plain[-6]["h3"]),
                     number(driven[-24]["gain"]) + " dB",
                     harmonic_text(driven[-24]["h2"]), harmonic_text(driven[-24]["h3"])])
    text = ("Set-up: `midDistColor` as named, the rest at the defaults (so the Left and Right strips stay Warm, "
            "which a sine on both channels does not reach); a 1 kHz sine on both channels; the left output. "
            "Gains are output against input; harmonics in dB below the output's fundamental.\n\n")
    text += table(["Color", "Gain at \u221224 dBFS", "Gain at \u22126 dBFS", "2nd harmonic at \u22126 dBFS",
                   "3rd harmonic at \u22126 dBFS", "`midDistGain=12`: gain at \u221224 dBFS",
                   "`midDistGain=12`: 2nd harmonic at \u221224 dBFS", "`midDistGain=12`: 3rd harmonic at \u221224 dBFS"], rows)
    return text, figures


TYPES = ["Soft", "Smooth", "Punch", "Hard", "Limit"]
COMPRESSOR_LEVELS = [-40, -30, -24, -18, -12, -6, 0]
# The drive shows the types apart; the lower output keeps the output clip from flattening them.
COMPRESSOR_SETUP = ["midCompressGain=12", "output=-12"]


def block_compressors(r):
    rows, figures = [], {}
    for t, name in enumerate(TYPES):
        values = level_figures(r, ["midCompressType=%d" % t] + COMPRESSOR_SETUP, COMPRESSOR_LEVELS, harmonics=())
        out = {l: l + values[l]["gain"] for l in COMPRESSOR_LEVELS}
        figures[name] = out
        rows.append(["%d %s" % (t, name)] + [number(out[l]) for l in COMPRESSOR_LEVELS])
    undriven = {t: level_figures(r, ["midCompressType=%d" % t], COMPRESSOR_LEVELS, harmonics=()) for t in range(len(TYPES))}
    spread = {l: max(undriven[t][l]["gain"] for t in undriven) - min(undriven[t][l]["gain"] for t in undriven)
              for l in COMPRESSOR_LEVELS}
    figures["spread at Compress Gain 0"] = spread
    text = ("Set-up: `midCompressType` as named, %s, the rest at the defaults; a 1 kHz sine on both "
            "channels, each level held for half a second; the level of the left output's fundamental at the "
            "end of each step, in dBFS.\n\n" % settings_text(COMPRESSOR_SETUP))
    text += table(["Type"] + ["In %s" % number(l, 0, False) for l in COMPRESSOR_LEVELS], rows)
    text += ("\n\nWith `midCompressGain=0` and `output=0` the five types give the same levels, within %s dB, at "
             "every input level of the table, full scale included." % number(max(spread.values()), 1, False))
    return text, figures


def impulse_copy(channel):
    """Where the direct impulse and its copy are, and the copy against the direct one."""
    direct = max(range(len(channel)), key=lambda i: abs(channel[i]))
    later = range(direct + 8, len(channel))
    copy = max(later, key=lambda i: abs(channel[i]))
    if db(abs(channel[copy] / channel[direct])) < SILENT_DB:
        return None, 0.0
    # Linear interpolation spreads a copy between two samples at other rates: its centre.
    around = [copy - 1, copy, copy + 1]
    weight = sum(abs(channel[i]) for i in around)
    centre = sum(i * abs(channel[i]) for i in around) / weight
    return (centre - direct) / RATE * 1000.0, channel[copy] / channel[direct]


def block_width(r):
    rows, figures = [], {}
    for width in (100, 50, 0):
        out = r.render("impulse", ["width=%d" % width] if width else [])
        cells, entry = ["`width=%d`" % width], {}
        for side, channel in zip(("left", "right"), out):
            delay, ratio = impulse_copy(channel)
            level = db(abs(ratio))
            if delay is None:
                cells.append("none")
            else:
                cells.append("%s ms later, %s, %s dB" % (number(delay, 2, False), "same polarity" if ratio > 0 else "inverted",
                                                         number(level)))
            entry[side] = {"delay ms": delay, "level dB": level, "inverted": ratio < 0}
        figures[str(width)] = entry
        rows.append(cells)
    text = ("Set-up: a click (one sample at 0.05) on both channels, so the mid alone; the rest at the defaults. "
            "Each output holds the click itself and, from the width stage, a copy; the copy's delay, polarity "
            "and level against the click.\n\n")
    text += table(["Width", "Copy in the left output", "Copy in the right output"], rows)
    return text, figures


GLOBALS = [[], ["mix=0"], ["mix=50"], ["input=6"], ["input=-6"], ["output=-6"]]


def block_globals(r):
    rows, figures = [], []
    for settings in GLOBALS:
        values = level_figures(r, settings, [-40, -6])
        figures.append({"settings": settings, "figures": values})
        rows.append([settings_text(settings), number(values[-40]["gain"]) + " dB", number(values[-6]["gain"]) + " dB",
                     harmonic_text(values[-6]["h3"])])
    text = ("Set-up: a 1 kHz sine on both channels; the left output against the input; the rest at the defaults.\n\n")
    text += table(["Settings", "Gain at \u221240 dBFS", "Gain at \u22126 dBFS", "3rd harmonic at \u22126 dBFS, below the fundamental"], rows)
    return text, figures


EDITOR_ONLY = [["sync=0"], ["midFilter=3", "leftFilter=2", "rightFilter=1"]]


def block_editor_only(r):
    reference = r.render("forms", [])
    rows, figures = [], {}
    for settings in EDITOR_ONLY:
        out = r.render("forms", settings)
        difference = max(abs(a - b) for x, y in zip(out, reference) for a, b in zip(x, y))
        figures[" ".join(settings)] = difference
        rows.append([settings_text(settings), "yes" if difference == 0 else "no (up to %s dBFS)" % number(db(difference))])
    text = "Set-up: the mid, side and left-only signals of the routing table, rendered with the settings below and with the defaults.\n\n"
    text += table(["Settings", "Same samples as the defaults"], rows)
    return text, figures


# ---------------------------------------------------------------------------------------------
# Pictures: response curves as PNG files, drawn with the standard library (zlib for the file).

CURVE_COLOURS = [(200, 40, 40), (40, 110, 200), (30, 150, 70), (200, 130, 20)]
PICTURES = [
    ("manual-bands-1-4.png", -30, 12, [
        ("Band 1 high-pass", ["midFilterFreq1=1000"]),
        ("Band 1 low shelf, +6 dB", ["midFilterFreq1=1000", "midFilterShelf1=1", "midFilterGain1=6"]),
        ("Band 4 low-pass", ["midFilterFreq4=1000", "midFilterShelf4=0"]),
        ("Band 4 high shelf, +6 dB", ["midFilterFreq4=1000", "midFilterGain4=6"]),
    ]),
    ("manual-bands-2-3.png", -18, 18, [
        ("Peak, +6 dB, Q 0.7", ["midFilterFreq2=1000", "midFilterGain2=6"]),
        ("Peak, +6 dB, Q 4", ["midFilterFreq2=1000", "midFilterGain2=6", "midFilterQ2=4"]),
        ("Peak, \u22126 dB, Q 0.7", ["midFilterFreq3=1000", "midFilterGain3=-6"]),
        ("Peak, +12 dB, Q 2", ["midFilterFreq2=1000", "midFilterGain2=12", "midFilterQ2=2"]),
    ]),
]


def write_png(path, width, height, pixels):
    import zlib
    rows = b"".join(b"\0" + bytes(pixels[y * width * 3:(y + 1) * width * 3]) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
                + chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b""))


def draw_curves(path, low_db, high_db, curves):
    """Frequency on a log axis, 20 Hz to 20 kHz; level from low_db to high_db."""
    width, height, margin = 720, 360, 10
    pixels = bytearray([255] * (width * height * 3))

    def put(x, y, colour):
        if margin <= x < width - margin and margin <= y < height - margin:
            i = (y * width + x) * 3
            pixels[i:i + 3] = bytes(colour)

    def x_of(frequency):
        return margin + (math.log10(frequency) - math.log10(20)) / 3 * (width - 2 * margin - 1)

    def y_of(level):
        return margin + (high_db - level) / (high_db - low_db) * (height - 2 * margin - 1)

    for decade in (10, 100, 1000, 10000):
        for step in range(1, 10):
            f = decade * step
            if 20 <= f <= 20000:
                shade = 170 if step == 1 else 225
                for y in range(margin, height - margin):
                    put(int(round(x_of(f))), y, (shade, shade, shade))
    for level in range(low_db, high_db + 1, 6):
        shade = 90 if level == 0 else 200
        for x in range(margin, width - margin):
            put(x, int(round(y_of(level))), (shade, shade, shade))
    for (frequencies, values), colour in zip(curves, CURVE_COLOURS):
        points = [(x_of(f), y_of(min(max(v, low_db - 1), high_db + 1))) for f, v in zip(frequencies, values)]
        for (x0, y0), (x1, y1) in zip(points, points[1:]):
            steps = int(max(abs(x1 - x0), abs(y1 - y0)) * 2) + 1
            for k in range(steps + 1):
                x, y = x0 + (x1 - x0) * k / steps, y0 + (y1 - y0) * k / steps
                for dx in (0, 1):
                    for dy in (0, 1):
                        put(int(x) + dx, int(y) + dy, colour)
    write_png(path, width, height, pixels)


def draw_pictures(r, folder):
    written = []
    for name, low_db, high_db, setups in PICTURES:
        curves = [(CURVE_FREQUENCIES, response(r, settings, "curve", CURVE_FREQUENCIES)) for _, settings in setups]
        draw_curves(os.path.join(folder, name), low_db, high_db, curves)
        written.append(name)
    return written


BLOCKS = [
    ("defaults", block_defaults),
    ("routing", block_routing),
    ("filters", block_filters),
    ("colours", block_colours),
    ("compressors", block_compressors),
    ("width", block_width),
    ("globals", block_globals),
    ("editor-only", block_editor_only),
]

# ---------------------------------------------------------------------------------------------
# The manual

BLOCK = re.compile(r"(<!-- measured: ([\w-]+) -->\n)(.*?)(<!-- /measured -->)", re.S)
NUMBER = re.compile(r"[\u2212+-]?\d+(?:\.\d+)?")


def tokens(text):
    """Text and numbers apart: the numbers as floats, the text between them as it stands."""
    words, values, last = [], [], 0
    for m in NUMBER.finditer(text):
        words.append(text[last:m.start()])
        values.append(float(m.group().replace("\u2212", "-")))
        last = m.end()
    words.append(text[last:])
    return words, values


def compare(name, printed, fresh):
    """Problems found between the manual's block and the fresh one."""
    printed_words, printed_values = tokens(printed.strip())
    fresh_words, fresh_values = tokens(fresh.strip())
    if printed_words != fresh_words:
        for a, b in zip(printed_words, fresh_words):
            if a != b:
                return ["%s: the text differs: %r in the manual, %r measured" % (name, a.strip()[:80], b.strip()[:80])]
        return ["%s: the text differs in length (run scripts/measure-manual.py --write)" % name]
    problems = []
    for index, (a, b) in enumerate(zip(printed_values, fresh_values)):
        if abs(a - b) > TOLERANCE + 1e-9:
            context = fresh_words[index][-60:].replace("\n", " ")
            problems.append("%s: figure %d (after \u201c%s\u201d) is %s in the manual, %s measured" % (name, index + 1, context, a, b))
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--render", default=os.environ.get("ORLENZA_RENDER", os.path.join(ROOT, "build/release/bin/orlenza-render")),
                        help="the orlenza-render to measure (default: build/release/bin/orlenza-render)")
    parser.add_argument("--manual", default=os.path.join(ROOT, "docs/MANUAL.md"))
    mode = parser.add_mutually_exclusive_group()
    mode.add_argument("--write", action="store_true", help="rewrite the measured blocks of the manual")
    mode.add_argument("--check", action="store_true", help="fail when the manual's figures differ from a fresh measurement")
    parser.add_argument("--json", metavar="FILE", help="write the figures as JSON to FILE (- for stdout)")
    parser.add_argument("--only", metavar="BLOCK", action="append", help="measure only this block (repeatable)")
    args = parser.parse_args()

    if not os.access(args.render, os.X_OK):
        sys.exit("measure-manual: %s is not an executable renderer; build the target orlenza-render" % args.render)

    with tempfile.TemporaryDirectory(prefix="orlenza-manual-") as folder:
        r = Renderer(args.render, folder)
        measured, figures = {}, {}
        for name, measure in BLOCKS:
            if args.only and name not in args.only:
                continue
            measured[name], figures[name] = measure(r)

    if args.json:
        def finite(v):  # JSON has no infinities: silence is null
            if isinstance(v, dict):
                return {str(k): finite(x) for k, x in v.items()}
            if isinstance(v, (list, tuple)):
                return [finite(x) for x in v]
            return None if isinstance(v, float) and not math.isfinite(v) else v

        text = json.dumps(finite(figures), indent=1, allow_nan=False) + "\n"
        if args.json == "-":
            sys.stdout.write(text)
        else:
            with open(args.json, "w") as f:
                f.write(text)

    with open(args.manual, encoding="utf-8") as f:
        manual = f.read()
    found = {m.group(2): m.group(3) for m in BLOCK.finditer(manual)}

    if args.write:
        missing = [name for name in measured if name not in found]
        if missing:
            sys.exit("measure-manual: no block for %s in %s (add <!-- measured: NAME --> <!-- /measured -->)"
                     % (", ".join(missing), args.manual))
        manual = BLOCK.sub(lambda m: m.group(1) + (measured[m.group(2)] + "\n" if m.group(2) in measured else m.group(3)) + m.group(4),
                           manual)
        with open(args.manual, "w", encoding="utf-8") as f:
            f.write(manual)
        print("measure-manual: %d blocks written to %s (%d renders)" % (len(measured), args.manual, r.count))
        if not args.only:
            with tempfile.TemporaryDirectory(prefix="orlenza-manual-") as folder:
                pictures = draw_pictures(Renderer(args.render, folder), os.path.dirname(os.path.abspath(args.manual)))
            print("measure-manual: %s drawn beside it" % ", ".join(pictures))
    elif args.check:
        problems = []
        for name, fresh in measured.items():
            if name not in found:
                problems.append("%s: no such block in the manual" % name)
            else:
                problems += compare(name, found[name], fresh)
        if not args.only:
            problems += ["%s: the manual has this block, the script does not measure it" % name for name in found if name not in measured]
        for problem in problems:
            print("measure-manual: " + problem, file=sys.stderr)
        if problems:
            print("measure-manual: the manual's figures are out of date; scripts/measure-manual.py --write measures them again",
                  file=sys.stderr)
            sys.exit(1)
        print("measure-manual: %d blocks of %s match a fresh measurement within %s (%d renders)"
              % (len(measured), args.manual, TOLERANCE, r.count))
    elif args.json != "-":
        for name, text in measured.items():
            print("<!-- measured: %s -->\n%s\n" % (name, text))


if __name__ == "__main__":
    main()
