#!/usr/bin/env python3
"""Checks the JSON that purvane.exe wrote in the console tests (kept in the test prefix's
C:\\pvconsole) and the examples of the README's command-line section against the output schema.

    validate_outputs.py SCHEMA README [OUTPUT_FOLDER]

The folder defaults to $WINEPREFIX/drive_c/pvconsole. Every output the tests keep must be there,
and the README must show an example of each command; outputs broken on purpose must fail, so a
schema that accepts anything fails too."""
import copy
import glob
import json
import os
import re
import sys

import jsonschema
import jsonschema.exceptions

# What the console tests keep (programs/console/tests/console_tests.cpp).
EXPECTED = ["list", "list_all", "uninstall", "leftovers", "backups_list", "backups_restore", "fail_unknown_id", "fail_unknown_name", "fail_cannot_start", "fail_by_name",
            "fail_unknown_backup", "fail_unknown_record", "timeout_before_work",
            "timeout_after_work", "quiet_command"]
COMMANDS = ["list", "uninstall", "leftovers", "backups list", "backups restore"]
BRANCHES = {"list": "list", "uninstall": "uninstall", "leftovers": "leftovers", "backups list": "backupsList",
            "backups restore": "backupsRestore"}


def faults_of(validator, doc, where):
    """The schema's complaint about one document, the closest match first and short."""
    e = jsonschema.exceptions.best_match(validator.iter_errors(doc))
    if e is None:
        return []
    # The branch of the document's command says more than "not valid under any".
    if isinstance(doc, dict):
        branch = "error" if "error" in doc else BRANCHES.get(doc.get("command"))
        if branch:
            root = dict(validator.schema)
            root.pop("oneOf", None)
            root["$ref"] = "#/definitions/" + branch
            e = jsonschema.exceptions.best_match(jsonschema.Draft7Validator(root).iter_errors(doc)) or e
    message = e.message if len(e.message) < 300 else e.message[:300] + "..."
    return [f"{where}: {message} at {list(e.absolute_path)}"]


def readme_examples(path):
    """The JSON blocks of the README's section on purvane.exe."""
    text = open(path, encoding="utf-8").read()
    start = text.find("<!-- purvane-json-examples -->")
    end = text.find("<!-- /purvane-json-examples -->")
    if start < 0 or end < start:
        return None
    return [json.loads(m) for m in re.findall(r"```json\n(.*?)\n```", text[start:end], re.S)]


def main():
    schema_path, readme = sys.argv[1], sys.argv[2]
    folder = sys.argv[3] if len(sys.argv) > 3 else os.path.join(os.environ.get("WINEPREFIX", ""), "drive_c", "pvconsole")
    schema = json.load(open(schema_path, encoding="utf-8"))
    jsonschema.Draft7Validator.check_schema(schema)
    validator = jsonschema.Draft7Validator(schema)
    faults = []

    outputs = {}
    for name in EXPECTED:
        path = os.path.join(folder, name + ".json")
        if not os.path.isfile(path):
            faults.append(f"{path}: missing (the console tests keep it)")
            continue
        outputs[name] = json.load(open(path, encoding="utf-8"))
    for path in sorted(glob.glob(os.path.join(folder, "*.json"))):
        name = os.path.splitext(os.path.basename(path))[0]
        doc = outputs.get(name) or json.load(open(path, encoding="utf-8"))
        faults += faults_of(validator, doc, f"{name}.json")

    examples = readme_examples(readme)
    if examples is None:
        faults.append("README.md: no purvane-json-examples section")
        examples = []
    shown = {e.get("command") for e in examples if "error" not in e}
    for c in COMMANDS:
        if c not in shown:
            faults.append(f"README.md: no example of \"{c}\"")
    for i, e in enumerate(examples):
        faults += faults_of(validator, e, f"README.md example {i + 1} ({e.get('command')})")

    # Outputs broken on purpose must be refused.
    if "list" in outputs and outputs["list"]["programs"]:
        broken = []
        b = copy.deepcopy(outputs["list"]); del b["programs"][0]["id"]; broken.append(("list without an id", b))
        b = copy.deepcopy(outputs["list"]); b["programs"][0]["sizeKB"] = "big"; broken.append(("size as text", b))
        b = copy.deepcopy(outputs["list"]); b["programs"][0]["view"] = "16-bit"; broken.append(("unknown view", b))
        for what, doc in broken:
            if validator.is_valid(doc):
                faults.append(f"the schema accepts a broken output: {what}")
    if "uninstall" in outputs:
        b = copy.deepcopy(outputs["uninstall"]); b["exitCode"] = 7
        if validator.is_valid(b):
            faults.append("the schema accepts exit code 7")
        if outputs["uninstall"]["leftovers"]["findings"]:
            b = copy.deepcopy(outputs["uninstall"]); b["leftovers"]["findings"][0]["confidence"] = "certain"
            if validator.is_valid(b):
                faults.append("the schema accepts an unknown confidence")

    for f in faults:
        print(f)
    print(f"{len(outputs)} outputs and {len(examples)} README examples checked, {len(faults)} fault(s)")
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
