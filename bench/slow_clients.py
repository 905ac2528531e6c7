#!/usr/bin/env python3
# Misbehaving clients against the running program's web server (127.0.0.1),
# all started at once, and meanwhile newcomers one after another; prints each
# newcomer's wait and status, and what the misbehaving ones got.
#   python3 bench/slow_clients.py PORT [SECONDS] [MODE] [COUNT] [again] [fast] [now] [speak=MS] [fds=PID]
# against the Release program (build/brackenmoor), its web server on PORT.
# MODE "heads" (the default): 100 connections that send nothing and 60
#   request heads sent a byte every 200-500 ms each; a newcomer every 0.1 s.
# "bodies": 80 "POST /ExecCommand" with "Content-Length: 3000", then a body
#   byte every 0.5 s each; a newcomer every 0.1 s.
# "silent": 120 connections that send nothing; a newcomer every 0.25 s that
#   sends its request 100 ms after it connected.
# "keepalive": 100 clients that each send a GET, read the answer and keep the
#   connection; with "again", when it is closed, they connect and ask again at
#   once. A newcomer every 0.25 s.
# "refusals": 9 requests refused while their clients still send (431, 413,
#   400, each with 50 KiB behind), one after the other: whether each client
#   reads the refusal or loses it to a reset.
# "slowread": 50 clients with a real network's segment (TCP_MAXSEG 1448) and
#   a 16 KiB receive buffer each GET "path=" (default /Extract) and read the
#   reply at "rate=" bytes/s (default 50000), "close" with "Connection:
#   close"; whether each reply came whole (by its Content-Length) and in how
#   long. A newcomer every 0.25 s. SECONDS 0: the readers alone, once each.
# "pipeline": COUNT clients (default 1) with that segment and buffer each
#   send "n=" GETs (default 2) of "path=" (a comma-separated list, taken in
#   turn; default /Extract) in one write, and read the replies at "rate="
#   bytes/s (0: flat out), or never with "noread": how many replies came
#   whole and in order, in how long, and how the connection ended (for one
#   that never reads, after how long the program reset it).
# "again": a misbehaving client that is closed connects again at once.
# "fast": the silent ones are watched together in one thread and connect
#   again the moment they are closed (else each looks every 50 ms or so, as
#   a slow host would).
# COUNT: how many misbehaving clients; in "heads", the dribbled heads alone,
#   without the silent connections.
# "now": a newcomer sends its request as soon as it is connected;
# "speak=MS": MS milliseconds after.
# "fds=PID": the most file descriptors the program (process PID) held,
#   looked at every 10 ms, and how many it held before the clients came (its
#   own, and those it was started with); its resident memory likewise.
import os, re, selectors, socket, sys, time, threading
PORT = int(sys.argv[1]); DUR = float(sys.argv[2]) if len(sys.argv) > 2 else 20
ARGS = sys.argv[3:]
def option(name):
    return ([a.split("=", 1)[1] for a in ARGS if a.startswith(name + "=")] + [None])[0]
MODE = ([a for a in ARGS if a not in ("again", "now", "fast", "close", "noread") and "=" not in a and not a.isdigit()]
        + ["heads"])[0]
