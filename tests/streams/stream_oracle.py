#!/usr/bin/python3
"""Checks the frames of every kind of stream against outside decoders.

Usage: stream_oracle.py STREAM_FRAMES_PROGRAM

The program (tests/streams/helpers/stream_frames.cpp) writes each kind's
stream file, reads it back and prints its generated packets.  Here:
  - text2pcap and tshark -V decode every frame (Ethernet with its FCS, PPP
    as link type 9, LLC/SNAP as ATM RFC 1483, link type 100, bare IP as
    link type 101) with the IPv4, TCP and FCS checks on, and report no
    error or malformed packet;
  - scapy builds every IPv4 and TCP header again from its fields and gets
    the same bytes, checksums and lengths included;
  - crcmod's CRC-32/BZIP2 (check value 0xFC891918) gives the AAL5 CRC of
    every PDU, reassembled from its cells;
  - the source addresses of the Ethernet IP stream count byte by byte
    through 10.0.0.250..10.0.1.5.
Exit status 0 when all holds, 1 on a fault, 77 (skipped) when a tool is
missing.
"""
import json
import os
import shutil
import subprocess
import sys
import tempfile

SKIP = 77


def skip(reason):
    print("SKIP: " + reason)
    sys.exit(SKIP)


for tool in ("text2pcap", "tshark"):
    if shutil.which(tool) is None:
        skip(tool + " is not installed (scripts/deps.sh installs tshark)")
try:
    import crcmod.predefined
    from scapy.layers.inet import IP, TCP
except ImportError as e:
    skip("python3-scapy or python3-crcmod is missing: %s" % e)

faults = []


def fault(text):
    faults.append(text)
    print("FAULT: " + text)


def offset_hex(frames):
    """The frames as text2pcap's offset-hex dump."""
    out = []
    for frame in frames:
        for at in range(0, len(frame), 16):
            out.append("%06x  %s" % (at, " ".join("%02x" % b for b in frame[at:at + 16])))
        out.append("")
    return "\n".join(out) + "\n"


