#!/usr/bin/python3
"""Synthesises the factory cabinet impulse responses as FLAC files.

Each IR is a minimum-phase response built from a cabinet-like magnitude curve:
a resonant low cut, a low-mid scoop, a presence lift, cone break-up ripples and a
steep top roll-off, with an optional mic-distance pre-delay and an early reflection.
Everything is seeded from the file name, so the output is the same on every run.
Usage: make_factory_irs.py CATALOGUE OUT_DIR
"""

import hashlib
import os
import subprocess
import sys
import tempfile

import numpy as np

RATE = 48000
FFT = 16384


def seed_of(name):
    return int.from_bytes(hashlib.sha256(name.encode("utf-8")).digest()[:8], "little")


def peak_db(f, fc, gain_db, q):
    """A bell of the given gain on a log-frequency axis."""
    bw = 1.0 / q
    x = np.log2(np.maximum(f, 1.0) / fc) / bw
    return gain_db * np.exp(-0.5 * (x * 2.0) ** 2)


def magnitude_db(f, rng, voicing, size):
    if voicing == "bass":
        low_cut, top = rng.uniform(35, 55), rng.uniform(2800, 4500)
    elif size in ("1x10", "1x12"):
        low_cut, top = rng.uniform(90, 130), rng.uniform(4500, 6500)
    else:
        low_cut, top = rng.uniform(65, 95), rng.uniform(4800, 6800)

    w = np.maximum(f, 1.0)
    # Second-order high-pass with a resonance bump (the cabinet's box tuning).
    q_lo = rng.uniform(1.0, 1.8)
    s = 1j * w / low_cut
    hp = (s * s) / (s * s + s / q_lo + 1.0)
    db = 20.0 * np.log10(np.abs(hp) + 1e-12)

    # Fourth-order low-pass and a gentle extra slope above it (cone and mic roll-off).
    s = 1j * w / top
    lp = 1.0 / (s * s + s / 0.7 + 1.0) ** 2
    db += 20.0 * np.log10(np.abs(lp) + 1e-12)
    db -= np.where(w > top, 6.0 * np.log2(w / top), 0.0)

    db += peak_db(f, rng.uniform(350, 650), -rng.uniform(1.5, 4.5), 0.8)
    db += peak_db(f, rng.uniform(1800, 3500), rng.uniform(2.0, 6.0), 1.2)
    for _ in range(rng.integers(3, 7)):
        db += peak_db(f, rng.uniform(900, 7000), rng.uniform(-4.0, 4.0), rng.uniform(4.0, 10.0))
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


def synthesise(name, voicing):
    rng = np.random.default_rng(seed_of(name))
    size = next((s for s in ("4x12", "2x12", "1x12", "1x10") if s in name), "4x12")
    f = np.linspace(0.0, RATE / 2.0, FFT // 2 + 1)
    ir = minimum_phase(magnitude_db(f, rng, voicing, size))

    length = int(RATE * (0.25 if voicing == "bass" else 0.17))
    ir = ir[:length].copy()

    if rng.random() < 0.5:  # an early reflection off the floor or back wall
        d = int(RATE * rng.uniform(0.0015, 0.004))
        ir[d:] += rng.uniform(0.1, 0.3) * ir[: length - d]

    fade = int(length * 0.3)
    ir[-fade:] *= 0.5 * (1.0 + np.cos(np.linspace(0.0, np.pi, fade)))

    pre = int(RATE * rng.uniform(0.0, 0.002)) if rng.random() < 0.4 else 0
    ir = np.concatenate([np.zeros(pre), ir])[:length]
    return 0.9 * ir / np.max(np.abs(ir))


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
    for file_name, _bank, _label, voicing in rows:
        write_flac(synthesise(file_name, voicing), os.path.join(out_dir, file_name))


if __name__ == "__main__":
    main()
