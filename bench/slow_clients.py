#!/usr/bin/env python3
# Slow and idle clients against the running program's web server (127.0.0.1):
# 100 idle connections, then 60 request heads sent a byte every 200-500 ms
# each, and meanwhile newcomers one after another; prints each newcomer's
# wait and status, and what the slow ones got.
#   python3 bench/slow_clients.py PORT [SECONDS] [again]
# "again": a slow client that is closed connects again at once.
import socket, sys, time, threading, random
PORT = int(sys.argv[1]); DUR = float(sys.argv[2]) if len(sys.argv) > 2 else 20
REQ = b"GET /DataGauges HTTP/1.1\r\nHost: x\r\n\r\n"
HEAD = b"GET /DataGauges HTTP/1.1\r\nX-Pad: " + b"a" * 200 + b"\r\n\r\n"
def conn():
    s = socket.create_connection(("127.0.0.1", PORT)); return s
idle = []
for i in range(100):
    idle.append(conn())
    if i == 79: time.sleep(1.3)
time.sleep(1.3)
stop = False; stats = {"408": 0, "closed_other": 0, "refused503": 0}
lock = threading.Lock()
AGAIN = len(sys.argv) > 3 and sys.argv[3] == "again"
def dribbler(i):
    period = 0.2 + 0.3 * i / 60
    while not stop:
        try:
            s = conn()
        except OSError:
            time.sleep(0.2); continue
        s.settimeout(0.01); sent = 0
        while not stop and sent < len(HEAD):
            try:
                s.send(HEAD[sent:sent+1]); sent += 1
            except OSError:
                break
            try:
                d = s.recv(4096)
                with lock:
                    if b" 408 " in d: stats["408"] += 1
                    elif b" 503 " in d: stats["refused503"] += 1
                    else: stats["closed_other"] += 1
                break
            except socket.timeout:
                pass
            time.sleep(period)
        s.close()
        if not AGAIN: break
ths = [threading.Thread(target=dribbler, args=(i,)) for i in range(60)]
for t in ths: t.start()
t0 = time.time(); waits = []; bad = 0
while time.time() - t0 < DUR:
    a = time.time()
    s = conn(); s.settimeout(15); s.sendall(REQ)
    data = b""
    try:
        while b"\r\n\r\n" not in data:
            d = s.recv(65536)
            if not d: break
            data += d
    except socket.timeout:
        pass
    w = time.time() - a; st = data[9:12].decode() if data else "none"
    waits.append(w)
    if st != "200": bad += 1
    print(f"t={a-t0:5.2f}s newcomer wait {w*1000:6.0f} ms status {st}", flush=True)
    s.close(); time.sleep(0.1)
stop = True
for t in ths: t.join()
waits.sort()
print(f"newcomers {len(waits)}, not 200: {bad}, median {waits[len(waits)//2]*1000:.0f} ms, max {waits[-1]*1000:.0f} ms; dribblers: {stats}")
