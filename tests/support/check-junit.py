#!/usr/bin/env python3
"""Checks that a file is JUnit XML as CI systems read it, and prints its results.

The structure checked is the one the common JUnit schema gives: a <testsuites> root holding
<testsuite> elements (name, tests, failures, errors, skipped, time), each holding <testcase>
elements (name, classname, time) with at most one <failure>, <error> or <skipped> (the first two
with a message and a type), and counts that agree with the cases. Prints one line per testcase,
"STATUS NAME | MESSAGE", then "valid"; or one line naming the first problem.
"""
import sys
import xml.etree.ElementTree as ET


def problem(text):
    print("invalid: " + text)
    sys.exit(1)


def number(element, name, kind=int):
    value = element.get(name)
    if value is None:
        problem("<%s> has no %s" % (element.tag, name))
    try:
        return kind(value)
    except ValueError:
        problem("<%s> %s=%r is not a number" % (element.tag, name, value))


def main():
    try:
        root = ET.parse(sys.argv[1]).getroot()
    except ET.ParseError as error:
        problem("not well-formed XML: %s" % error)
    if root.tag != "testsuites":
        problem("the root is <%s>, not <testsuites>" % root.tag)
    lines = []
    for suite in root:
        if suite.tag != "testsuite":
            problem("<testsuites> holds <%s>" % suite.tag)
        if not suite.get("name"):
            problem("a <testsuite> has no name")
        counts = {"tests": 0, "failures": 0, "errors": 0, "skipped": 0}
        number(suite, "time", float)
        for attribute in ("timestamp", "hostname"):
            if not suite.get(attribute):
                problem("a <testsuite> has no %s" % attribute)
        for case in suite:
            if case.tag in ("properties", "system-out", "system-err"):
                continue
            if case.tag != "testcase":
                problem("<testsuite> holds <%s>" % case.tag)
            for attribute in ("name", "classname"):
                if not case.get(attribute):
                    problem("a <testcase> has no %s" % attribute)
            number(case, "time", float)
            counts["tests"] += 1
            status, message = "passed", ""
            outcomes = [c for c in case if c.tag in ("failure", "error", "skipped")]
            if len(outcomes) > 1:
                problem("%s has more than one outcome" % case.get("name"))
            for child in case:
                if child.tag not in ("failure", "error", "skipped", "system-out", "system-err"):
                    problem("<testcase> holds <%s>" % child.tag)
            if outcomes:
                outcome = outcomes[0]
                status = {"failure": "failed", "error": "error", "skipped": "skipped"}[outcome.tag]
                counts[{"failure": "failures", "error": "errors", "skipped": "skipped"}[outcome.tag]] += 1
                message = outcome.get("message") or ""
                if outcome.tag != "skipped" and (not message or not outcome.get("type")):
                    problem("the %s of %s has no message or type" % (outcome.tag, case.get("name")))
            lines.append("%s %s | %s" % (status, case.get("name"), message))
        for name, count in counts.items():
            if number(suite, name) != count:
                problem("<testsuite> says %s=%s, its cases make %d" % (name, suite.get(name), count))
    for line in lines:
        print(line)
    print("valid")


main()
