#!/usr/bin/env python3
"""Writes the seed corpus of the protocol fuzzer: one file per known frame of
the control (type 7), image-transfer (type 2) and display (type 6) protocols.
Run from anywhere; it rewrites tests/fuzz/corpus/."""

import os
import pathlib


def crc16(data, crc=0xFFFF):
    for b in data:
        crc ^= b << 8
        for _ in range(8):
            crc = ((crc << 1) ^ 0x1021) & 0xFFFF if crc & 0x8000 else (crc << 1) & 0xFFFF
    return crc


def packed(bits):
    bits = list(bits)
    while len(bits) % 7:
        bits.append(0)
    return [int("".join(map(str, bits[i:i + 7])), 2) for i in range(0, len(bits), 7)]


def p16(v):
    return packed((v >> (15 - i)) & 1 for i in range(16))


def p32(v):
    return packed((v >> (31 - i)) & 1 for i in range(32))


def parray(data):
    return packed((b >> (7 - i)) & 1 for b in data for i in range(8))


def u32(v):
    return [(v >> s) & 0xFF for s in (24, 16, 8, 0)]


def frame(ptype, version, msg_id, payload):
    body = [0xF0, 0x7D, 0x7F, 0x7F, ptype, version, msg_id] + list(payload)
    return bytes(body + [crc16(body) >> 9, 0xF7])


def ctrl(msg_id, payload=()):
    return frame(7, 0, msg_id, payload)


def it(msg_id, payload=(), version=1):
    return frame(2, version, msg_id, payload)


def ui(msg_id, payload=()):
    return frame(6, 1, msg_id, payload)


def text(s):
    return [0, 0, 0] + u32(len(s)) + list(s.encode())


FRAMES = {
    "ctrl_qry_version": ctrl(0),
    "ctrl_rpy_version": ctrl(1, [0] * 7 + p16(300) + p16(222) + p32(0)),
    "ctrl_rpy_version_all": ctrl(1, [1, 2] + p16(0x1234) + [4, 0x7F] + p16(0xFFFF) + p16(1) + p32(0xFFFFFFFF)),
    "ctrl_qry_protocol": ctrl(2),
    "ctrl_rpy_protocol": ctrl(3, [3, 2, 1, 6, 1, 7, 0]),
    "ctrl_rpy_protocol_skip": ctrl(3, [3, 20, 5, 2, 1, 2, 3]),
    "ctrl_req_reboot_4": ctrl(4, [4]),
    "ctrl_req_reboot_0": ctrl(4, [0]),
    "ctrl_req_boot": ctrl(5, p32(0x8000)),
    "ctrl_qry_program_version": ctrl(6, [4]),
    "ctrl_rpy_program_version": ctrl(7, [0] + p16(300) + p16(222)),
    "ctrl_req_set_serial": ctrl(8, p32(0xFFFFFFFF)),
    "ctrl_ack_set_serial": ctrl(9, [1]),
    "it_qry_info": it(0),
    "it_rpy_info": it(1, p16(1) + p32(0) + p32(0x78000) + p32(0x10000) + p16(0)
                      + p16(2) + p32(1) + p32(2) + p32(3) + p32(4) + p32(5) + p32(6)),
    "it_rpy_info_17": it(1, p16(17) + p16(1) + p32(1) + p32(2) + p32(16) + p16(0)),
    "it_req_xfr_begin": it(2, p16(0) + p16(0) + p32(0x8000) + p32(491520)),
    "it_ack_xfr_begin": it(3, p16(1)),
    "it_req_xfr_data_0": it(4, p32(0)),
    "it_req_xfr_data_3": it(4, p32(3) + parray([1, 2, 3])),
    "it_req_xfr_data_99": it(4, p32(99) + parray([0xFF] * 99)),
    "it_ack_xfr_data": it(5, p16(0xFFFF)),
    "it_req_xfr_end": it(6, p16(0x1234)),
    "it_ack_xfr_end": it(7, p16(0)),
    "it_req_erase": it(8, p16(0) + p16(0) + p32(7)),
    "it_ack_erase": it(9, p16(2)),
    "it_req_reset": it(10),
    "it_ack_reset": it(11, p16(0)),
    "it_req_checksum": it(12, [0x12, 0x34] + p32(0x8000) + p32(0x78000)),
    "it_rpy_checksum": it(13, [5] + p32(0xDEADBEEF)),
    "it_req_mem_dump": it(14, p16(1) + p16(2) + p32(0x8000) + p32(16)),
    "it_ack_mem_dump": it(15, p16(0) + p32(1) + parray([0xFF])),
    "it_req_mem_write_v1": it(16, p16(0) + p16(0) + p32(0x8000) + p32(0x1234) + p32(3) + parray([1, 2, 3])),
    "it_req_mem_write_v0": it(16, p16(0) + p16(0) + p32(0x8000) + p32(1) + parray([0xFF]), version=0),
    "it_ack_mem_write": it(17, p16(0) + p32(99)),
    "it_req_upd_ref_checksum": it(18),
    "it_ack_upd_ref_checksum": it(19, p16(1)),
    "ui_req_begin": ui(0),
    "ui_ack_begin": ui(1, u32(1)),
    "ui_req_end": ui(2),
    "ui_ack_end": ui(3, u32(0)),
    "ui_qry_info": ui(4),
    "ui_rpy_info": ui(5, u32(0) + [1, 0, 2, 1]),
    "ui_rpy_info_9": ui(5, u32(0) + [9] + sum(([i, i + 1, i + 2] for i in range(8)), [])),
    "ui_req_text": ui(6, text("Erasing...")),
    "ui_req_text_40": ui(6, text("0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcd")),
    "ui_req_progress": ui(7, [0, 0, 0, 50]),
}


def main():
    out = pathlib.Path(__file__).resolve().parent / "corpus"
    out.mkdir(exist_ok=True)
    for old in out.glob("*.bin"):
        old.unlink()
    for name, data in FRAMES.items():
        (out / f"{name}.bin").write_bytes(data)
    print(f"{len(FRAMES)} frames in {os.path.relpath(out)}")


if __name__ == "__main__":
    main()
