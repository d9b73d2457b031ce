#!/usr/bin/python3
"""Synthesises the factory cabinet impulse responses as FLAC files.

Each IR is the minimum-phase response of a cabinet-like magnitude curve: the box resonance
(a resonant second-order low cut), a low-mid dip, the presence region, cone break-up ripples
and a steep fall above about 5 kHz, then the microphone: its distance adds a short pre-delay
and the comb colouring of floor and wall reflections. The cabinet and microphone tables below
hold every parameter; each IR draws its values from those ranges, seeded by its file name, so
every run writes the same files.
Usage: make_factory_irs.py CATALOGUE OUT_DIR
"""

import hashlib
import os
import subprocess
import sys
import tempfile

import numpy as np

RATE = 48000
FFT = 32768

# Cabinet sizes: box resonance (Hz) and its Q, low-mid dip (Hz, dB), top roll-off corner (Hz).
CABINETS = {
    "4x12": {"resonance": (82, 100), "q": (1.3, 1.7), "dip": ((350, 550), (-4.5, -2.0)), "top": (4800, 5600)},
    "2x12": {"resonance": (90, 110), "q": (1.2, 1.6), "dip": ((400, 650), (-4.0, -1.5)), "top": (5000, 6000)},
    "1x12": {"resonance": (100, 120), "q": (1.1, 1.5), "dip": ((450, 700), (-3.5, -1.0)), "top": (5200, 6400)},
    "1x10": {"resonance": (105, 120), "q": (1.0, 1.4), "dip": ((500, 800), (-3.0, -1.0)), "top": (5500, 6800)},
}

# Microphone positions: presence lift (Hz, dB), top-corner factor, distance (ms of pre-delay),
# reflections (count, delay range in ms, gain range) and the IR length in seconds.
MICS = {
    "cap": {"presence": ((2500, 3800), (4.0, 6.5)), "top": 1.10, "distance": (0.0, 0.3),
            "reflections": (1, (1.0, 2.0), (0.08, 0.15)), "length": 0.22},
    "edge": {"presence": ((1800, 2800), (2.0, 4.0)), "top": 0.95, "distance": (0.0, 0.4),
             "reflections": (1, (1.2, 2.5), (0.10, 0.20)), "length": 0.25},
    "off-axis": {"presence": ((1600, 2400), (1.0, 3.0)), "top": 0.80, "distance": (0.2, 0.6),
                 "reflections": (2, (1.5, 3.0), (0.12, 0.22)), "length": 0.30},
    "back": {"presence": ((1200, 2000), (0.0, 2.0)), "top": 0.70, "distance": (0.3, 0.8),
             "reflections": (2, (2.0, 4.0), (0.15, 0.28)), "length": 0.35},
    "room": {"presence": ((1800, 3000), (1.0, 3.0)), "top": 0.85, "distance": (1.5, 3.0),
             "reflections": (4, (2.5, 9.0), (0.18, 0.35)), "length": 0.45},
}

# Cone break-up: how many narrow ripples between 900 Hz and 7 kHz, and their size in dB.
RIPPLES = {"count": (3, 7), "gain": (-4.0, 4.0), "q": (4.0, 10.0)}
PEAK_LEVEL = 0.9


def seed_of(name):
    return int.from_bytes(hashlib.sha256(name.encode("utf-8")).digest()[:8], "little")


def bell_db(f, fc, gain_db, q):
    """A bell of the given gain on a log-frequency axis."""
    x = np.log2(np.maximum(f, 1.0) / fc) * q
    return gain_db * np.exp(-2.0 * x * x)


