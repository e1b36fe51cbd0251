# SPDX-License-Identifier: MIT
"""kabu-quote-service: asks one quote source per code and refresh, and serves what it got as the
legacy quote page that kabutray and kabuquote read.

    frontend   HTTP on loopback TCP, an AF_UNIX socket, or a socket systemd hands over
    cache      one shared upstream answer per code and refresh; back-off; the status
    market     the Tokyo market's calendar: when a source can have news
    budget     the upstream requests a minute of one source, across all its codes
    clock      the time the cache, the budget and the calendar go by
    record     what a source gives back: a quote record or a typed failure
    upstream   the bounded HTTP client that the web sources share
    render     a record as the legacy page; the pages and answers without a quote
    settings   options and the configuration file
    statusclient  kabu-quote-service --status
    main       the program: settings, one source, its cache, the front end
    sources/   one file per source
"""

import sys

# http.client loads ssl (some 4 MiB of resident memory) for its HTTPSConnection, which the
# service does not use: upstream's own TLS connection loads ssl once an https source connects.
if "http.client" not in sys.modules and "ssl" not in sys.modules:
    sys.modules["ssl"] = None  # an ImportError to http.client, which then goes without
    try:
        __import__("http.client")
    finally:
        del sys.modules["ssl"]
