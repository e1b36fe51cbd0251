# SPDX-License-Identifier: MIT
"""A loopback HTTP server whose answer depends on the code asked for (the s query key).

Prints its origin on the first line of stdout. With --tls PEM it speaks HTTPS with the
certificate and key in PEM; with --unix PATH it listens on a unix socket at PATH instead (origin
unix:PATH). A code without a case of its own gets the request
target back as plain ASCII text, so a test can see exactly what was asked for.
"""

import gzip
import http.server
import socket
import socketserver
import ssl
import sys
import time
import urllib.parse

JA = "日経平均株価"
# Characters code page 932 lacks (€, 😀) or has only as a best fit (〜 U+301C, − U+2212).
SUBST = "a€b〜c−d😀e"
# Bytes a code page 932 reader must keep as they are: ASCII 5C and 7E, kana, and bytes that are
# no valid code page 932 at all.
SJIS_RAW = JA.encode("cp932") + b"\x5c\x7e\xb1\xff\x80\xa0\x82"
FILLER = "<!-- " + "x" * 1100 + " -->"
MIB = 1024 * 1024
# What the quote service says when the user must act, Japanese first, as it sends it.
SERVICE_WORDS = "相場の取得元が選ばれていません。 / No quote source chosen."
SERVICE_ERROR = [("Kabu-Quote-Service-Error", "1")]


def html_meta(meta, text_bytes):
    return b"<html><head>" + meta.encode() + b"</head><body>" + text_bytes + b"</body></html>"


def body(status, content_type, data, headers=()):
    return {"status": status, "type": content_type, "body": data, "headers": list(headers)}


CASES = {
    900404: body(404, "text/html; charset=us-ascii", b"<p>no such page</p>"),
    900500: body(500, "text/html; charset=us-ascii", b"<p>server error</p>"),
    900204: body(200, "text/html; charset=utf-8", b""),
    # Charset from the header.
    901001: body(200, "text/html; charset=utf-8", JA.encode("utf-8")),
    901002: body(200, 'text/html;charset="EUC-JP"', JA.encode("euc_jp")),
    901003: body(200, "text/html; Charset = 'utf-8' ; q=1", JA.encode("utf-8")),
    901004: body(200, "text/html; charset=Shift_JIS", SJIS_RAW),
    901005: body(200, 'text/html;charset="x-sjis"', SJIS_RAW),
    901006: body(200, "text/html; charset=Windows-31J", SJIS_RAW),
    901007: body(200, "text/html; charset=CP932", SJIS_RAW),
    # The header wins over a meta that says otherwise.
    901008: body(200, "text/html; charset=utf-8",
                 html_meta('<meta charset="euc-jp">', JA.encode("utf-8"))),
    # An unknown name counts as none: the meta decides.
    901009: body(200, "text/html; charset=x-no-such-charset",
                 html_meta('<meta charset="euc-jp">', JA.encode("euc_jp"))),
    # Byte-order marks.
    902001: body(200, "text/html", b"\xef\xbb\xbf" + JA.encode("utf-8")),
    902002: body(200, "text/html", b"\xff\xfe" + JA.encode("utf-16-le")),
    902003: body(200, "text/html", b"\xfe\xff" + JA.encode("utf-16-be")),
    902004: body(200, "text/html; charset=utf-8", b"\xef\xbb\xbf" + JA.encode("utf-8")),
    # <meta> in the first 1024 bytes.
    903001: body(200, "text/html", html_meta('<meta charset="EUC-JP">', JA.encode("euc_jp"))),
    903002: body(200, "text/html",
                 html_meta('<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=x-sjis">',
                           SJIS_RAW)),
    903003: body(200, "text/html",
                 html_meta("<meta http-equiv=content-type content='text/html;charset=euc-jp'>",
                           JA.encode("euc_jp"))),
    # Not a declaration: commented out, past the first 1024 bytes, content without http-equiv.
    903004: body(200, "text/html",
                 html_meta('<!-- <meta charset="euc-jp"> -->', JA.encode("utf-8"))),
    903005: body(200, "text/html",
                 html_meta(FILLER + '<meta charset="euc-jp">', JA.encode("utf-8"))),
    903006: body(200, "text/html",
                 html_meta('<meta name="x" content="text/html; charset=euc-jp">',
                           JA.encode("utf-8"))),
    # Nothing declared anywhere: UTF-8.
    904001: body(200, "text/html", JA.encode("utf-8")),
    904002: body(200, "", JA.encode("utf-8")),
    # Substitution and bad bytes.
    905001: body(200, "text/plain; charset=utf-8", SUBST.encode("utf-8")),
    905002: body(200, "text/plain; charset=utf-8", b"a\xff\xc3b"),
    # Compressed.
    906001: body(200, "text/html; charset=EUC-JP", gzip.compress(JA.encode("euc_jp")),
                 [("Content-Encoding", "gzip")]),
    # A redirect to a scheme other than http or https.
    907001: body(302, "text/html", b"moved", [("Location", "ftp://127.0.0.1:1/q")]),
    907002: body(302, "text/html", b"moved", [("Location", "file:///etc/hostname")]),
    # Exactly the body limit (4 MiB), and one byte over it with a length announced.
    908001: body(200, "text/plain; charset=us-ascii", b"a" * (4 * MIB)),
    908002: body(200, "text/plain; charset=us-ascii", b"a" * (4 * MIB + 1)),
    # The quote service's own words: the header makes the body a message, whatever the status.
    911001: body(503, "text/plain; charset=utf-8", SERVICE_WORDS.encode() + b"\n", SERVICE_ERROR),
    911002: body(200, "text/plain; charset=utf-8", SERVICE_WORDS.encode(),
                 [("kabu-quote-service-error", "yes")]),
    911003: body(503, "text/plain; charset=utf-8",
                 b"\x1b]0;x\x07a\tb\xc2\x9bc\r\nsecond line\n", SERVICE_ERROR),
    911004: body(503, "text/plain; charset=utf-8", ("取得元" * 100).encode(), SERVICE_ERROR),
    911005: body(503, "text/plain; charset=utf-8", b"\n", SERVICE_ERROR),
    # The same status and body without the header: a page, as every body is.
    911006: body(503, "text/plain; charset=utf-8", SERVICE_WORDS.encode()),
}


class Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        super().setup()
        # Head and body go out as separate writes; without this the client's delayed ACK
        # holds every other answer back by 40 ms.
        if self.connection.family != socket.AF_UNIX:
            self.connection.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)

    def address_string(self):
        return str(self.client_address or "unix")

    def do_GET(self):
        query = urllib.parse.parse_qs(urllib.parse.urlsplit(self.path).query)
        try:
            code = int(query.get("s", [""])[0])
        except ValueError:
            code = None
        # 9100NN: NN redirects in a row, then the request target of the last one.
        if code is not None and 910001 <= code <= 910099:
            target = self.path.replace(f"s={code}&", f"s={code - 1}&")
            return self.reply(body(301, "text/html", b"", [("Location", target)]))
        if code == 909001:  # accepts the request and never answers
            time.sleep(60)
            return
        if code == 909002:  # answers the head and part of the body, then stalls
            self.send_response(200)
            self.send_header("Content-Type", "text/plain; charset=us-ascii")
            self.send_header("Content-Length", "1000")
            self.end_headers()
            self.wfile.write(b"partial")
            self.wfile.flush()
            time.sleep(60)
            return
        if code == 909004:  # reads the request and hangs up without a word
            self.close_connection = True
            return
        if code == 909003:  # an endless body, no length announced
            self.send_response(200)
            self.send_header("Content-Type", "text/plain; charset=us-ascii")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            chunk = b"a" * 65536
            try:
                while True:
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
            except OSError:
                pass
            self.close_connection = True
            return
        case = CASES.get(code)
        if case is None:
            case = body(200, "text/plain; charset=us-ascii", self.path.encode("ascii"))
        self.reply(case)

    def reply(self, case):
        self.send_response(case["status"])
        if case["type"]:
            self.send_header("Content-Type", case["type"])
        for name, value in case["headers"]:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(case["body"])))
        self.end_headers()
        self.wfile.write(case["body"])

    def log_message(self, format, *args):
        pass


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True


class UnixServer(socketserver.ThreadingUnixStreamServer):
    daemon_threads = True


def main():
    if len(sys.argv) > 2 and sys.argv[1] == "--unix":
        server = UnixServer(sys.argv[2], Handler)
        print(f"unix:{sys.argv[2]}", flush=True)
        import threading
        threading.Thread(target=server.serve_forever, daemon=True).start()
        sys.stdin.read()
        return
    server = Server(("127.0.0.1", 0), Handler)
    scheme = "http"
    if len(sys.argv) > 2 and sys.argv[1] == "--tls":
        # A certificate no system trusts: the client must refuse it.
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(sys.argv[2])
        server.socket = context.wrap_socket(server.socket, server_side=True)
        scheme = "https"
    print(f"{scheme}://127.0.0.1:{server.server_address[1]}", flush=True)
    # Ends with the test: stdin closes when the test process goes away.
    import threading
    threading.Thread(target=server.serve_forever, daemon=True).start()
    sys.stdin.read()


if __name__ == "__main__":
    main()
