#!/usr/bin/env python3
"""How long the cleanup takes on this machine, tier by tier: random-weights models of
the catalogue's sizes served by the pinned llama-server exactly as Tarnik starts it,
asked to clean 20-, 40-, 60- and 150-word dictations with the answer forced (by a
grammar of token ids) to a plausible cleanup, so the token counts are real.

Prints, per tier and length: the time from request to answer, generation and prompt
tokens/s, and the estimate from the bandwidth probe beside the measurement; then the
same lengths with prompt-lookup speculative decoding (ngram-simple, short drafts)
paired with the plain server on identical output; the constants those runs imply
(a line fitted through the seconds per token against the model's size); and the
tier the automatic choice picks on this machine.

usage: cleanup-bench.py SERVER TARNIK GGUF_PY VOCAB_GGUF REPO MODEL_DIR [TIER...]
"""

import http.client
import json
import os
import re
import socket
import statistics
import subprocess
import sys
import tempfile
import time

server_path, tarnik, gguf_py, vocab, repo, model_dir = sys.argv[1:7]
only = sys.argv[7:]

# The constants in src/catalogue/cleanuppace.h: seconds per generated token =
# model bytes / (bandwidth x EFFICIENCY) + TOKEN_COST; prompt tokens/s = bandwidth x
# PROMPT_EFFICIENCY / model bytes.
EFFICIENCY = 0.65
TOKEN_COST = 0.011
PROMPT_EFFICIENCY = 0.93
SPEC_ARGS = ["--spec-type", "ngram-simple", "--spec-ngram-simple-size-n", "3", "--spec-ngram-simple-size-m", "8"]

# Layer widths of each tier's real model (width, feed-forward, heads, key-value
# heads); the layer count is chosen to reach the catalogue's file size.
SHAPES = {
    "large": (3584, 18944, 28, 4),   # Qwen2.5 7B
    "medium": (2560, 9728, 20, 4),   # Qwen3 4B (key-value heads 4 rather than 8: a divisor of 20)
    "small": (1536, 8960, 12, 2),    # Qwen2.5 1.5B
    "tiny": (1024, 4864, 16, 2),     # Qwen2.5 0.5B, width rounded up to the 256 Q4_K needs
}

# Dictations as a Whisper model punctuates them, and a plausible cleanup of each.
DICTATIONS = {
    20: ("Um, so I talked to the team this morning and we agreed that the release should go out next week.",
         "So I talked to the team this morning, and we agreed that the release should go out next week."),
    40: ("Um, so I talked to the team this morning and we agreed that the release should go out next week, "
         "as long as the tests pass and the notes are updated before Friday, so let me know if that works.",
         "So I talked to the team this morning, and we agreed that the release should go out next week, "
         "as long as the tests pass and the notes are updated before Friday. Let me know if that works."),
    60: ("Um, so I talked to the team this morning and we agreed that the release should go out next week, "
         "as long as the tests pass and, you know, the notes are updated before Friday. Uh, Maria will handle "
         "the announcement and I will check the installer on the older machines, so let me know if that works for you.",
         "So I talked to the team this morning, and we agreed that the release should go out next week, "
         "as long as the tests pass and the notes are updated before Friday. Maria will handle the announcement, "
         "and I will check the installer on the older machines. Let me know if that works for you."),
    150: ("Um, so I talked to the team this morning and we agreed that the release should go out next week, "
          "as long as the tests pass and, you know, the notes are updated before Friday. Uh, Maria will handle "
          "the announcement and I will check the installer on the older machines. The main thing that really worries me "
          "is the migration of the settings file, because last time a few people lost their shortcuts and we "
          "only found out from the forum. So I would like someone to write a small test for that, ideally before "
          "Wednesday, and, um, run it on a clean account as well as on one that has been upgraded a few times. "
          "If that turns up anything, we move the date by a week rather than rush it. "
          "Let me know if that works for you, and whether you can take the test on Monday.",
          "So I talked to the team this morning, and we agreed that the release should go out next week, as long "
          "as the tests pass and the notes are updated before Friday. Maria will handle the announcement, and I "
          "will check the installer on the older machines. The main thing that really worries me is the migration of the "
          "settings file, because last time a few people lost their shortcuts and we only found out from the forum. "
          "So I would like someone to write a small test for that, ideally before Wednesday, and run it on a clean "
          "account as well as on one that has been upgraded a few times. If that turns up anything, we move the "
          "date by a week rather than rush it. Let me know if that works for you and whether you can take the test "
          "on Monday."),
}


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def call(port, method, path, body=None, timeout=600):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=timeout)
    connection.request(method, path, json.dumps(body) if body is not None else None,
                       {"Content-Type": "application/json"})
    response = connection.getresponse()
    data = response.read()
    connection.close()
    return response.status, data


