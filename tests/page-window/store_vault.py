"""Stores a new, empty vault in a data folder through the testhost's own commands.

usage: store_vault.py TESTHOST DATA_FOLDER PASSWORD
"""
import json
import subprocess
import sys

testhost, folder, password = sys.argv[1:4]
host = subprocess.Popen([testhost, folder], stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)


def call(request_id, command, args):
    host.stdin.write(json.dumps({"id": request_id, "cmd": command, "args": args}) + "\n")
    host.stdin.flush()
    for line in host.stdout:
        reply = json.loads(line)
        if reply.get("id") == request_id:
            if "ok" not in reply:
                sys.exit(f"store_vault: {command} failed: {reply.get('error')}")
            return reply["ok"]
    sys.exit(f"store_vault: the testhost ended before answering {command}")


envelope = call(1, "create_vault", {"passphrase": password})["envelope"]
call(2, "write_record", {"record": {"envelope": envelope, "meta": {}, "archives": []}, "expectedData": None})
host.stdin.close()
host.wait(timeout=30)