def magnitude_db(f, rng, cab, mic):
    w = np.maximum(f, 1.0)
    resonance, q = rng.uniform(*cab["resonance"]), rng.uniform(*cab["q"])
    s = 1j * w / resonance
    db = 20.0 * np.log10(np.abs((s * s) / (s * s + s / q + 1.0)) + 1e-12)

    top = rng.uniform(*cab["top"]) * mic["top"]
    s = 1j * w / top
    db += 20.0 * np.log10(np.abs(1.0 / (s * s + s / 0.7 + 1.0) ** 2) + 1e-12)
    db -= np.where(w > top, 6.0 * np.log2(w / top), 0.0)

    (dip_lo, dip_hi), (dip_db_lo, dip_db_hi) = cab["dip"]
    db += bell_db(f, rng.uniform(dip_lo, dip_hi), rng.uniform(dip_db_lo, dip_db_hi), 1.2)
    (p_lo, p_hi), (p_db_lo, p_db_hi) = mic["presence"]
    db += bell_db(f, rng.uniform(p_lo, p_hi), rng.uniform(p_db_lo, p_db_hi), 0.9)
    for _ in range(rng.integers(*RIPPLES["count"])):
        db += bell_db(f, rng.uniform(900, 7000), rng.uniform(*RIPPLES["gain"]), rng.uniform(*RIPPLES["q"]))
    return db


def minimum_phase(mag_db):
    """Minimum-phase impulse response of a one-sided magnitude (real cepstrum folding)."""
    log_mag = np.log(10.0 ** (mag_db / 20.0) + 1e-9)
    full = np.concatenate([log_mag, log_mag[-2:0:-1]])
    cep = np.fft.ifft(full).real
    n = len(full)
    fold = np.zeros(n)
    fold[0] = cep[0]
    fold[1 : n // 2] = 2.0 * cep[1 : n // 2]
    fold[n // 2] = cep[n // 2]
    return np.fft.ifft(np.exp(np.fft.fft(fold))).real


def synthesise(name, cabinet, mic_name):
    rng = np.random.default_rng(seed_of(name))
    cab, mic = CABINETS[cabinet], MICS[mic_name]
    f = np.linspace(0.0, RATE / 2.0, FFT // 2 + 1)
    ir = minimum_phase(magnitude_db(f, rng, cab, mic))

    length = int(RATE * mic["length"])
    ir = ir[:length].copy()

    count, (d_lo, d_hi), (g_lo, g_hi) = mic["reflections"]
    for _ in range(count):
        d = int(RATE * rng.uniform(d_lo, d_hi) / 1000.0)
        ir[d:] += rng.choice([-1.0, 1.0]) * rng.uniform(g_lo, g_hi) * ir[: length - d]

    fade = int(length * 0.4)
    ir[-fade:] *= 0.5 * (1.0 + np.cos(np.linspace(0.0, np.pi, fade)))

    pre = int(RATE * rng.uniform(*mic["distance"]) / 1000.0)
    ir = np.concatenate([np.zeros(pre), ir])[:length]
    return PEAK_LEVEL * ir / np.max(np.abs(ir))


def write_flac(samples, path):
    pcm = np.clip(np.round(samples * 8388607.0), -8388608, 8388607).astype("<i4")
    raw = b"".join(int(v).to_bytes(3, "little", signed=True) for v in pcm)
    with tempfile.TemporaryDirectory() as tmp:
        pcm_path = os.path.join(tmp, "ir.raw")
        with open(pcm_path, "wb") as f:
            f.write(raw)
        subprocess.run(["flac", "--silent", "--force", "--best", "--no-padding", "--force-raw-format",
                        "--endian=little", "--sign=signed", "--channels=1", "--bps=24",
                        f"--sample-rate={RATE}", "-o", path, pcm_path], check=True)


def main():
    catalogue, out_dir = sys.argv[1], sys.argv[2]
    os.makedirs(out_dir, exist_ok=True)
    with open(catalogue, encoding="utf-8") as f:
        rows = [line.rstrip("\n").split("\t") for line in f if line.strip() and not line.startswith("#")]
    for file_name, _bank, _label, cabinet, mic in rows:
        write_flac(synthesise(file_name, cabinet, mic), os.path.join(out_dir, file_name))


if __name__ == "__main__":
    main()