COUNT = ([int(a) for a in ARGS if a.isdigit()] + [None])[0]
AGAIN = "again" in ARGS
FAST = "fast" in ARGS
NOW = "now" in ARGS
SPEAK = option("speak")
FDS_OF = option("fds")
REQ = b"GET /DataGauges HTTP/1.1\r\nHost: x\r\n\r\n"
HEAD = b"GET /DataGauges HTTP/1.1\r\nX-Pad: " + b"a" * 200 + b"\r\n\r\n"
BODY = (b"POST /ExecCommand HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        b"Content-Length: 3000\r\n\r\n") + b"b" * 3000

def conn():
    return socket.create_connection(("127.0.0.1", PORT))

stop = False; lock = threading.Lock()
stats = {"408": 0, "503": 0, "closed silently": 0, "reset": 0, "other": 0, "200": 0}
reads = []   # slowread: (whole, bytes of the body received, its Content-Length, seconds)

def tally(data, reset=False):
    with lock:
        if reset: stats["reset"] += 1
        elif b" 408 " in data[:13]: stats["408"] += 1
        elif b" 503 " in data[:13]: stats["503"] += 1
        elif not data: stats["closed silently"] += 1
        else: stats["other"] += 1

# Sends `first` at once, then the rest of `payload` a byte every `period`
# seconds (all of it at once when period is None: a silent client sends
# nothing); stops at the first answer or close, and connects again with "again".
def misbehave(first, payload, period, again):
    while not stop:
        try:
            s = conn()
        except OSError:
            time.sleep(0.2); continue
        s.settimeout(0.01); sent = 0
        try:
            if first: s.sendall(first)
            while not stop:
                if period is not None and sent < len(payload):
                    s.send(payload[sent:sent+1]); sent += 1
                try:
                    d = s.recv(4096); tally(d); break
                except socket.timeout:
                    pass
                time.sleep(period if period is not None else 0.05)
        except ConnectionResetError:
            tally(b"", True)
        except OSError:
            tally(b"")
        s.close()
        if not again: break

# Silent clients in one thread that connect again the moment they are closed.
def fast_silent(count):
    sel = selectors.DefaultSelector()
    def open_one():
        s = socket.socket(); s.setblocking(False)
        try:
            s.connect(("127.0.0.1", PORT))
        except BlockingIOError:
            pass
        except OSError:
            pass   # refused: it reads as closed, and connects again
        sel.register(s, selectors.EVENT_READ)
    for i in range(count):
        open_one()
        if i % 20 == 19: time.sleep(0.02)
    answered = set()   # those that have had an answer (a 503): its close is not counted again
    while not stop:
        for key, _ in sel.select(0.05):
            s = key.fileobj; reset = False
            try:
                d = s.recv(4096)
                if d:
                    if s not in answered: tally(d); answered.add(s)
                    continue
            except BlockingIOError:
                continue
            except OSError:
                reset = True
            if s not in answered: tally(b"", reset)
            answered.discard(s)
            sel.unregister(s); s.close(); open_one()
    for key in list(sel.get_map().values()): key.fileobj.close()

# Sends a GET, reads its answers and keeps the connection until the server
# closes it; connects and asks again at once with "again".
def keep_alive(again):
    while not stop:
        try:
            s = conn()
        except OSError:
            time.sleep(0.2); continue
        s.settimeout(0.2); data = b""; ended = None
        try:
            s.sendall(REQ)
            while not stop:
                try:
                    d = s.recv(65536)
                except socket.timeout:
                    continue
                if not d:
                    ended = "closed"; break
                data += d
        except ConnectionResetError:
            ended = "reset"
        except OSError:
            ended = "closed"
        with lock:
            stats["200"] += data.count(b"HTTP/1.1 200 ")
            stats["503"] += data.count(b"HTTP/1.1 503 ")
            if ended == "reset": stats["reset"] += 1
            elif ended and not data: stats["closed silently"] += 1
        s.close()
        if not again: break

# Asks for a large reply and reads it slowly, as a phone on a weak link does.
def slow_read(path, rate, close, again):
    req = (b"GET " + path.encode() + b" HTTP/1.1\r\nHost: x\r\n" +
           (b"Connection: close\r\n" if close else b"") + b"\r\n")
    while True:
        s = socket.socket()
        s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
        s.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 1448)
        a = time.time(); data = b""; length = None; head = 0
        try:
            s.connect(("127.0.0.1", PORT)); s.settimeout(30); s.sendall(req)
            while length is None or len(data) - head < length:
                d = s.recv(16384)
                if not d: break
                data += d
                if length is None and b"\r\n\r\n" in data:
                    head = data.index(b"\r\n\r\n") + 4
                    m = re.search(rb"Content-Length: (\d+)", data[:head])
                    length = int(m.group(1)) if m else 0
                # The pace: the bytes so far at `rate`.
                time.sleep(max(0, a + len(data) / rate - time.time()))
        except OSError:
            pass
        s.close()
        body = len(data) - head if length is not None else 0
        with lock:
            reads.append((length is not None and body >= length, body, length, time.time() - a))
        if not again or stop: break