def decode(name, frames, link, work):
    """tshark's full decode of the frames, one text per frame."""
    txt = os.path.join(work, name + ".txt")
    pcap = os.path.join(work, name + ".pcap")
    with open(txt, "w") as f:
        f.write(offset_hex(frames))
    subprocess.run(["text2pcap", "-q", "-l", str(link), txt, pcap], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    # The frames of a stream share one TCP template: they are single frames
    # to check one by one, not a conversation, so tshark is kept from
    # reassembling them into one (with random sizes and one sequence number
    # that reports overlapping data, a fault of the conversation only).
    prefs = ["-o", "ip.check_checksum:TRUE", "-o", "tcp.check_checksum:TRUE",
             "-o", "eth.check_fcs:TRUE", "-o", "eth.fcs:Always",
             "-o", "tcp.desegment_tcp_streams:FALSE", "-o", "tcp.analyze_sequence_numbers:FALSE"]
    text = subprocess.run(["tshark", "-r", pcap, "-V"] + prefs, check=True, capture_output=True,
                          text=True).stdout
    fields = subprocess.run(["tshark", "-r", pcap, "-T", "fields", "-E", "separator=;"] + prefs +
                            ["-e", "frame.protocols", "-e", "ip.src", "-e", "ip.len",
                             "-e", "ip.checksum.status", "-e", "tcp.checksum.status",
                             "-e", "eth.fcs.status", "-e", "eth.type"],
                            check=True, capture_output=True, text=True).stdout.splitlines()
    return text, [f.split(";") for f in fields]


def check_decode(name, frames, link):
    text, fields = decode(name, frames, link, work)
    if len(fields) != len(frames):
        fault("%s: tshark read %d of %d frames" % (name, len(fields), len(frames)))
    for bad in ("Malformed", "Expert Info (Error", "[Checksum Status: Bad]", "incorrect", "Bad FCS"):
        if bad in text:
            fault("%s: tshark reports '%s':\n%s" % (name, bad, text[max(0, text.find(bad) - 600):text.find(bad) + 200]))
    for i, (protocols, src, ip_len, ip_sum, tcp_sum, fcs, eth_type) in enumerate(fields):
        if ":ip" not in ":" + protocols:
            fault("%s frame %d: no IPv4 decoded (%s)" % (name, i, protocols))
        # Wireshark's checksum status: 1 good, 0 bad, 2 unverified.
        if ip_sum != "1":
            fault("%s frame %d: IPv4 checksum status %s" % (name, i, ip_sum))
        if ":tcp" in protocols and tcp_sum != "1":
            fault("%s frame %d: TCP checksum status %s" % (name, i, tcp_sum))
        if link == 1:
            if eth_type != "0x0800":
                fault("%s frame %d: Ethernet type %s" % (name, i, eth_type))
            if fcs != "1":
                fault("%s frame %d: FCS status %s" % (name, i, fcs))
    return fields


def check_headers(name, ip_bytes):
    """scapy rebuilds the IPv4 and TCP headers from their fields."""
    packet = IP(ip_bytes)
    rebuilt = IP(bytes(packet))
    again = packet.copy()
    del again.chksum
    del again.len
    if bytes(again)[:20] != ip_bytes[:20]:
        fault("%s: IPv4 header %s, scapy builds %s" % (name, ip_bytes[:20].hex(), bytes(again)[:20].hex()))
    if rebuilt.len != len(ip_bytes):
        fault("%s: IPv4 total length %d for %d bytes" % (name, rebuilt.len, len(ip_bytes)))
    if packet.haslayer(TCP):
        segment = packet[TCP].copy()
        del segment.chksum
        built = bytes(IP(src=packet.src, dst=packet.dst, proto=6) / segment)[20:40]
        if built != ip_bytes[20:40]:
            fault("%s: TCP header %s, scapy builds %s" % (name, ip_bytes[20:40].hex(), built.hex()))


crc32 = crcmod.predefined.mkCrcFun("crc-32-bzip2")
if crc32(b"123456789") != 0xFC891918:
    fault("crcmod's CRC-32/BZIP2 check value is %08x" % crc32(b"123456789"))


def reassemble(name, cells):
    """The PDU that the cells carry, checked cell by cell and by its trailer."""
    pdu = b""
    for k, cell in enumerate(cells):
        if len(cell) != 52:
            fault("%s: cell of %d bytes" % (name, len(cell)))
        header = cell[:4]
        vpi = (header[0] & 0x0F) << 4 | header[1] >> 4
        vci = (header[1] & 0x0F) << 12 | header[2] << 4 | header[3] >> 4
        pt = (header[3] >> 1) & 7
        if (vpi, vci) != (0x12, 0x3456):
            fault("%s: cell %d on VPI %x VCI %x" % (name, k, vpi, vci))
        if pt != (1 if k == len(cells) - 1 else 0):
            fault("%s: cell %d of %d has PT %d" % (name, k, len(cells), pt))
        pdu += cell[4:]
    length = pdu[-6] << 8 | pdu[-5]
    pad = len(pdu) - 8 - length
    if not 0 <= pad <= 47 or pdu[length:length + pad] != b"\x6a" * pad:
        fault("%s: Length %d and padding do not fit a PDU of %d bytes" % (name, length, len(pdu)))
    if crc32(pdu[:-4]) != int.from_bytes(pdu[-4:], "big"):
        fault("%s: AAL5 CRC %s, crcmod gives %08x" % (name, pdu[-4:].hex(), crc32(pdu[:-4])))
    return pdu[:length]


if len(sys.argv) != 2:
    print(__doc__)
    sys.exit(2)
work = tempfile.mkdtemp(prefix="stream_oracle.")
try:
    listing = subprocess.run([sys.argv[1], work], check=True, capture_output=True, text=True).stdout
    streams = json.loads(listing)
    if len(streams) != 8:
        fault("%d kinds of stream written" % len(streams))
    for s in streams:
        name, link = s["name"], s["link"]
        packets = [[bytes.fromhex(c) for c in p] for p in s["packets"]]
        if len(packets) != 10:
            fault("%s: %d packets" % (name, len(packets)))
        if s["cells"]:
            frames = [reassemble(name, cells) for cells in packets]
        else:
            frames = [p[0][s["strip"]:] for p in packets]
            if s["strip"] and any(p[0][:3] != b"\xc0\xff\xee" for p in packets):
                fault("%s: custom header missing" % name)
        fields = check_decode(name, frames, link)
        for frame in frames:
            if link == 1:
                ip_bytes = frame[14:-4]
            elif link == 9:
                ip_bytes = frame[2:] if frame[0] == 0 else frame[1:]
            elif link == 100:
                ip_bytes = frame[8:]
            else:
                ip_bytes = frame
            check_headers(name, ip_bytes)
        if name == "ethernet_ip":
            sources = [f[1] for f in fields]
            if sources != ["10.0.0.250", "10.0.1.250"] * 5:
                fault("%s: source addresses %s" % (name, sources))
    print("checked %d kinds of stream" % len(streams))
finally:
    shutil.rmtree(work, ignore_errors=True)
sys.exit(1 if faults else 0)
