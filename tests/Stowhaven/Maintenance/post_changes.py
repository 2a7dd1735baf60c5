"""Posts change requests to a model store as an outside inventory would: post_changes.py URL CA USER MODEL FILE...

The password comes on standard input. Each file holds one change-request document; the store's id of each new
request is printed on a line of its own."""

import json
import ssl
import sys
import urllib.request


def call(url, context, operation, body, token=None):
    request = urllib.request.Request(url + "/api/8/" + operation, data=json.dumps(body).encode(), method="POST",
                                     headers={"Content-Type": "application/json"})
    if token:
        request.add_header("Authorization", "Bearer " + token)
    with urllib.request.urlopen(request, context=context, timeout=30) as reply:
        return json.load(reply)


def main():
    url, ca, user, model = sys.argv[1:5]
    context = ssl.create_default_context(cafile=ca)
    token = call(url, context, "logIn", {"user": user, "password": sys.stdin.readline().rstrip("\n")})["token"]
    for path in sys.argv[5:]:
        with open(path) as file:
            document = json.load(file)
        print(call(url, context, "addChangeRequest", {"model": model, "document": document}, token)["id"])


main()