# Pipelines n requests in one write and reads the replies in order at `rate`
# (0: flat out), or never.
pipelined = []   # (replies whole and in order, of n; bytes; seconds; how it ended)
def pipeline(paths, n, rate, noread):
    req = b"".join(b"GET " + paths[i % len(paths)].encode() + b" HTTP/1.1\r\nHost: x\r\n\r\n" for i in range(n))
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 16384)
    s.setsockopt(socket.IPPROTO_TCP, socket.TCP_MAXSEG, 1448)
    a = time.time(); data = b""; whole = 0; ended = "open"
    try:
        s.connect(("127.0.0.1", PORT))
        # The kernels take a burst only as the program reads it.
        threading.Thread(target=lambda: s.sendall(req), daemon=True).start()
        if noread:
            # Its state, without reading: 7 is closed (a reset), 8 a close from the program.
            while time.time() - a < 300:
                state = s.getsockopt(socket.IPPROTO_TCP, socket.TCP_INFO, 1)[0]
                if state in (7, 8):
                    ended = "reset" if state == 7 else "closed"; break
                time.sleep(0.05)
        else:
            s.settimeout(30); at = 0
            while whole < n:
                d = s.recv(16384)
                if not d:
                    ended = "closed"; break
                data += d
                while True:   # the whole replies so far, one after another
                    end = data.find(b"\r\n\r\n", at)
                    if end < 0: break
                    m = re.search(rb"Content-Length: (\d+)", data[at:end])
                    if not m or len(data) < end + 4 + int(m.group(1)): break
                    at = end + 4 + int(m.group(1)); whole += 1
                if rate: time.sleep(max(0, a + len(data) / rate - time.time()))
    except ConnectionResetError:
        ended = "reset"
    except OSError as e:
        ended = type(e).__name__
    with lock:
        pipelined.append((whole, len(data), time.time() - a, ended))
    s.close()

def refusal_probes():
    # A head over 16 KiB, a body over 64 KiB, a malformed line: each client
    # sends 50 KiB more behind its request, 1 KiB every 10 ms (as an upload
    # goes on), then reads. A send that fails loses the answer, as it does for
    # an HTTP library that sends the whole request before it reads.
    probes = [b"GET / HTTP/1.1\r\nX: " + b"x" * 20000 + b"\r\n\r\n",
              b"POST /ExecCommand HTTP/1.1\r\nContent-Length: 100000\r\n\r\n",
              b"GARBAGE\r\n\r\n"] * 3
    read = lost = 0
    for p in probes:
        s = conn(); s.settimeout(5); data = b""; failed = None
        try:
            s.sendall(p)
            for i in range(50):
                s.sendall(b"z" * 1024); time.sleep(0.01)
        except OSError as e:
            failed = type(e).__name__
        try:
            while b"\r\n" not in data:
                d = s.recv(4096)
                if not d: break
                data += d
        except OSError:
            pass
        status = data[9:12].decode() if data.startswith(b"HTTP/1.1 ") else "none"
        print(f"probe of {len(p)} bytes: read {status}, sending on: {failed or 'ok'}", flush=True)
        if status == "none" or failed: lost += 1
        else: read += 1
        s.close()
    print(f"refusals read {read}, lost {lost}")

if MODE == "refusals":
    refusal_probes(); sys.exit(0)

threads = []
if MODE == "heads":
    if COUNT is None:
        threads += [threading.Thread(target=misbehave, args=(b"", b"", None, False)) for i in range(100)]
    n = COUNT or 60
    threads += [threading.Thread(target=misbehave, args=(b"", HEAD, 0.2 + 0.3 * i / n, AGAIN)) for i in range(n)]
    gap, delay = 0.1, 0
