#!/usr/bin/env python3
"""Writes a random-weights LLaMA model in GGUF with llama.cpp's own gguf-py, shaped
like a cleanup tier (its layer widths) and as large as that tier's file, so that
llama-server reads as many bytes per token as it does for the real model.

Weights are Q4_K blocks (the tiers' own quantisation) with small scales, so the
activations stay finite; the tokenizer is the LLaMA-2 vocabulary copied from a
small GGUF file given on the command line. Nothing is downloaded.

usage: cleanup-model.py GGUF_PY_DIR VOCAB_GGUF OUT TARGET_BYTES WIDTH FFN HEADS KV_HEADS
"""

import sys

gguf_py, vocab_path, out_path = sys.argv[1:4]
target, width, ffn, heads, kv_heads = (int(a) for a in sys.argv[4:9])
sys.path.insert(0, gguf_py)

import numpy as np  # noqa: E402
import gguf  # noqa: E402

BLOCK_WEIGHTS, BLOCK_BYTES = 256, 144  # Q4_K: d, dmin (f16), 12 scale bytes, 128 nibble bytes
rng = np.random.default_rng(0)


def q4k(rows, columns):
    """Random Q4_K data for a rows x columns weight (columns a multiple of 256)."""
    blocks = rows * columns // BLOCK_WEIGHTS
    data = rng.integers(0, 256, size=(blocks, BLOCK_BYTES), dtype=np.uint8)
    scale = np.frombuffer(np.array([2e-4], dtype=np.float16).tobytes(), dtype=np.uint8)
    data[:, 0:2] = scale  # d
    data[:, 2:4] = scale  # dmin
    return data.reshape(rows, columns // BLOCK_WEIGHTS * BLOCK_BYTES)


reader = gguf.GGUFReader(vocab_path)
field = reader.fields
vocab = len(field["tokenizer.ggml.tokens"].data)
head_dim = width // heads
kv_width = head_dim * kv_heads

layer_weights = 2 * width * width + 2 * width * kv_width + 3 * width * ffn
layer_bytes = layer_weights // BLOCK_WEIGHTS * BLOCK_BYTES
edge_bytes = 2 * vocab * width // BLOCK_WEIGHTS * BLOCK_BYTES
layers = max(1, round((target - edge_bytes) / layer_bytes))

writer = gguf.GGUFWriter(out_path, "llama")
writer.add_name("random cleanup-sized model")
writer.add_context_length(4096)
writer.add_embedding_length(width)
writer.add_block_count(layers)
writer.add_feed_forward_length(ffn)
writer.add_rope_dimension_count(head_dim)
writer.add_head_count(heads)
writer.add_head_count_kv(kv_heads)
writer.add_layer_norm_rms_eps(1e-5)
writer.add_file_type(gguf.LlamaFileType.MOSTLY_Q4_K_M)
writer.add_tokenizer_model("llama")
writer.add_token_list([bytes(field["tokenizer.ggml.tokens"].parts[i]) for i in field["tokenizer.ggml.tokens"].data])
writer.add_token_scores([float(field["tokenizer.ggml.scores"].parts[i][0]) for i in field["tokenizer.ggml.scores"].data])
writer.add_token_types([int(field["tokenizer.ggml.token_type"].parts[i][0]) for i in field["tokenizer.ggml.token_type"].data])
writer.add_bos_token_id(1)
writer.add_eos_token_id(2)
writer.add_unk_token_id(0)

Q4_K = gguf.GGMLQuantizationType.Q4_K
ones = np.ones(width, dtype=np.float32)
# One random array per shape, written once per layer: the file still holds every
# layer's bytes, and the generator stays small in memory.
shapes = {}


def weight(rows, columns):
    if (rows, columns) not in shapes:
        shapes[(rows, columns)] = q4k(rows, columns)
    return shapes[(rows, columns)]


def add(name, rows, columns):
    writer.add_tensor(name, weight(rows, columns), raw_dtype=Q4_K)


add("token_embd.weight", vocab, width)
for i in range(layers):
    add(f"blk.{i}.attn_q.weight", width, width)
    add(f"blk.{i}.attn_k.weight", kv_width, width)
    add(f"blk.{i}.attn_v.weight", kv_width, width)
    add(f"blk.{i}.attn_output.weight", width, width)
    add(f"blk.{i}.ffn_gate.weight", ffn, width)
    add(f"blk.{i}.ffn_up.weight", ffn, width)
    add(f"blk.{i}.ffn_down.weight", width, ffn)
    writer.add_tensor(f"blk.{i}.attn_norm.weight", ones)
    writer.add_tensor(f"blk.{i}.ffn_norm.weight", ones)
writer.add_tensor("output_norm.weight", ones)
add("output.weight", vocab, width)

writer.write_header_to_file()
writer.write_kv_data_to_file()
writer.write_tensors_to_file()
writer.close()
print(f"{out_path}: {layers} layers of width {width}")
