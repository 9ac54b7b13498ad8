#!/usr/bin/env python3
"""Reads a run of message files the way a recipient's mail program does, with Python's email
package only: each file's host header (To, Subject) is set aside, and so is a "TO:" line that
opens the body as a paragraph of its own (the gateway's address line, which the gateway
takes away); the rest of the body is the MIME entity;
message/partial entities are put together by id, number and total; every attachment of the
whole message is decoded into OUTDIR under the file name the message gives.

Usage: mime_reassemble.py OUTDIR FILE...
Prints one line per attachment: "attachment<TAB>name<TAB>size", then "total<TAB>N" and
"id<TAB>ID" for a reassembled run. Any defect the parser reports, a missing or doubled part, a part count that
differs between parts, or a message without attachment ends it with exit code 1 and the reason
on standard error.
"""

import email
import email.policy
import os
import sys
from email.parser import BytesHeaderParser, BytesParser


class Refused(Exception):
    pass


def split_at_empty_line(data):
    for separator in (b"\r\n\r\n", b"\n\n"):
        at = data.find(separator)
        if at >= 0:
            return data[:at + len(separator)], data[at + len(separator):]
    raise Refused("no empty line after the header")


def header_defects(headers):
    found = list(headers.defects)
    for name in headers.keys():
        found.extend(getattr(headers[name], "defects", ()))
    return found


def read_entity(path):
    """The MIME entity of one message file: its headers (parsed) and its body bytes."""
    with open(path, "rb") as f:
        data = f.read()
    _, entity = split_at_empty_line(data)
    first_line = entity.split(b"\n", 1)[0]
    if first_line[:3].upper() == b"TO:" and entity[len(first_line) + 1:][:2] in (b"\r\n", b"\n"):
        _, entity = split_at_empty_line(entity)
    header_bytes, body = split_at_empty_line(entity)
    headers = BytesHeaderParser(policy=email.policy.default).parsebytes(header_bytes)
    defects = header_defects(headers)
    if defects:
        raise Refused("%s: header defects %r" % (path, defects))
    return header_bytes, headers, body


def reassemble(paths):
    """The whole message: the entity itself, or the parts of a message/partial run joined."""
    parts = {}
    total = None
    run_id = None
    for path in paths:
        header_bytes, headers, body = read_entity(path)
        content_type = headers.get("content-type")
        if content_type is None or content_type.content_type != "message/partial":
            if len(paths) != 1:
                raise Refused("%s: not a message/partial part" % path)
            return header_bytes + body, None
        params = content_type.params
        for name in ("number", "total", "id"):
            if name not in params:
                raise Refused("%s: no %s parameter" % (path, name))
        number = int(params["number"])
        this_total = int(params["total"])
        if run_id is None:
            run_id, total = params["id"], this_total
        if params["id"] != run_id:
            raise Refused("%s: id %r differs from %r" % (path, params["id"], run_id))
        if this_total != total:
            raise Refused("%s: total %d differs from %d" % (path, this_total, total))
        if number in parts:
            raise Refused("%s: part %d given twice" % (path, number))
        parts[number] = body
    missing = [n for n in range(1, total + 1) if n not in parts]
    if missing or len(parts) != total:
        raise Refused("parts %r of %d missing (have %r)" % (missing, total, sorted(parts)))
    return b"".join(parts[n] for n in range(1, total + 1)), (total, run_id)


def write_attachments(message_bytes, outdir):
    message = BytesParser(policy=email.policy.default).parsebytes(message_bytes)
    written = []
    for part in message.walk():
        if part.defects:
            raise Refused("MIME defects %r" % (part.defects,))
        if part.is_multipart():
            continue
        name = part.get_filename()
        if name is None:
            continue
        data = part.get_payload(decode=True)
        if os.path.basename(name) != name or name in ("", ".", ".."):
            raise Refused("unsafe file name %r" % name)
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(data)
        written.append((name, len(data)))
    if not written:
        raise Refused("no attachment found")
    return written


def main(argv):
    if len(argv) < 3:
        sys.stderr.write(__doc__)
        return 2
    outdir, paths = argv[1], argv[2:]
    try:
        message_bytes, run = reassemble(paths)
        for name, size in write_attachments(message_bytes, outdir):
            print("attachment\t%s\t%d" % (name, size))
        if run is not None:
            print("total\t%d" % run[0])
            print("id\t%s" % run[1])
    except Refused as refusal:
        sys.stderr.write("refused: %s\n" % refusal)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