elif MODE == "bodies":
    end = BODY.index(b"\r\n\r\n") + 4
    threads += [threading.Thread(target=misbehave, args=(BODY[:end], BODY[end:], 0.5, AGAIN))
                for i in range(COUNT or 80)]
    gap, delay = 0.1, 0
elif MODE == "silent":
    if FAST:
        threads.append(threading.Thread(target=fast_silent, args=(COUNT or 120,)))
    else:
        threads += [threading.Thread(target=misbehave, args=(b"", b"", None, AGAIN)) for i in range(COUNT or 120)]
    gap, delay = 0.25, 0.1
elif MODE == "slowread":
    threads += [threading.Thread(target=slow_read, args=(option("path") or "/Extract", float(option("rate") or 50000),
                                                          "close" in ARGS, AGAIN)) for i in range(COUNT or 50)]
    gap, delay = 0.25, 0
elif MODE == "pipeline":
    threads += [threading.Thread(target=pipeline, args=((option("path") or "/Extract").split(","), int(option("n") or 2),
                                                         float(option("rate") or 0), "noread" in ARGS))
                for i in range(COUNT or 1)]
    gap, delay = 0.25, 0
elif MODE == "keepalive":
    threads += [threading.Thread(target=keep_alive, args=(AGAIN,)) for i in range(COUNT or 100)]
    gap, delay = 0.25, 0
else:
    sys.exit("unknown mode " + MODE)
if NOW: delay = 0
if SPEAK is not None: delay = int(SPEAK) / 1000
most_fds = most_rss = 0
def resident():
    with open(f"/proc/{FDS_OF}/status") as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1)) // 1024
base_fds = len(os.listdir(f"/proc/{FDS_OF}/fd")) if FDS_OF else 0
base_rss = resident() if FDS_OF else 0
def count_fds():
    global most_fds, most_rss
    while not stop or any(t.is_alive() for t in threads if t is not watcher):
        try:
            most_fds = max(most_fds, len(os.listdir(f"/proc/{FDS_OF}/fd")))
            most_rss = max(most_rss, resident())
        except OSError:
            pass
        time.sleep(0.01)
watcher = threading.Thread(target=count_fds)
if FDS_OF: threads.append(watcher)
for t in threads: t.start()
t0 = time.time(); waits = []; bad = 0
while time.time() - t0 < DUR:
    a = time.time(); data = b""; st = "none"
    try:
        s = conn(); s.settimeout(15)
        if delay: time.sleep(delay)
        s.sendall(REQ)
        while b"\r\n\r\n" not in data:
            d = s.recv(65536)
            if not d: break
            data += d
        st = data[9:12].decode() if data else "closed"
        s.close()
    except ConnectionResetError:
        st = "reset"
    except OSError as e:
        st = type(e).__name__
    w = time.time() - a
    waits.append(w)
    if st != "200": bad += 1
    print(f"t={a-t0:5.2f}s newcomer wait {w*1000:6.0f} ms status {st}", flush=True)
    time.sleep(gap)
stop = True
for t in threads: t.join()
waits.sort(); waits = waits or [0]
if MODE == "pipeline":
    print(f"pipelines of {option('n') or 2}: " + ", ".join(f"{r[0]} whole, {r[1]} B in {r[2]:.1f} s, {r[3]}"
                                                          for r in pipelined))
if MODE == "slowread":
    whole = sum(1 for r in reads if r[0])
    print(f"slow readers: {whole} of {len(reads)} replies whole; " +
          ", ".join(f"{r[1]}/{r[2]} B in {r[3]:.1f} s" for r in reads[:5]) + (" ..." if len(reads) > 5 else ""))
print(f"{MODE}: newcomers {len(waits)}, not 200: {bad}, median {waits[len(waits)//2]*1000:.0f} ms, "
      f"max {waits[-1]*1000:.0f} ms; misbehaving clients: {stats}"
      + (f"; the program held at most {most_fds} file descriptors, {base_fds} before the clients came, "
         f"and {most_rss} MB resident, {base_rss} MB before" if FDS_OF else ""))