class Server:
    """llama-server with Tarnik's twenty arguments (and any extra ones after them)."""

    def __init__(self, model, extra, log):
        self.port = free_port()
        arguments = ["--model", model, "--n-gpu-layers", "99", "--ctx-size", "4096", "--parallel", "1",
                     "--ubatch-size", "64", "--cache-ram", "0", "--no-webui", "--no-slots",
                     "--cors-origins", "localhost", "--host", "127.0.0.1", "--port", str(self.port)]
        self.process = subprocess.Popen([server_path] + arguments + extra, stdin=subprocess.DEVNULL,
                                        stdout=log, stderr=log)
        deadline = time.time() + 900
        while time.time() < deadline:
            if self.process.poll() is not None:
                raise SystemExit(f"llama-server exited with status {self.process.returncode}; see {log.name}")
            try:
                if call(self.port, "GET", "/health", timeout=2)[0] == 200:
                    return
            except OSError:
                pass
            time.sleep(0.25)
        raise SystemExit("llama-server did not load its model within 15 minutes")

    def stop(self):
        self.process.terminate()
        try:
            self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


def tokens(server, text):
    status, data = call(server.port, "POST", "/tokenize", {"content": text})
    if status != 200:
        raise SystemExit(f"/tokenize answered {status}")
    return json.loads(data)["tokens"]


def clean(server, template, transcript, answer_ids):
    body = dict(template)
    body["prompt"] = template["prompt"].replace("{{TRANSCRIPT}}", transcript + "\n").replace("{{VOCABULARY}}", "")
    body["n_predict"] = len(answer_ids) + 8
    body["grammar"] = "root ::= " + " ".join(f"<[{t}]>" for t in answer_ids)
    start = time.monotonic()
    status, data = call(server.port, "POST", "/completion", body)
    seconds = time.monotonic() - start
    if status != 200:
        raise SystemExit(f"/completion answered {status}: {data[:200]!r}")
    answer = json.loads(data)
    timings = answer["timings"]
    return {"seconds": seconds, "generated": timings["predicted_n"], "read": timings["prompt_n"],
            "generation": timings["predicted_per_second"], "prompt": timings["prompt_per_second"],
            "drafted": timings.get("draft_n", 0), "accepted": timings.get("draft_n_accepted", 0),
            "content": answer["content"]}


def warm_up(server, template):
    body = dict(template)
    body["prompt"] = template["prompt"].replace("{{TRANSCRIPT}}", "ok\n").replace("{{VOCABULARY}}", "")
    body["n_predict"] = 1
    call(server.port, "POST", "/completion", body)


def run_tier(tier, model, lengths, log):
    template = json.load(open(os.path.join(repo, "resources", tier["cleanup"]["prompt"])))
    results = {}
    for label, extra in (("plain", []), ("ngram", SPEC_ARGS)):
        server = Server(model, extra, log)
        try:
            warm_up(server, template)
            for words in lengths:
                transcript, cleanup = DICTATIONS[words]
                ids = tokens(server, cleanup)
                # The dictations share their first sentence; a warm-up between them
                # leaves only the template's system part in the prompt cache, as
                # between two real dictations.
                warm_up(server, template)
                results[(label, words)] = clean(server, template, transcript, ids)
                results[(label, words)]["expected"] = len(ids)
        finally:
            server.stop()
    return results


def hardware_report(support):
    environment = dict(os.environ, TARNIK_SUPPORT=support)
    for name in ("TARNIK_TIER", "TARNIK_MEMORY_GIB", "TARNIK_BANDWIDTH_GBS"):
        environment.pop(name, None)
    return subprocess.run([tarnik, "--hardware"], env=environment, capture_output=True, text=True,
                          check=True).stdout


