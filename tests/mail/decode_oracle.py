"""Outside view of the decode corpus, from Python's email package (policy=default).

Reads lines from stdin: "MAIL <path>" starts a mail, "FILE <path>" names one of our output files whose
SHA-256 is wanted. Prints, per mail: SHAPE, TEXT (hex of the UTF-8 main text, CR LF made LF, trailing white
space dropped), one ATT line per attachment ("name-or-dash sha256", the name as hex of its UTF-8 form), then
per FILE line an OURS line with the file's SHA-256 ("-" when it does not exist).
"""
import binascii
import email
import hashlib
import re
import sys
from email import policy


RAW_NAME_FIELDS = ('content-type', 'content-disposition')


def is_container(part):
    return part.get_content_maintype() == 'multipart' and part.is_multipart()


def shape(part):
    if is_container(part):
        return part.get_content_type() + '(' + ','.join(shape(p) for p in part.get_payload()) + ')'
    if part.get_content_maintype() == 'multipart':
        # A multipart the parser could not split (no boundary) is read as plain text.
        return 'text/plain'
    return part.get_content_type()


def leaves(part):
    if is_container(part):
        for p in part.get_payload():
            yield from leaves(p)
    else:
        yield part


def filename(part, raw_part):
    name = part.get_filename()
    if name is not None and '\ufffd' in name:
        # The default policy loses raw 8-bit names; the compat32 parse keeps their bytes (Shift_JIS here).
        for key, value in raw_part.raw_items():
            found = re.search(r'name="([^"]*)"', value) if key.lower() in RAW_NAME_FIELDS else None
            if found:
                name = found.group(1).encode('ascii', 'surrogateescape').decode('cp932')
    return name


def is_plain(part):
    return part.get_content_type() == 'text/plain' or part.get_content_maintype() == 'multipart'


def text_of(part):
    if part.get_content_maintype() == 'multipart':
        payload = part.get_payload()
        return payload if isinstance(payload, str) else ''
    raw = part.get_payload(decode=True) or b''
    charset = part.get_content_charset() or 'iso-2022-jp'
    if charset == 'us-ascii':
        charset = 'iso-2022-jp'  # ASCII mail may still carry JIS escapes
    return raw.decode(charset, 'replace')


def payload_bytes(part):
    if part.get_content_maintype() == 'message':
        # Written as it stands in the mail: the text after the part's header.
        raw = part.as_bytes(policy=policy.default.clone(linesep='\r\n'))
        return raw.split(b'\r\n\r\n', 1)[1]
    return part.get_payload(decode=True) or b''


def uu_files(text):
    """Blocks "begin nnn name" .. "end" of the main text, decoded line by line."""
    out, lines, i = [], text.split('\n'), 0
    while i < len(lines):
        line = lines[i].rstrip('\r')
        if line.startswith('begin ') and len(line) > 10 and line[6:9].isdigit():
            name, data, i = line[10:], b'', i + 1
            while i < len(lines) and lines[i].rstrip('\r') != 'end':
                body = lines[i].rstrip('\r')
                if body:
                    data += binascii.a2b_uu(body)
                i += 1
            out.append((name, data))
        i += 1
    return out


def report(path):
    with open(path, 'rb') as f:
        data = f.read()
    msg = email.message_from_bytes(data, policy=policy.default)
    print('SHAPE', shape(msg))
    parts = list(leaves(msg))
    names = [filename(p, r) for p, r in zip(parts, leaves(email.message_from_bytes(data, policy=policy.compat32)))]
    main = next((p for p, n in zip(parts, names) if is_plain(p) and n is None), None)
    if main is None:
        main = next((p for p, n in zip(parts, names) if p.get_content_type() == 'text/html' and n is None), None)
    text = text_of(main) if main is not None else ''
    print('TEXT', text.replace('\r\n', '\n').rstrip().encode('utf-8').hex())
    for part, name in zip(parts, names):
        # The HTML shown for want of plain text is still a file of ours, so only a plain main text is skipped.
        if part is main and is_plain(part):
            for name, data in uu_files(text):
                print('ATT', name.encode('utf-8').hex(), hashlib.sha256(data).hexdigest())
            continue
        print('ATT', name.encode('utf-8').hex() if name is not None else '-',
              hashlib.sha256(payload_bytes(part)).hexdigest())


for line in sys.stdin:
    kind, _, arg = line.rstrip('\n').partition(' ')
    if kind == 'MAIL':
        print('MAIL', arg)
        report(arg)
    elif kind == 'FILE':
        try:
            with open(arg, 'rb') as f:
                print('OURS', hashlib.sha256(f.read()).hexdigest())
        except OSError:
            print('OURS -')
sys.stdout.flush()
