#!/bin/sh
# The user-defined request handler of the price-check example, run by `vozur host serve
# --ud-handler` in the served folder: it keeps each request it is given in ud-requests.log and
# answers how many it has been given.
cat >> ud-requests.log
echo "---" >> ud-requests.log
echo "result=$(grep -c '^---$' ud-requests.log)"