def main():
    catalogue = json.load(open(os.path.join(repo, "resources", "models.json")))
    tiers = [t for t in catalogue["tiers"] if not only or t["name"] in only]
    os.makedirs(model_dir, exist_ok=True)
    log = open(os.path.join(model_dir, "llama-server.log"), "w")

    with tempfile.TemporaryDirectory() as support:
        report = hardware_report(support)
    bandwidths = []
    for _ in range(5):
        with tempfile.TemporaryDirectory() as support:
            found = re.search(r"^Memory bandwidth: (\d+) GB/s$", hardware_report(support), re.M)
            bandwidths.append(float(found.group(1)) * 1e9 if found else 0.0)
    bandwidth = statistics.median(bandwidths)
    automatic = re.search(r"^Tier: (\S+)", report, re.M).group(1)
    print(f"bandwidth probe: {', '.join(f'{b / 1e9:.0f}' for b in bandwidths)} GB/s (median {bandwidth / 1e9:.0f})")
    print(f"automatic tier on this machine: {automatic}")
    print(f"{'tier':7} {'words':>5} {'tokens':>6} {'answer s':>8} {'gen t/s':>8} {'est t/s':>8} {'ratio':>6} "
          f"{'prompt t/s':>10} {'est t/s':>8} {'ratio':>6} {'ngram s':>8} {'speedup':>7}")

    fitted = []
    speedups = {}
    for tier in tiers:
        name = tier["name"]
        model = os.path.join(model_dir, f"{name}.gguf")
        if not os.path.exists(model) or os.path.getsize(model) < tier["cleanup"]["bytes"] * 0.9:
            width, ffn, heads, kv_heads = SHAPES[name]
            subprocess.run([sys.executable, os.path.join(repo, "bench", "cleanup-model.py"), gguf_py, vocab, model,
                            str(tier["cleanup"]["bytes"]), str(width), str(ffn), str(heads), str(kv_heads)],
                           check=True, stdout=subprocess.DEVNULL)
        size = os.path.getsize(model)
        estimate = 1 / (size / (bandwidth * EFFICIENCY) + TOKEN_COST)
        prompt_estimate = bandwidth * PROMPT_EFFICIENCY / size
        results = run_tier(tier, model, sorted(DICTATIONS), log)
        for words in sorted(DICTATIONS):
            plain, ngram = results[("plain", words)], results[("ngram", words)]
            # The end-of-text token after the forced answer may count as generated.
            same = plain["content"] == ngram["content"] and abs(plain["generated"] - plain["expected"]) <= 1
            speedup = plain["seconds"] / ngram["seconds"]
            speedups.setdefault(name, {})[words] = speedup
            print(f"{name:7} {words:5} {plain['generated']:6} {plain['seconds']:8.2f} {plain['generation']:8.1f} "
                  f"{estimate:8.1f} {plain['generation'] / estimate:6.2f} {plain['prompt']:10.1f} "
                  f"{prompt_estimate:8.1f} {plain['prompt'] / prompt_estimate:6.2f} "
                  f"{ngram['seconds']:8.2f} {speedup:6.2f}x{'' if same else ' (outputs differ)'}")
            fitted.append((size, 1 / plain["generation"], plain["prompt"] * size / bandwidth,
                           plain["generation"] / estimate))
        wait40 = results[("plain", 40)]["seconds"]
        print(f"{name:7} measured wait for 40 words: {wait40:.2f} s")

    ratios = [f[3] for f in fitted]
    print(f"measured generation over the estimate: {min(ratios):.2f} to {max(ratios):.2f} "
          f"({'within' if all(0.7 <= r <= 1.3 for r in ratios) else 'outside'} 30 %)")
    if len({f[0] for f in fitted}) > 1:
        # Least squares through (model bytes, seconds per token).
        mean_x = statistics.fmean(f[0] for f in fitted)
        mean_y = statistics.fmean(f[1] for f in fitted)
        slope = sum((f[0] - mean_x) * (f[1] - mean_y) for f in fitted) / sum((f[0] - mean_x) ** 2 for f in fitted)
        print(f"fitted: efficiency {1 / (slope * bandwidth):.2f}, cost per token {(mean_y - slope * mean_x) * 1000:.1f} ms, "
              f"prompt efficiency {statistics.median(f[2] for f in fitted):.2f}")
    adopt = all(s >= 1.15 for per in speedups.values() for w, s in per.items() if w in (20, 60, 150))
    print(f"ngram-simple (n 3, m 8): {'at least 1.15x on every length: adopt' if adopt else 'not 1.15x on every length: leave out'}")


main()
